#include "toolkit/widget/entry.hpp"

#include <algorithm>
#include <cmath>

#include "toolkit/input/clipboard.hpp"
#include "toolkit/io/utf8.hpp"
#include "toolkit/text/grapheme.hpp"
#include "toolkit/widget/widget_host.hpp"

namespace trellis {

Entry::Entry(std::string text) {
  edit_.text = std::move(text);
  edit_.cursor = edit_.anchor = edit_.text.size();
  reshape();
}

Entry::~Entry() {
  auto guard = lock();
  self_.reset();
}

void Entry::set_text(std::string text) {
  auto guard = lock();
  edit_.text = std::move(text);
  edit_.cursor = edit_.anchor = edit_.text.size();
  history_.clear();  // the program's text is where undoing stops
  edited();
}

template <class Op>
void Entry::change(EditHistory::Kind kind, Op&& op) {
  const TextEditState before = edit_;
  op();
  if (edit_.text != before.text) history_.record(before, kind);
}

std::string Entry::text() const {
  return read(edit_.text);
}

void Entry::set_on_submit(SubmitHandler handler) {
  auto guard = lock();
  on_submit_.set(std::move(handler));
}

void Entry::show_unfocused() {
  auto guard = lock();
  focus_look_ = false;
  dragging_ = false;
  refresh();
}

bool Entry::shows_focus() const {
  return read(focus_look_);
}

TextEditState Entry::edit_state() const {
  return read(edit_);
}

float Entry::scroll_offset() const {
  return read(scroll_);
}

// Caret stops of the current text from the shaper; where the shaper's answer cannot
// serve (or there is none yet), cluster boundaries worked out here. Stops are in
// logical order; right-to-left text shows reordered, so their x need not grow.
void Entry::reshape() {
  if (WidgetHost* h = host()) measure_ = &h->text_measure();
  stop_spans_.clear();
  text_width_ = 0;
  if (measure_) {
    CaretStops cs = measure_->caret_stops(edit_.text, text_size_);
    if (valid_stops(edit_.text, cs.offsets) && cs.x.size() == cs.offsets.size()) {
      stops_ = std::move(cs.offsets);
      stop_x_ = std::move(cs.x);
      if (cs.spans.size() + 1 == stops_.size()) stop_spans_ = std::move(cs.spans);
      text_width_ = *std::max_element(stop_x_.begin(), stop_x_.end());
      for (const auto& span : stop_spans_) text_width_ = std::max(text_width_, span.right);
      return;
    }
  }
  stops_ = grapheme_stops(edit_.text);
  stop_x_.assign(stops_.size(), 0.f);
  if (measure_) {
    for (size_t i = 0; i < stops_.size(); ++i)
      stop_x_[i] = measure_->width(std::string_view(edit_.text).substr(0, stops_[i]), text_size_);
  }
  text_width_ = stop_x_.back();
}

void Entry::edited() {
  reshape();
  scroll_to_cursor();
  blink_epoch_ = clock_now();
  refresh();
}

float Entry::x_of(size_t offset) const {
  auto it = std::upper_bound(stops_.begin(), stops_.end(), offset);
  const size_t i = it == stops_.begin() ? 0 : size_t(it - stops_.begin()) - 1;
  return stop_x_[i];
}

size_t Entry::offset_at(float window_x) const {
  const float x = window_x - text_rect_.x + scroll_;
  size_t best = 0;
  for (size_t i = 1; i < stops_.size(); ++i) {
    if (std::abs(stop_x_[i] - x) < std::abs(stop_x_[best] - x)) best = i;
  }
  return stops_[best];
}

void Entry::scroll_to_cursor() {
  const float width = text_rect_.w;
  const float cx = x_of(edit_.cursor);
  if (cx - scroll_ < 0) scroll_ = cx;
  if (cx - scroll_ > width - caret_room_) scroll_ = cx - width + caret_room_;
  // Never scroll further than needed to show the end of the text.
  const float max_scroll = std::max(0.f, text_width_ + caret_room_ - width);
  scroll_ = std::clamp(scroll_, 0.f, max_scroll);
}

Size Entry::min_size(const LayoutContext& ctx) const {
  const float line = ctx.text.line_metrics(ctx.theme.sizes.text).line_height;
  return {kMinTextWidth + 4 * ctx.spacing(), line + 4 * ctx.spacing()};
}

void Entry::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const float line = ctx.text.line_metrics(ctx.theme.sizes.text).line_height;
  const float pad = 2 * ctx.spacing();
  text_rect_ = {r.x + pad, r.y + (r.h - line) / 2, std::max(0.f, r.w - 2 * pad), line};
  caret_room_ = kCaretGap + ctx.theme.sizes.caret_width;
  if (measure_ != &ctx.text || text_size_ != ctx.theme.sizes.text) {
    measure_ = &ctx.text;
    text_size_ = ctx.theme.sizes.text;
    reshape();
  }
  scroll_to_cursor();
}

bool Entry::caret_on(Clock::time_point t) const {
  const auto elapsed = t - blink_epoch_;
  if (elapsed < Clock::duration::zero() || elapsed >= kBlinkTimeout) return true;
  return (elapsed / kBlinkInterval) % 2 == 0;
}

void Entry::paint(DisplayList& out, const Theme& theme) const {
  const Rect r = rect();
  const ThemeSizes& s = theme.sizes;
  const float radius = s.corner_radius;
  // The field: outlined all round; the outline's bottom edge is the underline at rest.
  out.fill_rect(r, theme.colors.input_background, radius);
  out.stroke_rect(r, theme.colors.field_border, s.separator, radius);
  out.push_clip(text_rect_);
  const float x0 = text_rect_.x - scroll_;
  if (focus_look_ && edit_.has_selection()) {
    const auto [a, b] = edit_.selection();
    // Selected right-to-left text inside left-to-right text (or the other way round)
    // can show in more than one piece.
    for (const auto& span : selection_spans(stops_, stop_x_, stop_spans_, a, b))
      out.fill_rect({x0 + span.left, text_rect_.y, span.right - span.left, text_rect_.h},
                    theme.selection);
  }
  out.text({x0, text_rect_.y}, edit_.text, s.text, theme.colors.foreground);
  if (focus_look_ && caret_on(frame_time())) {
    // After the last character the caret keeps clear of its glyph; between two it
    // stands on the boundary, where either would be as near.
    // (the end of the line as it shows: with right-to-left text the last character
    // typed may stand in the middle).
    const float gap = x_of(edit_.cursor) >= text_width_ - 0.01f ? kCaretGap : 0;
    out.fill_rect({x0 + x_of(edit_.cursor) + gap, text_rect_.y, s.caret_width, text_rect_.h},
                  theme.colors.foreground);
  }
  out.pop_clip();
  if (!focus_look_) return;
  // The focused underline: the field's bottom band in the primary colour, following
  // its rounded corners.
  out.push_clip({r.x, r.bottom() - s.input_border, r.w, s.input_border});
  out.fill_rect(r, theme.primary, radius);
  out.pop_clip();
  paint_focus_ring(out, theme, r, radius);
}

std::optional<Widget::Clock::time_point> Entry::next_frame_due(Clock::time_point last_frame) const {
  if (!focus_look_) return std::nullopt;
  const Clock::time_point stop = blink_epoch_ + kBlinkTimeout;
  if (last_frame >= stop) return std::nullopt;
  if (last_frame < blink_epoch_) return blink_epoch_;
  // The first toggle after the latest frame; the toggles are fixed by the time the
  // blinking started, so the deadline stays put however often it is asked for.
  const auto next_toggle =
      blink_epoch_ + ((last_frame - blink_epoch_) / kBlinkInterval + 1) * kBlinkInterval;
  if (next_toggle < stop) return next_toggle;
  // No toggle left: one more frame at the end only if the cursor was drawn off.
  if (caret_on(last_frame)) return std::nullopt;
  return stop;
}

bool Entry::on_key(const KeyEvent& e) {
  if (e.action == KeyAction::Release) return false;
  if (e.key == Key::Enter || e.key == Key::KpEnter) {
    // Submits with whatever modifiers are held. The selection goes: the submit
    // handler usually gives the entry its unfocused look, which hides it, and the
    // next key typed would replace text that shows no selection.
    edit_.deselect();
    history_.break_run();
    blink_epoch_ = clock_now();
    refresh();
    defer(on_submit_.bind(edit_.text));
    return true;
  }
  if (e.mods & (ModAlt | ModSuper)) return false;
  const bool shift = e.mods & ModShift;
  const bool ctrl = e.mods & ModCtrl;
  using M = TextEditState::Motion;
  using K = EditHistory::Kind;
  // Moving the cursor ends a run of typing or deleting.
  auto move = [&](M m) {
    edit_.move(m, shift, stops_);
    history_.break_run();
  };
  switch (e.key) {
    case Key::Left:
      move(ctrl ? M::WordLeft : M::Left);
      break;
    case Key::Right:
      move(ctrl ? M::WordRight : M::Right);
      break;
    case Key::Home:
      move(M::Home);
      break;
    case Key::End:
      move(M::End);
      break;
    case Key::Backspace:
    case Key::Delete:
      change(K::Deleting, [&] { edit_.erase(e.key == Key::Delete, ctrl, stops_); });
      break;
    case Key::A:
      if (!ctrl) return false;
      edit_.select_all();
      history_.break_run();
      break;
    case Key::C:
      if (!ctrl) return false;
      copy_selection();
      return true;
    case Key::X:
      if (!ctrl) return false;
      copy_selection();
      change(K::Other, [&] { edit_.erase(false, false, stops_); });
      break;
    case Key::V:
      if (!ctrl) return false;
      paste();
      return true;
    case Key::Z:
      if (!ctrl) return false;
      // Ctrl+Z undoes, Ctrl+Shift+Z redoes.
      if (shift ? !history_.redo(edit_) : !history_.undo(edit_)) return true;
      break;
    case Key::Y:
      if (!ctrl) return false;
      if (!history_.redo(edit_)) return true;
      break;
    default:
      return false;
  }
  edited();
  return true;
}

bool Entry::on_char(const CharEvent& e) {
  const char32_t c = e.codepoint;
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) ||
      c > 0x10FFFF) {
    return false;
  }
  std::string utf8;
  append_utf8(utf8, c);
  change(EditHistory::Kind::Typing, [&] { edit_.insert(utf8); });
  edited();
  return true;
}

bool Entry::on_pointer(const PointerEvent& e) {
  using Kind = PointerEvent::Kind;
  switch (e.kind) {
    case Kind::Press: {
      if (e.button != PointerButton::Primary) return false;
      const size_t at = offset_at(e.pos.x);
      if (e.click_count >= 3) {
        edit_.select_all();
      } else if (e.click_count == 2) {
        edit_.select_word_at(at, stops_);
      } else {
        edit_.place(at, e.mods & ModShift, stops_);
        dragging_ = true;
      }
      history_.break_run();
      edited();
      return true;
    }
    case Kind::Move:
      if (!dragging_) return false;
      edit_.place(offset_at(e.pos.x), true, stops_);
      history_.break_run();
      edited();
      return true;
    case Kind::Release:
      if (e.button != PointerButton::Primary) return false;
      dragging_ = false;
      return true;
    case Kind::Leave:
      return dragging_;
  }
  return false;
}

void Entry::on_focus_gained() {
  focus_look_ = true;
  blink_epoch_ = clock_now();
  refresh();
}

void Entry::on_focus_lost() {
  focus_look_ = false;
  dragging_ = false;
  refresh();
}

// The clipboard is used after the window's lock is released: the desktop's clipboard
// may have to wait for the thread that talks to the display.
void Entry::copy_selection() {
  WidgetHost* h = host();
  if (!h || !edit_.has_selection()) return;
  defer([clip = h->clipboard(), text = edit_.selected_text()] { clip->set(text); });
}

void Entry::paste() {
  WidgetHost* h = host();
  if (!h) return;
  defer([clip = h->clipboard(), h, weak = std::weak_ptr<Entry*>(self_)] {
    const std::string text = sanitize_line(clip->get());
    std::lock_guard guard(h->mutex());
    const auto alive = weak.lock();
    if (!alive || (*alive)->host() != h) return;
    Entry& self = **alive;
    self.change(EditHistory::Kind::Other, [&] { self.edit_.insert(text); });
    self.edited();
  });
}

void Entry::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::Entry;
  AccessibleText t{edit_.text, edit_.cursor, edit_.anchor, stops_, stop_x_, text_rect_};
  for (float& x : t.stop_x) x += text_rect_.x - scroll_;
  out.text = std::move(t);
}

bool Entry::handle_accessible(const AccessibleRequest& request) {
  using Kind = AccessibleRequest::Kind;
  const size_t size = edit_.text.size();
  // Offsets must not split a UTF-8 sequence.
  auto boundary = [&](size_t i) {
    return i == size || (i < size && (uint8_t(edit_.text[i]) & 0xC0) != 0x80);
  };
  if (request.kind == Kind::Edit) {
    if (request.from > request.to || !boundary(request.from) || !boundary(request.to)) return false;
    const std::string text = sanitize_line(request.text);
    change(EditHistory::Kind::Other, [&] {
      edit_.anchor = request.from;
      edit_.cursor = request.to;
      edit_.insert(text);
    });
    edited();
    return true;
  }
  if (request.kind == Kind::Select) {
    if (request.from > size || request.to > size) return false;
    edit_.place(request.from, false, stops_);
    edit_.place(request.to, true, stops_);
    history_.break_run();
    edited();
    return true;
  }
  return false;
}

}  // namespace trellis
