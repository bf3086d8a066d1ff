#pragma once
// A view onto a child that may be larger than the room the view is given: the child
// is laid out at its minimum size (or the view's, where that is larger) and the part
// that does not fit is scrolled to with the wheel (a sideways wheel for the width, the
// plain one with Shift held, or the plain one where only the width overflows), and by
// moving the keyboard focus, which brings the
// focused widget into view. A thin bar at the right (and bottom) edge shows where the view is, only
// while something lies outside it.
//
// It asks for the child's whole minimum size: where that is given, nothing scrolls and
// the child is laid out as it would be without the view. Every window's content sits
// in one (WindowCore), so a window that the screen holds to less than its content
// needs stays usable.

#include <memory>

#include "toolkit/widget/widget.hpp"

namespace trellis {

class ScrollView final : public Widget {
 public:
  // `inset`: room kept around the child inside the scrolled area, in units (a window's
  // margin, which the bars are drawn in).
  explicit ScrollView(std::unique_ptr<Widget> child, float inset = 0);

  Widget* child() const;
  // Changes the room kept around the child (takes effect at the next layout).
  void set_inset(float inset);

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;
  bool on_scroll(const ScrollEvent& e) override;
  Widget* hit_test(Point p) override;
  void reveal_child_rect(Rect r) override;

  // How far the view is scrolled from the child's top-left corner, in units.
  Point offset() const;

  // Units scrolled by one notch of a wheel.
  static constexpr float kWheelStep = 48;
  // The bars' thickness and their gap from the edge, in units.
  static constexpr float kBarWidth = 3;
  static constexpr float kBarGap = 0.5f;

 private:
  // Keeps the offset within what can be scrolled; whether it changed.
  bool clamp_offset();
  Size overflow() const;  // how much of the content lies outside the view

  float inset_;
  Point offset_{0, 0};
  Size content_{0, 0};  // the scrolled area, as last laid out
};

}  // namespace trellis
