/*
 * Checks the editing of one line of UTF-8 text: cleaning of input, the places where a cursor may
 * stand, motions, deletions, selections and undo. A TextEditState holds the text with a cursor and
 * an anchor, both byte offsets, and the two differ while something is selected. parse() and show()
 * turn such a state from and into marked text, so a case reads as before and after. Motions and
 * deletions are handed the stops of the current text, which go stale with each edit.
 */
#include "toolkit/widget/text_edit_state.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "toolkit/text/grapheme.hpp"

namespace trellis {
namespace {

using Motion = TextEditState::Motion;

// Stops are byte offsets that must rise strictly from 0 to the text's length and never fall inside
// a character. Here é takes bytes 0 and 1 and x takes byte 2, so {0, 2, 3} is the one good answer.
// {2, 3} lacks the start, and {0, 2, 2, 3} repeats a stop.
TEST(GraphemeStopsTest, ValidStopsRejectsBadShaperOutput) {
  const std::string t = "\xC3\xA9x";  // éx
  EXPECT_TRUE(valid_stops(t, {0, 2, 3}));
  EXPECT_FALSE(valid_stops(t, {0, 1, 2, 3})) << "inside a UTF-8 sequence";
  EXPECT_FALSE(valid_stops(t, {0, 2})) << "does not reach the end";
  EXPECT_FALSE(valid_stops(t, {2, 3}));
  EXPECT_FALSE(valid_stops(t, {0, 2, 2, 3}));
  EXPECT_FALSE(valid_stops(t, {}));
}

// Line breaks and tabs become spaces, with "\r\n" counting as one break; other control characters
// vanish. Each bad byte is replaced by U+FFFD, so the result is valid UTF-8.
TEST(SanitizeLineTest, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\r\nb\nc\rd\te", "a b c d e"},
      {"bell\x07 del\x7F", "bell del"},
      {"bad\xFF utf8", "bad\xEF\xBF\xBD utf8"},
      {"\xE2\x82\xAC ok", "\xE2\x82\xAC ok"},  // €
      {"\xED\xA0\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate is three bad bytes
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_line(c.in), c.out) << c.in;
}

// A state written as text with '|' for the cursor and '[' ... ']' around a selection
// whose cursor end is marked by '|' next to it: "ab[cd|]" has anchor 2, cursor 4.
TextEditState parse(std::string s) {
  TextEditState st;
  // npos stands for a mark that was not found, since 0 is a real offset.
  size_t cursor = std::string::npos, open = std::string::npos, close = std::string::npos;
  std::string text;
  for (char ch : s) {
    // Marks are not added to `text`, so its size is the offset of the next real character. In
    // "a[|bc]d" both '[' and '|' give 1 and ']' gives 3.
    if (ch == '|') cursor = text.size();
    else if (ch == '[') open = text.size();
    else if (ch == ']') close = text.size();
    else text += ch;
  }
  st.text = text;
  // Without a '|' the cursor goes to the end of the text.
  st.cursor = cursor == std::string::npos ? text.size() : cursor;
  st.anchor = st.cursor;
  // The anchor is the end of the selection where the cursor is not: "a[|bc]d" has cursor 1 and
  // anchor 3, "a[bc|]d" the reverse.
  if (open != std::string::npos) st.anchor = (st.cursor == open) ? close : open;
  return st;
}

// The reverse of parse(): it writes each mark just before the byte at its offset, so a state that
// went through unchanged gives the same string.
std::string show(const TextEditState& st) {
  std::string out;
  const auto [a, b] = st.selection();
  // Runs one past the last byte, because a cursor or a selection's end may stand after the text.
  for (size_t i = 0; i <= st.text.size(); ++i) {
    if (st.has_selection() && i == a) out += '[';
    // A cursor at the selection's end is left to the next line, which writes it together with the
    // ']'. Written here too, it would appear twice.
    if (i == st.cursor && !(st.has_selection() && i == b)) out += '|';
    if (st.has_selection() && i == b) out += (st.cursor == b ? "|]" : "]");
    if (i < st.text.size()) out += st.text[i];
  }
  return out;
}

TEST(TextEditStateTest, EditingTable) {
  using Op = std::function<void(TextEditState&, const std::vector<size_t>&)>;
  // The helpers return operations that capture their arguments by value, because the operations
  // run long after the helper has returned.
  auto mv = [](Motion m, bool extend = false) -> Op {
    return [=](TextEditState& s, const auto& stops) { s.move(m, extend, stops); };
  };
  auto ins = [](std::string t) -> Op {
    return [=](TextEditState& s, const auto&) { s.insert(t); };
  };
  // The first argument of erase() is the direction: false removes what is before the cursor, true
  // what is after it. With a selection, the selection goes instead.
  auto back = [](bool word = false) -> Op {
    return [=](TextEditState& s, const auto& st) { s.erase(false, word, st); };
  };
  auto del = [](bool word = false) -> Op {
    return [=](TextEditState& s, const auto& st) { s.erase(true, word, st); };
  };
  auto all = [](TextEditState& s, const auto&) { s.select_all(); };
  // Selects the whole run around the offset and leaves the cursor at its end: offset 5 in "one two
  // three" is inside "two", giving anchor 4 and cursor 7. A run of spaces is selected in the same
  // way.
  auto word_at = [](size_t off) -> Op {
    return [=](TextEditState& s, const auto& st) { s.select_word_at(off, st); };
  };
  // With `ext` the anchor stays and only the cursor moves, as when a selection is dragged out.
  auto place = [](size_t off, bool ext = false) -> Op {
    return [=](TextEditState& s, const auto& st) { s.place(off, ext, st); };
  };

  // The same letter in two forms, of two and three bytes. Both must act as one step, though only
  // the second has two code points.
  const std::string e_acute = "\xC3\xA9";  // é, one code point
  const std::string e_comb = "e\xCC\x81";  // e + combining acute
  struct Case {
    const char* name;
    std::string before;
    std::vector<Op> ops;
    std::string after;
  } cases[] = {
      {"type at the end", "ab|", {ins("c")}, "abc|"},
      {"type in the middle", "a|c", {ins("b")}, "ab|c"},
      {"type over a selection", "a[bc|]d", {ins("X")}, "aX|d"},
      {"left and right", "ab|c", {mv(Motion::Left), mv(Motion::Left), mv(Motion::Left)}, "|abc"},
      {"right stops at the end", "ab|", {mv(Motion::Right)}, "ab|"},
      {"home and end", "ab|c", {mv(Motion::Home), ins(">"), mv(Motion::End), ins("<")}, ">abc<|"},
      {"shift+left selects", "abc|", {mv(Motion::Left, true), mv(Motion::Left, true)}, "a[|bc]"},
      {"shift+home selects to the start", "ab|c", {mv(Motion::Home, true)}, "[|ab]c"},
      {"left collapses a selection to its start", "a[bc|]d", {mv(Motion::Left)}, "a|bcd"},
      {"right collapses a selection to its end", "a[|bc]d", {mv(Motion::Right)}, "abc|d"},
      {"backspace", "abc|", {back()}, "ab|"},
      {"backspace at the start does nothing", "|abc", {back()}, "|abc"},
      {"delete", "a|bc", {del()}, "a|c"},
      {"delete at the end does nothing", "abc|", {del()}, "abc|"},
      {"backspace deletes the selection", "a[bc|]d", {back()}, "a|d"},
      {"select all and type", "ab|c", {all, ins("z")}, "z|"},
      {"word right goes to the end of the word", "|one two", {mv(Motion::WordRight)}, "one| two"},
      {"word right from a space", "one| two three", {mv(Motion::WordRight)}, "one two| three"},
      {"word left goes to the start of the word", "one two|", {mv(Motion::WordLeft)}, "one |two"},
      {"word left over punctuation",
       "one, two.|",
       {mv(Motion::WordLeft), mv(Motion::WordLeft)},
       "|one, two."},
      {"word left at the start", "|one", {mv(Motion::WordLeft)}, "|one"},
      {"shift+ctrl+right selects a word", "|one two", {mv(Motion::WordRight, true)}, "[one|] two"},
      {"ctrl+backspace deletes a word", "one two|", {back(true)}, "one |"},
      {"ctrl+delete deletes a word", "one| two three", {del(true)}, "one| three"},
      {"ip address words", "192.168.1.20|", {mv(Motion::WordLeft)}, "192.168.1.|20"},
      {"double click on a word", "one two three", {word_at(5)}, "one [two|] three"},
      {"double click on spaces", "a   b", {word_at(2)}, "a[   |]b"},
      {"place snaps and extends", "abc|", {place(1), place(3, true)}, "a[bc|]"},
      {"multi-byte: left steps over the whole letter",
       "a" + e_acute + "|",
       {mv(Motion::Left)},
       "a|" + e_acute},
      {"multi-byte: backspace removes the whole letter", "a" + e_acute + "|", {back()}, "a|"},
      {"multi-byte: delete removes the whole letter", "|" + e_acute + "x", {del()}, "|x"},
      {"combining: right steps over base and mark",
       "|" + e_comb + "x",
       {mv(Motion::Right)},
       e_comb + "|x"},
      {"combining: backspace removes base and mark", "x" + e_comb + "|", {back()}, "x|"},
      {"combining: word motion keeps marks in the word",
       "|caf" + e_comb + " ok",
       {mv(Motion::WordRight)},
       "caf" + e_comb + "| ok"},
      {"non-ascii letters are word characters",
       "|\xD0\xB4\xD0\xB0 x",
       {mv(Motion::WordRight)},
       "\xD0\xB4\xD0\xB0| x"},
      {"empty text",
       "|",
       {mv(Motion::Left), mv(Motion::WordRight), back(), del(), word_at(0)},
       "|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditState st = parse(c.before);
    // The stops are worked out again for each operation, as the one before may have changed the
    // text. In "home and end" the inserted ">" moves the end from 3 to 4, and old stops would lack
    // that offset.
    for (const auto& op : c.ops) op(st, grapheme_stops(st.text));
    // One comparison covers the text, the cursor and which way the selection runs.
    EXPECT_EQ(show(st), c.after);
  }
}

TEST(TextEditStateTest, SelectedText) {
  TextEditState st = parse("ab[cd|]e");
  EXPECT_EQ(st.selected_text(), "cd");
  st = parse("ab[|cd]e");
  EXPECT_EQ(st.selected_text(), "cd");
  // The cursor is at 2, before the anchor, yet selected_text() still reads from left to right.
  EXPECT_EQ(st.anchor, 4u);
}

TEST(EditHistoryTest, KeepsTheNewestStepsUpToTheLimit) {
  EditHistory history;
  TextEditState state;
  for (size_t i = 0; i < EditHistory::kLimit + 20; ++i) {
    // Recorded before the insertion, so that an undo has the earlier state to go back to.
    history.record(state, EditHistory::Kind::Other);
    state.insert("x");
  }
  // undo() returns false once no step is left, which ends the loop. kLimit + 20 steps were
  // recorded and the first 20 dropped, so kLimit undos lead back to the text after 20 insertions,
  // not to the empty one.
  size_t undone = 0;
  while (history.undo(state)) ++undone;
  EXPECT_EQ(undone, EditHistory::kLimit);
  EXPECT_EQ(state.text, std::string(20, 'x')) << "the oldest steps went";
  EXPECT_FALSE(history.can_undo());
  EXPECT_TRUE(history.can_redo());
  // Clearing drops the steps to redo as well, and a refused redo() leaves the text as it was.
  history.clear();
  EXPECT_FALSE(history.redo(state));
  EXPECT_EQ(state.text, std::string(20, 'x'));
}

}  // namespace
}  // namespace trellis
