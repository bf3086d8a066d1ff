#pragma once
// A single-line text entry. The text never wraps or shortens: when it is wider than
// the entry it scrolls sideways so that the cursor stays in view. Text is stored and
// returned byte for byte as UTF-8. Text that fits stands at the side its paragraph
// starts from: a right-to-left one (its first strong character is Hebrew or Arabic)
// at the right, growing leftwards as it is typed; any other, and an empty entry, at
// the left.
//
// Keys: typing, Backspace/Delete (with Ctrl: a word), Left/Right (with Ctrl: by word),
// Home/End, Shift to select, Ctrl+A, Ctrl+C/X/V through the window's clipboard,
// Ctrl+Z to undo and Ctrl+Shift+Z or Ctrl+Y to redo (set_text() clears the history).
// The arrows move the cursor the way they point on the screen, one character over
// whichever way it runs (Left in Hebrew goes on in the text); Home and End go to the
// text's logical start and end, shown at the right and the left end of a
// right-to-left paragraph; Shift selects along the same moves.
// Pointer: a click places the cursor at the glyph edge nearest it, a drag selects, a
// double click selects the word of the character under the pointer, a triple click
// everything.
//
// Submitting: Return or keypad Enter, with any modifiers and auto-repeat included,
// while the entry has the window's focus runs the submit handler on the window's
// worker with the whole text. The selection is dropped, the cursor stays. Nothing else
// submits.
//
// Look: a field with a rounded outline, whose bottom edge is the underline at rest.
// The focused look (blinking cursor, selection highlight, underline in the primary
// colour, and the focus ring after keyboard use) shows while the entry has the focus,
// until show_unfocused() is called.

#include <functional>
#include <memory>
#include <string>

#include "toolkit/widget/callback.hpp"
#include "toolkit/widget/text_edit_state.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

class Entry : public Widget {
 public:
  using SubmitHandler = std::function<void(const std::string& text)>;

  static constexpr std::chrono::milliseconds kBlinkInterval{530};
  // After this long without input the cursor stops blinking and stays on, and the
  // entry asks for no more frames.
  static constexpr std::chrono::seconds kBlinkTimeout{10};
  static constexpr float kMinTextWidth = 120;
  // The most an entry holds, in bytes: 64k characters of any script. What a paste, an
  // edit request or set_text() would take past it is cut off at a character's end and
  // the log says how much; a key typed with the entry full is dropped, logged too.
  static constexpr size_t kMaxLength = size_t(256) << 10;
  // Space between the end of the text and the caret after it: a pixel at least, at
  // any scale of one or more.
  static constexpr float kCaretGap = 1;

  explicit Entry(std::string text = {});
  ~Entry() override;

  // Replaces the text (up to kMaxLength), cursor at its end. Never submits.
  void set_text(std::string text);
  std::string text() const;
  void set_on_submit(SubmitHandler handler);

  // Gives the entry the look of one that has lost the focus (no cursor, no selection,
  // underline at rest) while it stays the window's focused widget: keys still go into
  // it and Return still submits. The focused look comes back only when the focus has
  // moved away and back (Tab, a click elsewhere and back, the window losing and
  // regaining activation). Any thread.
  void show_unfocused();
  // Whether the focused look is showing.
  bool shows_focus() const;
  TextEditState edit_state() const;
  // Where the text stands: the x of the text's line (from its left end, in units) at
  // the left edge of the text area. Positive when long text is scrolled to the left;
  // negative when right-to-left text, shorter than the area, stands at its right.
  float scroll_offset() const;

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;
  PointerShape cursor() const override { return PointerShape::IBeam; }
  bool accepts_focus() const override { return true; }
  bool on_key(const KeyEvent& e) override;
  bool on_char(const CharEvent& e) override;
  bool on_pointer(const PointerEvent& e) override;
  void on_focus_gained() override;
  void on_focus_lost() override;
  std::optional<Clock::time_point> next_frame_due(Clock::time_point last_frame) const override;
  // An entry with its text, cursor and selection. An edit request changes the text the
  // way a paste does (one step of the undo history); a selection request moves the
  // cursor and the anchor the way the pointer does. Neither submits.
  void describe(AccessibleInfo& out) const override;
  bool handle_accessible(const AccessibleRequest& request) override;

 private:
  void reshape();
  // After a change of the text, the cursor or the selection; `caret_leading` as
  // caret_leading_.
  void edited(bool caret_leading = false);
  void scroll_to_cursor();
  CaretPlace caret_place() const;
  // Where the caret at `place` is drawn, in units from the line's left end.
  CaretStops::Span caret_span(CaretPlace place) const;
  CaretHit hit_at(float window_x) const;
  bool caret_on(Clock::time_point t) const;
  // `utf8`, to replace the selection (or the bytes from `from` to `to`), cut to what
  // the entry still has room for; `what` names it in the log when it is cut.
  std::string fit(std::string utf8, size_t from, size_t to, const char* what) const;
  void copy_selection();
  void paste();
  // Runs `op` on the text; a change of the text becomes a step of the undo history.
  template <class Op>
  void change(EditHistory::Kind kind, Op&& op);

  TextEditState edit_;
  EditHistory history_;
  // The caret stops of the text, where each grapheme shows and which way it runs.
  CaretLine line_;
  // The caret shows at the start of the grapheme after it (where the pointer put it)
  // instead of at the end of the one before; typing and keys end that.
  bool caret_leading_ = false;
  float text_width_ = 0;
  // What the text and every caret place take, from the line's left end: the caret
  // after the line's last glyph stands clear of it, outside the text.
  float content_left_ = 0, content_right_ = 0;
  const TextMeasure* measure_ = nullptr;
  float text_size_ = 14;
  float caret_width_ = 1;
  Rect text_rect_;
  float scroll_ = 0;  // see scroll_offset()
  bool focus_look_ = false;
  bool dragging_ = false;
  Clock::time_point blink_epoch_{};
  Callback<const std::string&> on_submit_;
  // Lets work deferred past the window's lock (a paste) find out whether the entry
  // still exists.
  std::shared_ptr<Entry*> self_ = std::make_shared<Entry*>(this);
};

}  // namespace trellis
