#pragma once
// The editing state of a single line of text as a plain value: the text (UTF-8), the
// cursor and the selection anchor, both byte offsets on character boundaries. Every
// editing key of an entry is one operation on it.
//
// "Character" means grapheme cluster: the caller passes the line's caret stops (the
// byte offsets where the cursor may stand, from the shaper, or grapheme_stops() of
// toolkit/text/grapheme.hpp when none are at hand). Operations never leave the
// cursor inside a UTF-8 sequence.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/text/text_measure.hpp"

namespace trellis {

// Whether `stops` can serve as the caret stops of `utf8`: from 0 to its size,
// strictly increasing, never inside a UTF-8 sequence.
bool valid_stops(std::string_view utf8, const std::vector<size_t>& stops);

// Replaces malformed UTF-8 with U+FFFD, turns line breaks into one space each and
// drops the other control characters: what a single line accepts from outside.
std::string sanitize_line(std::string_view utf8);

struct TextEditState {
  enum class Motion { Left, Right, WordLeft, WordRight, Home, End };

  std::string text;
  size_t cursor = 0;
  size_t anchor = 0;

  bool has_selection() const { return cursor != anchor; }
  // The selected byte range, start first.
  std::pair<size_t, size_t> selection() const;
  std::string selected_text() const;

  // Moves the cursor; with `extend` the anchor stays (Shift), else the selection
  // collapses. Left/Right without `extend` over a selection go to its start/end.
  void move(Motion m, bool extend, const StopOffsets& stops);
  // Moves the cursor one character along on the screen, to the right or the left (the
  // arrow keys), over text of either direction: `place` is where the caret shows on
  // `line` (whose offsets are the caret stops) and becomes where it shows after the
  // move. With `extend` the anchor stays; else a selection collapses to its end that
  // shows further that way.
  void step(bool right, bool extend, const CaretLine& line, CaretPlace& place);
  // Puts the cursor on the stop nearest `offset`.
  void place(size_t offset, bool extend, const StopOffsets& stops);
  void select_all();
  // Drops the selection; the cursor stays where it is.
  void deselect() { anchor = cursor; }
  // Selects the word (or the run of spaces or punctuation) around `offset`.
  void select_word_at(size_t offset, const StopOffsets& stops);

  // Replaces the selection (if any) with `utf8` and puts the cursor after it.
  void insert(std::string_view utf8);
  // Deletes the selection, or else the character (or, with `word`, up to the word
  // boundary) before the cursor, or after it with `forward`. Returns whether anything
  // was deleted.
  bool erase(bool forward, bool word, const StopOffsets& stops);

  friend bool operator==(const TextEditState&, const TextEditState&) = default;
};

// Undo and redo for one TextEditState. The owner calls record() with the state from
// before each change of the text; a run of typing, or of deleting, with the cursor
// going nowhere else in between is one step, as in other editors; anything else
// (cut, paste, typing over a selection) is a step of its own. A new change drops
// what could be redone. Beyond kLimit steps the oldest go.
class EditHistory {
 public:
  enum class Kind { Typing, Deleting, Other };
  static constexpr size_t kLimit = 100;

  void record(const TextEditState& before, Kind kind);
  // The cursor moved or the selection changed: the next change starts a new step.
  void break_run() { run_ = Kind::Other; }
  // Puts `state` back to before the last step (or forward again); false, leaving it
  // alone, when there is nothing to undo (or redo).
  bool undo(TextEditState& state);
  bool redo(TextEditState& state);
  void clear();

  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }

 private:
  std::vector<TextEditState> undo_, redo_;
  Kind run_ = Kind::Other;  // the kind of the open run of changes; Other: none open
};

}  // namespace trellis
