#pragma once
// A filled rectangle (a colour swatch): a fill colour, a minimum size, an optional
// outline drawn inside its edge, and a tap handler run when the primary pointer button
// is pressed and released over it. It never takes the keyboard focus.
//
// An outline may stand apart from the fill by a gap left unpainted, so it stays
// visible when its colour is the fill's own. A margin keeps the fill the same size
// whether or not an outline shows, and a check mark marks the rectangle in a colour
// that stands out against the fill whatever the outline's colour.

#include <functional>
#include <optional>

#include "toolkit/widget/callback.hpp"
#include "toolkit/widget/press_tracker.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

class ColorRect : public Widget {
 public:
  using Handler = std::function<void()>;

  struct Outline {
    float width = 0;
    std::optional<Color> color;  // none: the theme's primary colour when drawn
    float gap = 0;               // unpainted space between the outline and the fill
  };

  explicit ColorRect(Color fill, Size min = {20, 20});

  void set_fill(Color fill);
  Color fill() const;
  void set_min_size(Size min);
  // Width 0 removes the outline.
  void set_outline(Outline outline);
  Outline outline() const;
  // Space kept clear around the fill on every side, in units; an outline stands in
  // it at the edge.
  void set_margin(float margin);
  // A check mark centred on the fill, white or near-black, whichever contrasts more;
  // assistive technology is told the swatch is checked.
  void set_checked(bool checked);
  bool checked() const;
  void set_on_tap(Handler handler);

  Size min_size(const LayoutContext& ctx) const override;
  void paint(DisplayList& out, const Theme& theme) const override;
  bool on_pointer(const PointerEvent& e) override;
  // A push button (named by the program) whose action "click" taps it; one of a set
  // of choices, a radio button (Widget::set_accessible_group).
  void describe(AccessibleInfo& out) const override;
  bool handle_accessible(const AccessibleRequest& request) override;

 private:
  Color fill_;
  Size min_;
  Outline outline_;
  float margin_ = 0;
  bool checked_ = false;
  Callback<> on_tap_;
  PressTracker press_;
};

}  // namespace trellis
