/*
 * Carries out cursor moves, selections and edits on one line of UTF-8 text, and keeps the
 * snapshots that undo them. Characters are sorted into words, spaces and punctuation, and the
 * searches built on that serve moving, selecting and deleting by word. The caret stops passed in
 * must match the text as it is at that call; insert() and erase() change the text, so stops taken
 * earlier no longer fit. The history stores whole states, so undoing brings back cursor and anchor
 * along with the text.
 */
#include "toolkit/widget/text_edit_state.hpp"

#include "toolkit/io/utf8.hpp"

#include <algorithm>
#include <tuple>

namespace trellis {

namespace {

enum class CharClass { Word, Space, Punct };

CharClass classify(char32_t cp) {
  // Spaces are tested first because U+202F also lies inside the punctuation range below. Whatever
  // no test claims counts as Word, which is how letters beyond ASCII join words without a table.
  if (cp == ' ' || cp == '\t' || cp == 0xA0 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
      cp == 0x205F || cp == 0x3000) {
    return CharClass::Space;
  }
  if (cp < 0x80) {
    const bool alnum =
        (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    return alnum || cp == '_' ? CharClass::Word : CharClass::Punct;
  }
  if ((cp >= 0x2010 && cp <= 0x205E) || (cp >= 0x3001 && cp <= 0x303F) ||
      (cp >= 0xA1 && cp <= 0xBF && cp != 0xAA && cp != 0xB5 && cp != 0xBA)) {
    return CharClass::Punct;
  }
  return CharClass::Word;
}

// Index of the last stop at or before `offset`.
size_t stop_index(const StopOffsets& stops, size_t offset) {
  return stops.index_of(offset);
}

// The class of the cluster that starts at stops[i].
CharClass cluster_class(std::string_view text, const StopOffsets& stops, size_t i) {
  size_t pos = stops[i];
  return classify(next_code_point(text, pos));
}

// Start of the word at or before the cursor: back over spaces and punctuation, then
// over the word.
size_t word_left(std::string_view text, const StopOffsets& stops, size_t cursor) {
  size_t i = stop_index(stops, cursor);
  // On a stop the search begins one cluster back; between stops, the cluster under the cursor
  // already starts to its left. In "ab, cd" from 4 it passes the space and the comma and ends at
  // 0.
  if (stops[i] == cursor) {
    if (i == 0) return 0;
    --i;  // the character before the cursor
  }
  while (i > 0 && cluster_class(text, stops, i) != CharClass::Word) --i;
  while (i > 0 && cluster_class(text, stops, i - 1) == CharClass::Word) --i;
  return stops[i];
}

// End of the word at or after the cursor: on over spaces and punctuation, then over
// the word.
size_t word_right(std::string_view text, const StopOffsets& stops, size_t cursor) {
  size_t i = stop_index(stops, cursor);
  // The end stop starts no cluster, so both loops halt before reading there. From 2 in "ab, cd"
  // they skip the comma and the space, then run over "cd" to 6.
  const size_t last = stops.size() - 1;  // the stop at the end of the text
  while (i < last && cluster_class(text, stops, i) != CharClass::Word) ++i;
  while (i < last && cluster_class(text, stops, i) == CharClass::Word) ++i;
  return stops[i];
}

}  // namespace

bool valid_stops(std::string_view utf8, const std::vector<size_t>& stops) {
  if (stops.empty() || stops.front() != 0 || stops.back() != utf8.size()) return false;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (stops[i] <= stops[i - 1]) return false;
    // The end stop has no byte to look at. The size test also keeps a stop beyond the text from
    // being used as an index.
    if (stops[i] < utf8.size() && (static_cast<unsigned char>(utf8[stops[i]]) & 0xC0) == 0x80)
      return false;
  }
  return true;
}

std::string sanitize_line(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    // CR LF is taken as a pair, so "a\r\nb" becomes "a b" with one space, not two.
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
      out += ' ';
      i += 2;
      continue;
    }
    const char32_t cp = next_code_point(utf8, i);
    if (cp == '\r' || cp == '\n' || cp == '\t') {
      out += ' ';
    } else if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F)) {
      append_utf8(out, cp);
    }
  }
  return out;
}

std::pair<size_t, size_t> TextEditState::selection() const {
  return std::minmax(cursor, anchor);
}

std::string TextEditState::selected_text() const {
  const auto [a, b] = selection();
  return text.substr(a, b - a);
}

void TextEditState::move(Motion m, bool extend, const StopOffsets& stops) {
  const auto [sel_start, sel_end] = selection();
  switch (m) {
    case Motion::Left:
      if (has_selection() && !extend) {
        cursor = sel_start;
      } else {
        const size_t i = stop_index(stops, cursor);
        // With stops 0, 1, 3 a cursor at 3 goes to 1, and so does one at 2, which stands between
        // stops.
        cursor = stops[stops[i] == cursor && i > 0 ? i - 1 : i];
      }
      break;
    case Motion::Right:
      if (has_selection() && !extend) {
        cursor = sel_end;
      } else {
        const size_t i = stop_index(stops, cursor);
        cursor = stops[std::min(i + 1, stops.size() - 1)];
      }
      break;
    case Motion::WordLeft:
      cursor = word_left(text, stops, cursor);
      break;
    case Motion::WordRight:
      cursor = word_right(text, stops, cursor);
      break;
    case Motion::Home:
      cursor = 0;
      break;
    case Motion::End:
      cursor = text.size();
      break;
  }
  if (!extend) anchor = cursor;
}

void TextEditState::step(bool right, bool extend, const CaretLine& line, CaretPlace& place) {
  const StopOffsets stops(line);
  if (has_selection() && !extend) {
    // The two ends are compared by where they show, since in right-to-left text the larger offset
    // can lie further left. If the cursor's end is already the further one, cursor and place stay.
    const CaretPlace other{stop_index(stops, anchor), false};
    const bool other_further = right ? caret_x(line, other) > caret_x(line, place)
                                     : caret_x(line, other) < caret_x(line, place);
    if (other_further) {
      place = other;
      cursor = anchor;
    }
  } else {
    place = caret_step(line, place, right);
    cursor = stops[place.stop];
  }
  if (!extend) anchor = cursor;
}

void TextEditState::place(size_t offset, bool extend, const StopOffsets& stops) {
  cursor = stops[stop_index(stops, std::min(offset, text.size()))];
  if (!extend) anchor = cursor;
}

void TextEditState::select_all() {
  anchor = 0;
  cursor = text.size();
}

void TextEditState::select_word_at(size_t offset, const StopOffsets& stops) {
  if (text.empty()) return select_all();
  const size_t last = stops.size() - 1;
  // The end of the text belongs to no cluster, so an offset there takes the last one. An empty
  // text has to return earlier, as last - 1 needs two stops.
  size_t i = std::min(stop_index(stops, offset), last - 1);
  const CharClass k = cluster_class(text, stops, i);
  size_t j = i + 1;
  while (i > 0 && cluster_class(text, stops, i - 1) == k) --i;
  while (j < last && cluster_class(text, stops, j) == k) ++j;
  anchor = stops[i];
  cursor = stops[j];
}

void TextEditState::insert(std::string_view utf8) {
  const auto [a, b] = selection();
  text.replace(a, b - a, utf8);
  cursor = anchor = a + utf8.size();
}

bool TextEditState::erase(bool forward, bool word, const StopOffsets& stops) {
  size_t a, b;
  if (has_selection()) {
    std::tie(a, b) = selection();
  } else if (forward) {
    if (cursor >= text.size()) return false;
    a = cursor;
    b = word ? word_right(text, stops, cursor)
             : stops[std::min(stop_index(stops, cursor) + 1, stops.size() - 1)];
  } else {
    if (cursor == 0) return false;
    b = cursor;
    // Looking up cursor - 1 finds the stop strictly before the cursor: with stops 0, 1, 3 and the
    // cursor at 3, the lookup of 2 gives 1.
    a = word ? word_left(text, stops, cursor) : stops[stop_index(stops, cursor - 1)];
  }
  text.erase(a, b - a);
  cursor = anchor = a;
  return true;
}

void EditHistory::record(const TextEditState& before, Kind kind) {
  redo_.clear();
  // Only the first change of a run stores a state, so three typed letters leave one entry and one
  // undo removes them all. Typing over a selection starts a new step, which the letters after it
  // then continue.
  const bool continues =
      kind != Kind::Other && kind == run_ && !before.has_selection() && !undo_.empty();
  run_ = kind;
  if (continues) return;
  undo_.push_back(before);
  if (undo_.size() > kLimit) undo_.erase(undo_.begin());
}

bool EditHistory::undo(TextEditState& state) {
  if (undo_.empty()) return false;
  redo_.push_back(state);
  state = std::move(undo_.back());
  undo_.pop_back();
  // With the run left open, typing after an undo could count as part of it and store no state to
  // return to.
  run_ = Kind::Other;
  return true;
}

bool EditHistory::redo(TextEditState& state) {
  if (redo_.empty()) return false;
  // This needs no limit check: undo and redo only move states between the lists, so both together
  // stay within kLimit.
  undo_.push_back(state);
  state = std::move(redo_.back());
  redo_.pop_back();
  run_ = Kind::Other;
  return true;
}

void EditHistory::clear() {
  undo_.clear();
  redo_.clear();
  run_ = Kind::Other;
}

}  // namespace trellis
