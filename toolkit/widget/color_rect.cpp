/*
 * Draws a swatch with an optional outline, hover tint and check mark, and turns taps on it into a
 * deferred call of the handler. The setters store through update() and the getters read through
 * read(), while painting uses the fields as they are. A pointer tap and the accessible click end
 * in the same deferred call.
 */
#include "toolkit/widget/color_rect.hpp"

#include <algorithm>

#include "toolkit/text/icons.hpp"

namespace trellis {

ColorRect::ColorRect(Color fill, Size min) : fill_(fill), min_(min) {}

void ColorRect::set_fill(Color fill) {
  update(fill_, fill);
}

Color ColorRect::fill() const {
  return read(fill_);
}

void ColorRect::set_min_size(Size min) {
  update(min_, min);
}

void ColorRect::set_outline(Outline outline) {
  update(outline_, outline);
}

ColorRect::Outline ColorRect::outline() const {
  return read(outline_);
}

void ColorRect::set_margin(float margin) {
  // A negative margin counts as zero; it would push the fill out past the widget's edge.
  update(margin_, std::max(0.f, margin));
}

void ColorRect::set_checked(bool checked) {
  update(checked_, checked);
}

bool ColorRect::checked() const {
  return read(checked_);
}

void ColorRect::set_on_tap(Handler handler) {
  auto guard = lock();
  on_tap_.set(std::move(handler));
}

Size ColorRect::min_size(const LayoutContext&) const {
  return min_;
}

void ColorRect::paint(DisplayList& out, const Theme& theme) const {
  const bool outlined = outline_.width > 0;
  // Without a gap or a margin the outline is drawn over the fill's edge.
  const float inset =
      std::max(margin_, outlined && outline_.gap > 0 ? outline_.width + outline_.gap : 0.f);
  // With margin 2, outline width 2 and gap 3 the inset is max(2, 5) = 5 on each side; with no gap
  // it is the margin, 2.
  const Rect inner = rect().inset(inset);
  out.fill_rect(inner, fill_);
  if (on_tap_ && hovered()) out.fill_rect(inner, theme.colors.hover);
  if (outlined) out.stroke_rect(rect(), outline_.color.value_or(theme.primary), outline_.width);
  if (checked_) {
    // Looked up once, when a checked swatch is first painted, then kept for all swatches.
    static const char32_t check = icon_codepoint("check").value_or(0xE5CA);
    // An inner area of 20 by 30 gives a mark 16 square, set in by 2 and 7.
    const float side = std::min(inner.w, inner.h) * 0.8f;
    out.icon({inner.x + (inner.w - side) / 2, inner.y + (inner.h - side) / 2, side, side}, check,
             contrasting_text(fill_));
  }
}

bool ColorRect::on_pointer(const PointerEvent& e) {
  if (!on_tap_) return false;
  const PressTracker::Result r = press_.follow(e, rect());
  if (r.tapped) defer(on_tap_.bind());
  return r.handled;
}

void ColorRect::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::PushButton;
  out.actions = {"click"};
  // A swatch that can be chosen is one of a set: the check mark says it is the choice.
  if (on_tap_) out.checked = checked_;
}

bool ColorRect::handle_accessible(const AccessibleRequest& request) {
  // Index 0 is the single "click" that describe() lists.
  if (request.kind != AccessibleRequest::Kind::Action || request.index != 0) return false;
  defer(on_tap_.bind());
  return true;
}

}  // namespace trellis
