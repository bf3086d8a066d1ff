#include "toolkit/widget/entry.hpp"

#include <algorithm>
#include <cmath>

#include "toolkit/core/log.hpp"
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

std::string Entry::fit(std::string utf8, size_t from, size_t to, const char* what) const {
  const size_t kept = edit_.text.size() - (to - from);
  const size_t room = kept < kMaxLength ? kMaxLength - kept : 0;
  if (utf8.size() <= room) return utf8;
  size_t cut = room;
  while (cut > 0 && (uint8_t(utf8[cut]) & 0xC0) == 0x80) --cut;  // at a character's end
  log_printf("Entry: %zu of %zu bytes of %s cut off (an entry holds at most %zu bytes)",
             utf8.size() - cut, utf8.size(), what, kMaxLength);
  utf8.resize(cut);
  return utf8;
}

void Entry::set_text(std::string text) {
  auto guard = lock();
  edit_.text.clear();
  edit_.text = fit(std::move(text), 0, 0, "the text set");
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
// serve (or there is none yet), cluster boundaries worked out here, left to right.
// Stops are in logical order; right-to-left text shows reordered, so their x need
// not grow.
void Entry::reshape() {
  if (WidgetHost* h = host()) measure_ = &h->text_measure();
  const bool was_rtl = line_.rtl_paragraph();
  const float old_right = content_right_;
  CaretLine shaped;
  if (measure_) shaped = measure_->caret_line(edit_.text, text_size_);
  if (measure_ && shaped.valid(edit_.text)) {
    line_ = std::move(shaped);
  } else {
    CaretStops cs;
    cs.offsets = grapheme_stops(edit_.text);
    cs.x.assign(cs.offsets.size(), 0.f);
    if (measure_) {
      for (size_t i = 0; i < cs.offsets.size(); ++i) {
        cs.x[i] =
            measure_->width(std::string_view(edit_.text).substr(0, cs.offsets[i]), text_size_);
      }
    }
    line_ = CaretLine(cs);
  }
  text_width_ = line_.width();
  content_left_ = 0;
  content_right_ = text_width_;
  // Only a caret within its width and gap of an end of the line can stand out of it.
  const float near = kCaretGap + caret_width_ + 1e-3f;
  line_.stops_outside(near, text_width_ - near, [&](size_t i) {
    for (bool leading : {false, true}) {
      const auto caret = caret_span({i, leading});
      content_left_ = std::min(content_left_, caret.left);
      content_right_ = std::max(content_right_, caret.right);
    }
  });
  // Right-to-left text keeps its right part in place as the line changes, as
  // left-to-right text keeps its left part: the view moves with the line's start.
  if (was_rtl && line_.rtl_paragraph()) scroll_ += content_right_ - old_right;
}

void Entry::edited(bool caret_leading) {
  caret_leading_ = caret_leading;
  reshape();
  scroll_to_cursor();
  blink_epoch_ = clock_now();
  refresh();
}

CaretPlace Entry::caret_place() const {
  return {line_.stop_from(edit_.cursor), caret_leading_};
}

CaretStops::Span Entry::caret_span(CaretPlace place) const {
  // The caret stands on its side of the boundary, the side its direction runs to.
  // After the line's last glyph as it shows (the right end for left-to-right text,
  // the left end for right-to-left) it keeps clear of that glyph by the gap; between
  // two glyphs it stands on the boundary, where either would be as near.
  constexpr float kSame = 1e-3f;
  const float x = caret_x(line_, place);
  if (caret_rtl(line_, place)) {
    const float gap = x <= kSame ? kCaretGap : 0;
    return {x - gap - caret_width_, x - gap};
  }
  const float gap = x >= text_width_ - kSame ? kCaretGap : 0;
  return {x + gap, x + gap + caret_width_};
}

CaretHit Entry::hit_at(float window_x) const {
  return hit_caret(line_, window_x - text_rect_.x + scroll_);
}

void Entry::scroll_to_cursor() {
  const float width = text_rect_.w;
  const auto caret = caret_span(caret_place());
  if (caret.left < scroll_) scroll_ = caret.left;
  if (caret.right > scroll_ + width) scroll_ = caret.right - width;
  if (content_right_ - content_left_ <= width) {
    // It all fits: the text stands at the side its paragraph starts from, so typed
    // right-to-left text starts at the right edge and grows leftwards.
    scroll_ = line_.rtl_paragraph() ? content_right_ - width : content_left_;
  } else {
    // Never scrolled further than needed to show either end of the text.
    scroll_ = std::clamp(scroll_, content_left_, content_right_ - width);
  }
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
  if (measure_ != &ctx.text || text_size_ != ctx.theme.sizes.text ||
      caret_width_ != ctx.theme.sizes.caret_width) {
    measure_ = &ctx.text;
    text_size_ = ctx.theme.sizes.text;
    caret_width_ = ctx.theme.sizes.caret_width;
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
    for (const auto& span : selection_spans(line_, a, b))
      out.fill_rect({x0 + span.left, text_rect_.y, span.right - span.left, text_rect_.h},
                    theme.selection);
  }
  out.text({x0, text_rect_.y}, edit_.text, s.text, theme.colors.foreground);
  if (focus_look_ && caret_on(frame_time())) {
    const auto caret = caret_span(caret_place());
    out.fill_rect({x0 + caret.left, text_rect_.y, caret.right - caret.left, text_rect_.h},
                  theme.colors.foreground);
  }
  out.pop_clip();
  if (!focus_look_) return;
  // The focused underline: the field's bottom band in the primary colour (in its shade
  // that stands out from the window where the colour itself does not), following its
  // rounded corners.
  out.push_clip({r.x, r.bottom() - s.input_border, r.w, s.input_border});
  out.fill_rect(r, theme.primary_edge, radius);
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
    edit_.move(m, shift, line_);
    history_.break_run();
  };
  // The arrows go the way they point on the screen: one character over whichever way
  // it runs; a word back in the text in a right-to-left paragraph with Ctrl+Right.
  bool leading = false;
  switch (e.key) {
    case Key::Left:
    case Key::Right: {
      const bool right = e.key == Key::Right;
      if (ctrl) {
        move(right != line_.rtl_paragraph() ? M::WordRight : M::WordLeft);
        break;
      }
      CaretPlace place = caret_place();
      edit_.step(right, shift, line_, place);
      history_.break_run();
      leading = place.leading;
      break;
    }
    case Key::Home:
      move(M::Home);
      break;
    case Key::End:
      move(M::End);
      break;
    case Key::Backspace:
    case Key::Delete:
      change(K::Deleting, [&] { edit_.erase(e.key == Key::Delete, ctrl, line_); });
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
      change(K::Other, [&] { edit_.erase(false, false, line_); });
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
  edited(leading);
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
  const auto [from, to] = edit_.selection();
  utf8 = fit(std::move(utf8), from, to, "a typed character");
  if (utf8.empty()) return true;
  change(EditHistory::Kind::Typing, [&] { edit_.insert(utf8); });
  edited();
  return true;
}

bool Entry::on_pointer(const PointerEvent& e) {
  using Kind = PointerEvent::Kind;
  switch (e.kind) {
    case Kind::Press: {
      if (e.button != PointerButton::Primary) return false;
      const CaretHit hit = hit_at(e.pos.x);
      bool leading = false;
      if (e.click_count >= 3) {
        edit_.select_all();
      } else if (e.click_count == 2) {
        // The word of the character under the pointer, whichever half was hit.
        edit_.select_word_at(line_.offset(hit.grapheme), line_);
      } else {
        edit_.place(line_.offset(hit.place.stop), e.mods & ModShift, line_);
        leading = hit.place.leading;
        dragging_ = true;
      }
      history_.break_run();
      edited(leading);
      return true;
    }
    case Kind::Move: {
      if (!dragging_) return false;
      const CaretHit hit = hit_at(e.pos.x);
      edit_.place(line_.offset(hit.place.stop), true, line_);
      history_.break_run();
      edited(hit.place.leading);
      return true;
    }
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
    const auto [from, to] = self.edit_.selection();
    const std::string fitted = self.fit(text, from, to, "the pasted text");
    self.change(EditHistory::Kind::Other, [&] { self.edit_.insert(fitted); });
    self.edited();
  });
}

void Entry::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::Entry;
  CaretStops stops = line_.flat();
  AccessibleText t{edit_.text,         edit_.cursor, edit_.anchor, std::move(stops.offsets),
                   std::move(stops.x), text_rect_};
  const float x0 = text_rect_.x - scroll_;
  for (float& x : t.stop_x) x += x0;
  line_.each_grapheme(0, line_.graphemes(), [&](size_t, CaretStops::Span span, bool) {
    t.spans.push_back({x0 + span.left, x0 + span.right});
  });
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
    const std::string text =
        fit(sanitize_line(request.text), request.from, request.to, "the text of an edit request");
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
    edit_.place(request.from, false, line_);
    edit_.place(request.to, true, line_);
    history_.break_run();
    edited();
    return true;
  }
  return false;
}

}  // namespace trellis
