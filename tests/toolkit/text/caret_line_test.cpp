// Long lines are made from the pieces of the line shaped before them: whatever the
// text and wherever the edit, what comes out is what the same text gives laid out
// afresh, and the pieces' caret stops answer every question as the stops given whole.

#include "toolkit/text/caret_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/io/utf8.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/text_edit_state.hpp"

namespace {

using trellis::CaretLine;
using trellis::CaretStops;
using trellis::PlacedGlyph;
using trellis::TextSystem;
using trellis::TextWeight;

TextSystem& text() {
  return TextSystem::shared();
}

// `count` units of a kind of text; a unit is one code point (a word's letter, a space).
std::string units(const char* kind, size_t count, size_t seed = 0) {
  const std::string k = kind;
  std::string out;
  for (size_t j = 0; j < count; ++j) {
    const size_t i = j + seed;
    char32_t c = U'x';
    if (k == "ascii") c = i % 7 == 6 ? U' ' : char32_t('a' + i % 26);
    if (k == "cjk") c = char32_t(0x4E00 + i % 500);
    if (k == "marks") c = j == 0 && seed == 0 ? U'e' : U'\u0301';
    if (k == "hebrew") c = i % 7 == 6 ? U' ' : char32_t(0x5D0 + i % 27);
    if (k == "mixed") {
      // Hebrew words with Latin words and numbers among them.
      const size_t word = i / 7;
      c = i % 7 == 6       ? U' '
          : word % 5 == 3  ? char32_t('a' + i % 26)
          : word % 11 == 7 ? char32_t('0' + i % 10)
                           : char32_t(0x5D0 + i % 27);
    }
    trellis::append_utf8(out, c);
  }
  return out;
}

// The byte offset of unit `n` of a text of one- to three-byte units.
size_t unit_offset(const std::string& s, size_t n) {
  size_t at = 0;
  for (size_t k = 0; k < n && at < s.size(); ++k) trellis::next_code_point(s, at);
  return at;
}

void expect_same_glyphs(const std::vector<PlacedGlyph>& a, const std::vector<PlacedGlyph>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].font, b[i].font) << i;
    ASSERT_EQ(a[i].glyph_id, b[i].glyph_id) << i;
    ASSERT_EQ(a[i].x, b[i].x) << i;
    ASSERT_EQ(a[i].y, b[i].y) << i;
  }
}

void expect_same_stops(const CaretStops& a, const CaretStops& b) {
  ASSERT_EQ(a.offsets, b.offsets);
  ASSERT_EQ(a.x, b.x);
  ASSERT_EQ(a.spans, b.spans);
  ASSERT_EQ(a.rtl, b.rtl);
  ASSERT_EQ(a.rtl_paragraph, b.rtl_paragraph);
}

// Every question to `line` answered as `flat` (its stops given whole) answers it.
void expect_answers_as_whole(const CaretLine& line, const CaretStops& flat, const std::string& s) {
  const size_t n = flat.offsets.size();
  ASSERT_EQ(line.size(), n);
  ASSERT_TRUE(line.valid(s));
  float width = 0;
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(line.offset(i), flat.offsets[i]) << i;
    ASSERT_EQ(line.x(i), flat.x[i]) << i;
    width = std::max(width, flat.x[i]);
    if (i + 1 == n) break;
    ASSERT_EQ(line.span(i), flat.spans[i]) << i;
    ASSERT_EQ(line.rtl(i), bool(flat.rtl[i])) << i;
    width = std::max(width, flat.spans[i].right);
  }
  EXPECT_EQ(line.width(), width);
  for (size_t b = 0; b <= s.size() + 1; ++b) {
    const auto lower = std::lower_bound(flat.offsets.begin(), flat.offsets.end(), b);
    const auto upper = std::upper_bound(flat.offsets.begin(), flat.offsets.end(), b);
    ASSERT_EQ(line.stop_from(b), std::min(size_t(lower - flat.offsets.begin()), n - 1)) << b;
    ASSERT_EQ(line.stop_before(b), size_t(upper - flat.offsets.begin()) - 1) << b;
  }
  // A run of graphemes from the middle, as stored.
  size_t seen = n / 3;
  line.each_grapheme(n / 3, n / 2, [&](size_t g, CaretStops::Span span, bool rtl) {
    ASSERT_EQ(g, seen++);
    ASSERT_EQ(span, flat.spans[g]);
    ASSERT_EQ(rtl, bool(flat.rtl[g]));
  });
  EXPECT_EQ(seen, std::max(n / 3, n / 2));
  // Every stop near an end comes, in order (a few others may too).
  const float low = width * 0.05f, high = width * 0.95f;
  std::vector<size_t> outside;
  line.stops_outside(low, high, [&](size_t i) { outside.push_back(i); });
  EXPECT_TRUE(std::is_sorted(outside.begin(), outside.end()));
  EXPECT_LT(outside.size(), n / 2);
  for (size_t i = 0; i < n; ++i) {
    bool near_end = flat.x[i] < low || flat.x[i] > high;
    if (i + 1 < n) {
      const auto& sp = flat.spans[i];
      near_end = near_end || sp.left < low || sp.right > high;
    }
    if (near_end) {
      ASSERT_TRUE(std::binary_search(outside.begin(), outside.end(), i)) << "stop " << i;
    }
  }
  // Editing keys find the same stops through the line as through its offsets.
  using Motion = trellis::TextEditState::Motion;
  for (size_t at : {size_t(0), s.size() / 3, s.size() / 2, s.size()}) {
    const size_t cursor = flat.offsets[line.stop_from(at)];
    for (Motion m : {Motion::Left, Motion::Right, Motion::WordLeft, Motion::WordRight}) {
      trellis::TextEditState by_line{s, cursor, cursor}, by_offsets = by_line;
      by_line.move(m, true, line);
      by_offsets.move(m, true, flat.offsets);
      ASSERT_EQ(by_line, by_offsets) << int(m) << " from " << cursor;
    }
    trellis::TextEditState by_line{s, cursor, cursor}, by_offsets = by_line;
    by_line.erase(false, false, line);
    by_offsets.erase(false, false, flat.offsets);
    ASSERT_EQ(by_line, by_offsets) << "backspace at " << cursor;
  }
}

TEST(CaretLineTest, EditedLongLinesAreTheLineLaidOutAfresh) {
  const char* kinds[] = {"ascii", "cjk", "marks", "hebrew", "mixed"};
  struct Edit {
    const char* name;
    double at;              // where, as a share of the text's units
    size_t erase;           // units taken out there
    size_t insert;          // units of the same kind put in
    const char* text = "";  // or this
  } edits[] = {
      {"typed_at_the_start", 0, 0, 1},
      {"typed_in_the_middle", 0.5, 0, 1},
      {"typed_at_the_end", 1, 0, 1},
      {"a_word_in_the_middle", 0.5, 0, 9},
      {"deleted_in_the_middle", 0.5, 1, 0},
      {"deleted_across_a_cut", 0.4, 400, 0},
      {"pasted_across_cuts", 0.3, 50, 900},
      {"deleted_at_the_end", 1, 0, 0},
      // The paragraph's direction turns, or right-to-left text comes into a line.
      {"latin_word_at_the_start", 0, 0, 0, "abc "},
      {"hebrew_word_at_the_start", 0, 0, 0, "\u05D0\u05D1 "},
      {"hebrew_word_in_the_middle", 0.5, 0, 0, " \u05D2\u05D3 "},
  };
  const float px = 15;
  for (const char* kind : kinds) {
    const std::string line = units(kind, 2500);
    for (const Edit& e : edits) {
      SCOPED_TRACE(std::string(kind) + " " + e.name);
      // The line as shown before the edit, then the edited one, made from it.
      text().caret_line(line, px);
      text().layout_line(line, px);
      const size_t count = 2500;
      const size_t at = std::min(count - e.erase, size_t(e.at * double(count)));
      std::string edited = line;
      const size_t from = unit_offset(edited, at), to = unit_offset(edited, at + e.erase);
      // The marks of a pile go on with marks; the other kinds with what stands there.
      edited.replace(from, to - from, e.insert ? units(kind, e.insert, at + 1) : e.text);
      if (std::string(e.name) == "deleted_at_the_end")
        edited.resize(unit_offset(edited, count - 1));
      const CaretLine edited_line = text().caret_line(edited, px);
      const CaretStops stops = edited_line.flat();
      const auto glyphs = text().layout_line(edited, px);
      ASSERT_FALSE(glyphs.empty());
      const float left = glyphs[glyphs.size() / 3].x, right = glyphs[glyphs.size() / 2].x;
      const auto window = text().layout_line(edited, px, TextWeight::Regular, left, right);
      EXPECT_LT(window.size(), glyphs.size() / 2);
      // The same text with nothing shaped before it.
      text().clear_caches();
      expect_same_stops(stops, text().caret_stops(edited, px));
      expect_same_glyphs(glyphs, text().layout_line(edited, px));
      expect_same_glyphs(window, text().layout_line(edited, px, TextWeight::Regular, left, right));
      expect_answers_as_whole(edited_line, stops, edited);
    }
  }
}

// Threads typing into long lines at once, the lines sharing pieces (one text, edited
// by each at its own place), get what one thread gets for the same lines afresh.
TEST(CaretLineTest, LinesTypedIntoOnThreadsAtOnceAreTheLinesLaidOutAlone) {
  const char* kinds[] = {"ascii", "hebrew", "mixed", "cjk"};
  constexpr int kKeys = 12;
  const float px = 14;
  struct Result {
    std::string text;
    CaretStops stops;
    std::vector<PlacedGlyph> glyphs;
  };
  std::vector<std::vector<Result>> results(std::size(kinds) * 2);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      const char* kind = kinds[t % std::size(kinds)];
      std::string s = units(kind, 3000);
      // Half the threads type at the end, half in the middle.
      size_t at = t < std::size(kinds) ? s.size() : unit_offset(s, 1500);
      for (int key = 0; key < kKeys; ++key) {
        const std::string typed = units(kind, 1, size_t(key) + t);
        s.insert(at, typed);
        at += typed.size();
        results[t].push_back({s, text().caret_line(s, px).flat(), text().layout_line(s, px)});
      }
    });
  }
  for (auto& th : threads) th.join();
  text().clear_caches();
  for (const auto& typed : results) {
    for (const Result& r : typed) {
      text().clear_caches();
      expect_same_stops(r.stops, text().caret_stops(r.text, px));
      expect_same_glyphs(r.glyphs, text().layout_line(r.text, px));
    }
  }
}

// Stops given whole, as a measure without pieces gives them: one piece that answers
// as they do, spans from the x on either side where none are given; stops that
// cannot serve are refused.
TEST(CaretLineTest, StopsGivenWholeAnswerAsThemselves) {
  CaretStops ltr;
  ltr.offsets = {0, 1, 3, 4};
  ltr.x = {0, 5, 10, 12};
  const CaretLine line(ltr);
  ASSERT_EQ(line.size(), 4u);
  EXPECT_TRUE(line.valid("a\u00E9b"));
  EXPECT_FALSE(line.valid("a\u00E9bc"));  // not to its end
  EXPECT_FALSE(line.valid("ab\u00E9"));   // a stop inside a character
  EXPECT_EQ(line.span(1), (CaretStops::Span{5, 10}));
  EXPECT_FALSE(line.rtl(1));
  EXPECT_EQ(line.width(), 12);
  EXPECT_EQ(line.stop_from(2), 2u);
  EXPECT_EQ(line.stop_before(2), 1u);
  CaretStops uneven = ltr;
  uneven.x.pop_back();
  EXPECT_EQ(CaretLine(uneven).size(), 0u);
  EXPECT_FALSE(CaretLine(uneven).valid("a\u00E9b"));
  const CaretLine empty;
  EXPECT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty.valid(""));
  EXPECT_EQ(empty.flat().offsets, std::vector<size_t>{0});
}

}  // namespace
