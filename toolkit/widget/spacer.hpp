#pragma once
// Empty space of a fixed minimum size. Draws nothing and takes no input.

#include "toolkit/widget/widget.hpp"

namespace trellis {

class Spacer : public Widget {
 public:
  explicit Spacer(Size min = {}) : min_(min) {}

  void set_min_size(Size min) { update(min_, min); }
  Size min_size(const LayoutContext&) const override { return min_; }
  Widget* hit_test(Point p) override {
    // Space is not a target: the press falls through to what holds it.
    Widget* hit = Widget::hit_test(p);
    return hit == this ? nullptr : hit;
  }

 private:
  Size min_;
};

}  // namespace trellis
