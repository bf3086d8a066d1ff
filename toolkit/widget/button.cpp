#include "toolkit/widget/button.hpp"

#include <algorithm>

#include "toolkit/core/error_report.hpp"
#include "toolkit/text/icons.hpp"

namespace trellis {

namespace {
constexpr auto kFrameInterval = std::chrono::milliseconds(16);
}

Button::Button(std::string text, std::string icon, Handler on_click) : text_(std::move(text)) {
  set_on_click(std::move(on_click));
  if (!icon.empty()) set_icon(icon);
}

void Button::set_on_click(Handler handler) {
  auto guard = lock();
  // Callback does no locking of its own; the guard taken above is what its set() requires.
  on_click_.set(std::move(handler));
}

void Button::set_text(std::string text) {
  update(text_, std::move(text));
}

std::string Button::text() const {
  return read(text_);
}

void Button::set_icon(const std::string& name) {
  // Stays empty for an empty name and for an unknown one, so both remove an icon set earlier.
  std::optional<char32_t> cp;
  if (!name.empty()) {
    cp = icon_codepoint(name);
    if (!cp) report_error("Icon lookup error:", "no icon named \"" + name + "\" in the icon theme");
  }
  update(icon_, cp);
}

void Button::set_importance(Importance importance) {
  update(importance_, importance);
}

Button::Importance Button::importance() const {
  return read(importance_);
}

Button::Content Button::measure(const LayoutContext& ctx) const {
  const ThemeSizes& s = ctx.theme.sizes;
  Content c{};
  c.icon = icon_ ? s.inline_icon : 0;
  c.text_width = text_.empty() ? 0 : ctx.text.width(text_, s.text);
  // The gap exists only between two parts. With padding 4, a 20-unit icon and text 40 wide, the
  // width is 20 + 8 + 40 = 68.
  c.gap = (icon_ && !text_.empty()) ? 2 * s.padding : 0;
  c.width = c.icon + c.gap + c.text_width;
  // Same height with or without an icon, so buttons in a row line up.
  c.height = std::max(s.inline_icon, ctx.text.line_metrics(s.text).line_height);
  return c;
}

Size Button::min_size(const LayoutContext& ctx) const {
  const Content c = measure(ctx);
  const float side = (text_.empty() ? 2 : 3) * ctx.spacing();
  return {c.width + 2 * side, c.height + 4 * ctx.spacing()};
}

void Button::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const Content c = measure(ctx);
  // Centres icon and text as one block. In a rectangle narrower than the content, x0 falls left of
  // r.x and the excess is shared by both sides.
  const float x0 = r.x + (r.w - c.width) / 2;
  icon_rect_ = {x0, r.y + (r.h - c.icon) / 2, c.icon, c.icon};
  const float line = ctx.text.line_metrics(ctx.theme.sizes.text).line_height;
  text_origin_ = {x0 + c.icon + c.gap, r.y + (r.h - line) / 2};
}

void Button::paint(DisplayList& out, const Theme& theme) const {
  const Rect r = rect();
  const float radius = theme.sizes.corner_radius;
  const bool high = importance_ == Importance::High;
  const Color fg = high ? theme.on_primary : theme.colors.foreground;
  Color fill = high ? theme.primary : theme.colors.button;
  out.fill_rect(r, fill, radius);
  // The state layers lighten or darken the fill, whichever keeps the text readable on
  // it (4.5:1), each taking the fill as the layers before it left it.
  const auto layer = [&](Color c) {
    c = state_layer_for(c, fill, fg);
    out.fill_rect(r, c, radius);
    fill = composite(fill, c);
  };
  if (hovered()) layer(theme.colors.hover);
  if (press_.pressed()) layer(theme.colors.pressed);
  if (tap_start_) {
    // The tap flash fades out over the animation's duration.
    const auto elapsed = frame_time() - *tap_start_;
    if (elapsed >= Clock::duration::zero() && elapsed < kTapDuration) {
      const float left = 1.f - std::chrono::duration<float>(elapsed) / kTapDuration;
      const Color c = theme.colors.pressed;
      layer(c.with_alpha(uint8_t(c.a * left)));
    }
  }
  // A primary fill the window's colours do not set off gets an edge that does.
  if (high && theme.primary_edge != theme.primary)
    out.stroke_rect(r, theme.primary_edge, theme.sizes.separator, radius);
  if (icon_) out.icon(icon_rect_, *icon_, fg);
  if (!text_.empty()) out.text(text_origin_, text_, theme.sizes.text, fg);
  // On the primary fill the ring outside is joined by a line in the text's colour
  // inside the edge, which the fill sets off whatever the primary colour is.
  if (high && focus_visible()) {
    const float in_by = theme.sizes.focus_width;
    out.stroke_rect(r.inset(in_by), theme.on_primary, theme.sizes.separator,
                    std::max(0.f, radius - in_by));
  }
  paint_focus_ring(out, theme, r, radius);
}

bool Button::on_key(const KeyEvent& e) {
  // Shift is not in the mask, so Shift+Space activates too.
  if (e.key != Key::Space || (e.mods & (ModCtrl | ModAlt | ModSuper))) return false;
  // Repeat and release of Space do nothing but still count as handled.
  if (e.action == KeyAction::Press) activate();
  return true;
}

bool Button::on_pointer(const PointerEvent& e) {
  const PressTracker::Result r = press_.follow(e, rect());
  if (r.look_changed) refresh();
  if (r.tapped) activate();
  return r.handled;
}

void Button::activate() {
  // A new tap during a flash overwrites the start, so the flash begins again at full strength.
  tap_start_ = clock_now();
  refresh();
  // Deferred because the handler may call setters, which take the lock. With no handler set,
  // bind() gives an empty function and the flash still plays.
  defer(on_click_.bind());
}

std::optional<Widget::Clock::time_point> Button::next_frame_due(
    Clock::time_point last_frame) const {
  // tap_start_ is not reset after a flash; the comparison with `end` below is what stops the
  // requests for frames.
  if (!tap_start_) return std::nullopt;
  const auto start = *tap_start_;
  const auto end = start + kTapDuration;
  // The latest frame was drawn after the flash had gone: nothing left to draw.
  if (last_frame >= end) return std::nullopt;
  if (last_frame < start) return start;
  // Frames at fixed steps from the tap, the last one at its end to clear the flash.
  const auto next = start + ((last_frame - start) / kFrameInterval + 1) * kFrameInterval;
  // With the last frame 20 ms after the tap, 20 / 16 + 1 = 2 steps, so the next is due at 32 ms.
  // After 195 ms the step would be 208, which is cut to 200.
  return std::min<Clock::time_point>(next, end);
}

void Button::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::PushButton;
  out.name = text_;
  out.actions = {"click"};
}

bool Button::handle_accessible(const AccessibleRequest& request) {
  // Index 0 is "click" in the list describe() fills; the two must change together.
  if (request.kind != AccessibleRequest::Kind::Action || request.index != 0) return false;
  activate();
  return true;
}

}  // namespace trellis
