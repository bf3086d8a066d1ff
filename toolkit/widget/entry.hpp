#pragma once
// A single-line text entry. The text never wraps or shortens: when it is wider than
// the entry it scrolls sideways so that the cursor stays in view. Text is stored and
// returned byte for byte as UTF-8.
//
// Keys: typing, Backspace/Delete (with Ctrl: a word), Left/Right (with Ctrl: by word),
// Home/End, Shift to select, Ctrl+A, Ctrl+C/X/V through the window's clipboard,
// Ctrl+Z to undo and Ctrl+Shift+Z or Ctrl+Y to redo (set_text() clears the history).
// Pointer: a click places the cursor, a drag selects, a double click selects a word,
// a triple click everything.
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
  // Space between the end of the text and the caret after it: a pixel at least, at
  // any scale of one or more.
  static constexpr float kCaretGap = 1;

  explicit Entry(std::string text = {});
  ~Entry() override;

  // Replaces the text, cursor at its end. Never submits.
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
  // How far the text is scrolled to the left, in units.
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
  void edited();
  void scroll_to_cursor();
  float x_of(size_t offset) const;
  size_t offset_at(float window_x) const;
  bool caret_on(Clock::time_point t) const;
  void copy_selection();
  void paste();
  // Runs `op` on the text; a change of the text becomes a step of the undo history.
  template <class Op>
  void change(EditHistory::Kind kind, Op&& op);

  TextEditState edit_;
  EditHistory history_;
  std::vector<size_t> stops_;
  std::vector<float> stop_x_;
  std::vector<CaretStops::Span> stop_spans_;  // where each grapheme shows (bidi text)
  float text_width_ = 0;
  const TextMeasure* measure_ = nullptr;
  float text_size_ = 14;
  float caret_room_ = 2;  // the caret and its gap after the text
  Rect text_rect_;
  float scroll_ = 0;
  bool focus_look_ = false;
  bool dragging_ = false;
  Clock::time_point blink_epoch_{};
  Callback<const std::string&> on_submit_;
  // Lets work deferred past the window's lock (a paste) find out whether the entry
  // still exists.
  std::shared_ptr<Entry*> self_ = std::make_shared<Entry*>(this);
};

}  // namespace trellis
