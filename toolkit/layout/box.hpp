#pragma once
// Box layouts. An HBox places its visible children left to right, a VBox top to
// bottom, each at its minimum size along the box and stretched across it, one spacing
// unit apart; space left over stays empty at the right or bottom.

#include <memory>

#include "toolkit/layout/line_layout.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

class Box : public Widget {
 public:
  explicit Box(LineLayout layout) : layout_(layout) {}

  // Appends a child and returns it.
  template <typename W>
  W& add(std::unique_ptr<W> child) {
    return adopt_as(std::move(child));
  }

  Size min_size(const LayoutContext& ctx) const override {
    return layout_.min_size(children(), ctx);
  }
  void arrange(Rect r, const LayoutContext& ctx) override {
    Widget::arrange(r, ctx);
    layout_.arrange(children(), r, ctx);
  }

 private:
  LineLayout layout_;
};

class HBox final : public Box {
 public:
  HBox() : Box({Axis::Horizontal}) {}
};

class VBox final : public Box {
 public:
  VBox() : Box({Axis::Vertical}) {}
};

// A row whose children stand at its right end, with the space left over on their left.
class EndRow final : public Box {
 public:
  EndRow() : Box({Axis::Horizontal, true}) {}
};

}  // namespace trellis
