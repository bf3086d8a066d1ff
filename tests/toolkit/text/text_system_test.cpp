#include "toolkit/text/text_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/core/log.hpp"
#include "toolkit/text/grapheme.hpp"
#include "toolkit/text/icons.hpp"

namespace {

using trellis::TextSystem;

const TextSystem& text() {
  return TextSystem::shared();
}

// The colour emoji font scripts/install-deps installs: the tests of colour glyphs
// need it, and skip without it.
constexpr const char* kColourEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
bool colour_font_installed() {
  return std::filesystem::exists(kColourEmojiFont);
}
constexpr const char* kNoColourFont =
    "no colour emoji font at /usr/share/fonts/truetype/noto (fonts-noto-color-emoji)";

TEST(TextSystemTest, WidthGrowsWithEveryCharacterAndScalesLinearly) {
  const std::string word = "Wide angle, quiet; 0123!";
  float previous = 0;
  for (size_t n = 1; n <= word.size(); ++n) {
    const std::string prefix = word.substr(0, n);
    const float w = text().width(prefix, 14);
    EXPECT_GT(w, previous) << "'" << prefix << "'";
    // Unhinted: a width at one size is exactly proportional to the width at another,
    // so layout in units does not change with the window scale.
    EXPECT_NEAR(text().width(prefix, 25.2f), w * 1.8f, 1e-3f) << "'" << prefix << "'";
    previous = w;
  }
  EXPECT_EQ(text().width("", 14), 0);
}

TEST(TextSystemTest, LineMetricsArePositiveAndProportional) {
  const auto m = text().line_metrics(14);
  EXPECT_GT(m.ascent, 0);
  EXPECT_GT(m.descent, 0);
  EXPECT_GE(m.line_height, m.ascent + m.descent);
  // Comfortably taller than the text size and not absurdly so.
  EXPECT_GT(m.line_height, 14);
  EXPECT_LT(m.line_height, 28);
  const auto m2 = text().line_metrics(28);
  EXPECT_NEAR(m2.ascent, 2 * m.ascent, 1e-3f);
  EXPECT_NEAR(m2.line_height, 2 * m.line_height, 1e-3f);
  EXPECT_NEAR(text().ascent_px(28), m2.ascent, 1e-3f);
}

struct CaretCase {
  const char* name;
  std::string text;
  std::vector<size_t> offsets;
};

class CaretStopsTest : public ::testing::TestWithParam<CaretCase> {};

TEST_P(CaretStopsTest, StopsAtGraphemeBoundaries) {
  const CaretCase& c = GetParam();
  const auto stops = text().caret_stops(c.text, 14);
  EXPECT_EQ(stops.offsets, c.offsets);
  ASSERT_EQ(stops.x.size(), stops.offsets.size());
  EXPECT_EQ(stops.x.front(), 0);
  EXPECT_NEAR(stops.x.back(), text().width(c.text, 14), 1e-3f);
  for (size_t i = 1; i < stops.x.size(); ++i) EXPECT_GT(stops.x[i], stops.x[i - 1]) << "stop " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CaretStopsTest,
    ::testing::Values(
        CaretCase{"ascii", "abc", {0, 1, 2, 3}},
        CaretCase{"space_and_punctuation", "a b.", {0, 1, 2, 3, 4}},
        CaretCase{"two_byte", "\xC3\xA9", {0, 2}},                             // é
        CaretCase{"two_byte_in_word", "t\xC3\xA9t\xC3\xA9", {0, 1, 3, 4, 6}},  // tété
        CaretCase{"combining_mark_stays_with_base", "e\xCC\x81x", {0, 3, 4}},  // e + U+0301
        CaretCase{"two_combining_marks", "a\xCC\x81\xCC\xA3", {0, 5}},  // a + U+0301 + U+0323
        CaretCase{"three_byte",
                  "\xE2\x82\xAC"
                  "1",
                  {0, 3, 4}},  // €1
        CaretCase{"four_byte",
                  "\xF0\x9F\x98\x80"
                  "a",
                  {0, 4, 5}},  // U+1F600
        CaretCase{"ligature_is_split", "fi", {0, 1, 2}},
        CaretCase{"flag_pairs",
                  "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
                  {0, 8, 16}},  // two regional-indicator pairs
        CaretCase{"joined_emoji_is_one_stop",
                  "\U0001F469\u200D\U0001F4BB"
                  "a",
                  {0, 11, 12}},
        CaretCase{"keycap_is_one_stop",
                  "1\uFE0F\u20E3"
                  "2",
                  {0, 7, 8}},
        CaretCase{"emoji_between_letters",
                  "a\U0001F600\U0001F44D\U0001F3FD"
                  "b",
                  {0, 1, 5, 13, 14}},
        CaretCase{"invalid_bytes_are_single_stops", "a\xFF\xC3", {0, 1, 2, 3}},
        CaretCase{"fallback_font",
                  "a\xE2\x98\x85"
                  "b",
                  {0, 1, 4, 5}}),  // a★b
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Right-to-left text (Hebrew, Arabic) shows reordered: graphemes are listed by the
// byte offset they start at, left to right as they show, and every caret stop (in
// logical order) by the visual boundary it stands at: 0 is the left end, k the left
// edge of the k-th grapheme shown. A caret stands at the end of the grapheme before
// it in that grapheme's direction; the first where the paragraph starts, which is
// where its first strong character says.
struct BidiCase {
  const char* name;
  std::string text;
  std::vector<size_t> visual;  // grapheme start offsets, left to right
  std::vector<size_t> carets;  // visual boundary of each caret stop
};

void PrintTo(const BidiCase& c, std::ostream* os) {
  *os << c.name;
}

class BidiTest : public ::testing::TestWithParam<BidiCase> {};

TEST_P(BidiTest, GraphemesShowInVisualOrderAndCaretsAtTheirBoundaries) {
  const BidiCase& c = GetParam();
  const auto stops = text().caret_stops(c.text, 14);
  ASSERT_EQ(stops.spans.size() + 1, stops.offsets.size());
  ASSERT_EQ(stops.x.size(), stops.offsets.size());
  std::vector<size_t> order(stops.spans.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return stops.spans[a].left < stops.spans[b].left; });
  std::vector<size_t> visual;
  std::vector<float> boundary{0};
  for (size_t i : order) {
    visual.push_back(stops.offsets[i]);
    // The graphemes tile the line with neither gaps nor overlaps.
    EXPECT_NEAR(stops.spans[i].left, boundary.back(), 1e-3f) << "grapheme at " << stops.offsets[i];
    boundary.push_back(stops.spans[i].right);
  }
  EXPECT_EQ(visual, c.visual);
  EXPECT_NEAR(boundary.back(), text().width(c.text, 14), 1e-3f);
  ASSERT_EQ(stops.x.size(), c.carets.size());
  for (size_t i = 0; i < c.carets.size(); ++i)
    EXPECT_NEAR(stops.x[i], boundary.at(c.carets[i]), 1e-3f) << "caret at " << stops.offsets[i];
}

// א ב ג ד are two bytes each, as are the Arabic letters and the Hebrew vowel mark.
INSTANTIATE_TEST_SUITE_P(
    Texts, BidiTest,
    ::testing::Values(
        BidiCase{"left_to_right_only", "abc", {0, 1, 2}, {0, 1, 2, 3}},
        BidiCase{"hebrew_after_latin_is_reversed",
                 "abc \u05D0\u05D1\u05D2",
                 {0, 1, 2, 3, 8, 6, 4},
                 {0, 1, 2, 3, 4, 6, 5, 4}},
        BidiCase{"hebrew_paragraph_puts_latin_on_the_left",
                 "\u05D0\u05D1\u05D2 abc",
                 {7, 8, 9, 6, 4, 2, 0},
                 {7, 6, 5, 4, 3, 1, 2, 3}},
        BidiCase{"digits_in_hebrew_stay_left_to_right",
                 "\u05E9\u05DC\u05D5\u05DD 123",
                 {9, 10, 11, 8, 6, 4, 2, 0},
                 {8, 7, 6, 5, 4, 3, 1, 2, 3}},
        BidiCase{"number_between_hebrew_words",
                 "\u05D0\u05D1 12 \u05D2\u05D3",
                 {10, 8, 7, 5, 6, 4, 2, 0},
                 {8, 7, 6, 5, 4, 5, 2, 1, 0}},
        BidiCase{"trailing_space_stays_at_the_paragraph_end",
                 "abc \u05D0\u05D1 ",
                 {0, 1, 2, 3, 6, 4, 8},
                 {0, 1, 2, 3, 4, 5, 4, 7}},
        BidiCase{"vowel_mark_stays_with_its_letter", "\u05D0\u05B8\u05D1", {4, 0}, {2, 1, 0}},
        BidiCase{"brackets_around_hebrew_in_latin",
                 "a(\u05D0\u05D1)b",
                 {0, 1, 4, 2, 6, 7},
                 {0, 1, 2, 3, 2, 5, 6}},
        BidiCase{"arabic", "\u0645\u0631\u062D\u0628\u0627", {8, 6, 4, 2, 0}, {5, 4, 3, 2, 1, 0}},
        BidiCase{"emoji_in_hebrew",
                 "\u05D0\u05D1 \U0001F600 \u05D2\u05D3",
                 {12, 10, 9, 5, 4, 2, 0},
                 {7, 6, 5, 4, 3, 2, 1, 0}},
        BidiCase{"joined_emoji_in_hebrew",
                 "\u05D0\U0001F469\u200D\U0001F4BB\u05D1",
                 {13, 2, 0},
                 {3, 2, 1, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// What is drawn follows the visual order: the glyphs of each grapheme as it would
// be drawn alone, left to right, brackets in right-to-left text mirrored, Arabic
// letters in their joining forms.
TEST(BidiTest, GlyphsAreDrawnInVisualOrder) {
  auto glyph_of = [](const char* s) {
    const auto g = text().layout_line(s, 14);
    EXPECT_EQ(g.size(), 1u) << s;
    return g.empty() ? 0u : g[0].glyph_id;
  };
  struct Case {
    std::string text;
    std::vector<const char*> shown;  // one character each, left to right
  };
  const std::vector<Case> cases = {
      {"abc \u05D0\u05D1\u05D2", {"a", "b", "c", " ", "\u05D2", "\u05D1", "\u05D0"}},
      {"\u05D0\u05D1\u05D2 abc", {"a", "b", "c", " ", "\u05D2", "\u05D1", "\u05D0"}},
      {"\u05D0 12", {"1", "2", " ", "\u05D0"}},
      {"\u05D0(\u05D1)", {"(", "\u05D1", ")", "\u05D0"}},  // the brackets mirror
  };
  for (const Case& c : cases) {
    const auto glyphs = text().layout_line(c.text, 14);
    std::vector<uint32_t> ids, expected;
    for (const auto& g : glyphs) ids.push_back(g.glyph_id);
    for (const char* s : c.shown) expected.push_back(glyph_of(s));
    EXPECT_EQ(ids, expected) << c.text;
    for (size_t i = 1; i < glyphs.size(); ++i) EXPECT_GT(glyphs[i].x, glyphs[i - 1].x) << c.text;
  }
  // Arabic is shaped as Arabic, right to left: the first letter (drawn rightmost) in
  // its initial form, the last (leftmost) in its final form, neither as drawn alone.
  const auto word = text().layout_line("\u0645\u0631\u062D\u0628\u0627", 14);  // مرحبا
  ASSERT_EQ(word.size(), 5u);
  EXPECT_NE(word.back().glyph_id, glyph_of("\u0645"));
  EXPECT_NE(word.back().glyph_id, 0u);
  EXPECT_NE(word.front().glyph_id, 0u);
  EXPECT_NE(text().layout_line("\u0628\u0628", 14).front().glyph_id, glyph_of("\u0628"));
}

TEST(BidiTest, SelectionsOfMixedTextShowInPieces) {
  const std::string s = "ab \u05D0\u05D1";  // shows "ab בא"
  const auto stops = text().caret_stops(s, 14);
  const float space_end = text().width("ab ", 14);
  const float alef = text().width("\u05D0", 14);
  const float whole = text().width(s, 14);
  struct Case {
    size_t from, to;
    std::vector<std::pair<float, float>> spans;
  };
  for (const Case& c : std::vector<Case>{
           {0, 7, {{0, whole}}},
           {3, 7, {{space_end, whole}}},
           {5, 7, {{space_end, whole - alef}}},                                  // ב alone
           {1, 5, {{text().width("a", 14), space_end}, {whole - alef, whole}}},  // b, space, א
           {2, 2, {}},
       }) {
    std::vector<std::pair<float, float>> got;
    for (const auto& span : trellis::selection_spans(stops, c.from, c.to))
      got.emplace_back(span.left, span.right);
    ASSERT_EQ(got.size(), c.spans.size()) << c.from << ".." << c.to;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.spans[i].first, 1e-3f) << c.from << ".." << c.to;
      EXPECT_NEAR(got[i].second, c.spans[i].second, 1e-3f) << c.from << ".." << c.to;
    }
  }
}

// A point hits the grapheme that shows there, and the caret goes to the edge of it
// nearer the point: a click on either side of a glyph boundary where the direction
// changes puts the caret on that side, even where no caret's usual place (the end of
// the grapheme before it) is, with `leading` then showing it at the start of the
// grapheme after it. Clicks are given by a boundary k of the line as it shows (0 its
// left end, k the left edge of the k-th grapheme shown) and the side of it, inside
// the glyph there, or far off the text.
TEST(BidiTest, PointsHitTheNearestCaretPlaceOnTheirSideOfTheBoundary) {
  enum Side { Left = -1, Right = 1, FarLeft = -20, FarRight = 20 };
  struct Click {
    size_t boundary;
    Side side;
    size_t offset;    // where the caret goes
    size_t shown;     // the boundary it shows at
    size_t grapheme;  // start offset of the grapheme hit
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Click> clicks;
  };
  // "abc אבג 123" shows "abc 123 גבא"; "אבג abc" shows "abc גבא".
  const std::vector<Case> cases = {
      {"left_to_right_paragraph",
       "abc \u05D0\u05D1\u05D2 123",
       {
           {0, FarLeft, 0, 0, 0},
           {0, Right, 0, 0, 0},
           {1, Left, 1, 1, 0},
           {3, Left, 3, 3, 2},
           {4, Left, 4, 4, 3},     // the space's end, before the digits
           {4, Right, 11, 4, 11},  // the digits' start: before "1"
           {5, Left, 12, 5, 11},
           {7, Left, 14, 7, 13},   // the end of "3": the end of the text
           {7, Right, 11, 7, 10},  // the right-to-left space's end, after it
           {8, Left, 10, 8, 10},   // its start: before it, after ג
           {8, Right, 10, 8, 8},   // the end of ג
           {10, Right, 6, 10, 4},  // the end of א
           {11, Left, 4, 11, 4},   // the start of א, where the Hebrew starts
           {11, FarRight, 4, 11, 4},
       }},
      {"right_to_left_paragraph",
       "\u05D0\u05D1\u05D2 abc",
       {
           {7, FarRight, 0, 7, 0},  // the paragraph's start
           {7, Left, 0, 7, 0},
           {6, Left, 2, 6, 2},
           {4, Right, 6, 4, 4},  // the end of ג
           {3, Right, 7, 3, 6},  // the end of the space
           {3, Left, 10, 3, 9},  // the end of "c", the end of the text
           {0, Right, 7, 0, 7},  // the start of "a"
           {0, FarLeft, 7, 0, 7},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stops = text().caret_stops(c.text, 14);
    ASSERT_EQ(stops.spans.size() + 1, stops.offsets.size());
    std::vector<float> boundary{0};
    std::vector<size_t> order(stops.spans.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return stops.spans[a].left < stops.spans[b].left; });
    for (size_t i : order) boundary.push_back(stops.spans[i].right);
    for (const Click& k : c.clicks) {
      SCOPED_TRACE("boundary " + std::to_string(k.boundary) + " side " + std::to_string(k.side));
      const float x = boundary.at(k.boundary) + float(k.side);
      const trellis::CaretHit hit = trellis::hit_caret(stops, x);
      EXPECT_EQ(stops.offsets.at(hit.place.stop), k.offset);
      EXPECT_NEAR(trellis::caret_x(stops, hit.place), boundary.at(k.shown), 1e-3f);
      EXPECT_EQ(stops.offsets.at(hit.grapheme), k.grapheme);
      // `leading` only where the usual place is elsewhere.
      EXPECT_EQ(hit.place.leading,
                std::abs(stops.x[hit.place.stop] - boundary.at(k.shown)) > 1e-3f);
    }
  }
  EXPECT_TRUE(text().caret_stops("\u05D0\u05D1\u05D2 abc", 14).rtl_paragraph);
  EXPECT_FALSE(text().caret_stops("123 abc \u05D0", 14).rtl_paragraph);
  EXPECT_TRUE(text().caret_stops("123 \u05D0 abc", 14).rtl_paragraph) << "digits are weak";
  EXPECT_EQ(trellis::hit_caret(text().caret_stops("", 14), 5).place, trellis::CaretPlace{});
}

// Text without right-to-left characters measures exactly as it did when every line
// was shaped left to right in one piece (Noto Sans advances in ems).
TEST(BidiTest, LeftToRightMeasuresAsBefore) {
  struct Case {
    std::string text;
    float width;
    std::vector<float> carets;
  };
  const std::vector<Case> cases = {
      {"Hello, world", 5.631001f, {}},
      {"Wave AV To", 5.353001f, {}},
      {"caf\xC3\xA9 na\xC3\xAFve", 4.718f, {}},
      {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\xB1\xCE\xB2\xCE\xB3", 5.629001f, {}},
      {"fi ffl 0123",
       4.356f,
       {0, 0.301f, 0.602f, 0.862f, 1.17733f, 1.49267f, 1.808f, 2.068f, 2.64f, 3.212f, 3.784f,
        4.356f}},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(text().width(c.text, 1), c.width, 1e-5f) << c.text;
    if (c.carets.empty()) continue;
    const auto stops = text().caret_stops(c.text, 1);
    ASSERT_EQ(stops.x.size(), c.carets.size()) << c.text;
    for (size_t i = 0; i < c.carets.size(); ++i)
      EXPECT_NEAR(stops.x[i], c.carets[i], 1e-5f) << c.text << " stop " << i;
  }
}

TEST(TextSystemTest, EmptyTextHasOneStop) {
  const auto stops = text().caret_stops("", 14);
  EXPECT_EQ(stops.offsets, std::vector<size_t>{0});
  EXPECT_EQ(stops.x, std::vector<float>{0});
}

// Characters the UI font lacks come from the fallback font, in a run of their own;
// the characters around them stay in the UI font.
TEST(TextSystemTest, MissingGlyphsComeFromTheFallbackFont) {
  struct Case {
    std::string text;
    std::vector<uint32_t> fonts;
  };
  const std::vector<Case> cases = {
      {"a\xE2\x98\x85"
       "b",
       {TextSystem::kSansFont, TextSystem::kFallbackFont, TextSystem::kSansFont}},
      {"\xE2\x88\x80\xE2\xA0\xBF", {TextSystem::kFallbackFont, TextSystem::kFallbackFont}},  // ∀⠿
      {"\xE2\x98\x85\xCC\x81", {TextSystem::kFallbackFont, TextSystem::kFallbackFont}},  // ★ + mark
  };
  for (const Case& c : cases) {
    const auto glyphs = text().layout_line(c.text, 14);
    std::vector<uint32_t> fonts;
    for (const auto& g : glyphs) {
      fonts.push_back(g.font);
      EXPECT_NE(g.glyph_id, 0u) << c.text;
    }
    EXPECT_EQ(fonts, c.fonts) << c.text;
    EXPECT_GT(text().width(c.text, 14), 0) << c.text;
  }
  // A character neither font has still takes room (the missing-glyph box).
  EXPECT_GT(text().width("\xE6\x97\xA5", 14), 0);  // 日
}

// Headings are drawn in the semibold face: its own glyphs, wider and heavier than the
// regular ones, with the fallback font behind it as behind the regular face.
TEST(TextSystemTest, HeadingsUseTheSemiboldFace) {
  using trellis::TextWeight;
  const std::string title = "Appearance";
  const float regular = text().width(title, 18);  // cached first: the weights must not share
  const float heading = text().width(title, 18, TextWeight::Heading);
  EXPECT_GT(heading, regular * 1.02f);
  EXPECT_LT(heading, regular * 1.15f);
  EXPECT_EQ(text().width(title, 18), regular);
  EXPECT_NEAR(text().caret_stops(title, 18, TextWeight::Heading).x.back(), heading, 1e-3f);

  const auto glyphs = text().layout_line("H\xE2\x98\x85", 18, TextWeight::Heading);  // H★
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].font, TextSystem::kHeadingFont);
  EXPECT_EQ(glyphs[1].font, TextSystem::kFallbackFont);
  auto ink = [](const trellis::GlyphBitmap& b) {
    long sum = 0;
    for (uint8_t a : b.alpha) sum += a;
    return sum;
  };
  const uint32_t regular_h = text().layout_line("H", 18).at(0).glyph_id;
  const auto light = text().glyph(TextSystem::kSansFont, regular_h, 18);
  const auto bold = text().glyph(TextSystem::kHeadingFont, glyphs[0].glyph_id, 18);
  EXPECT_EQ(bold->height, light->height) << "same cap height";
  EXPECT_GT(ink(*bold), ink(*light) * 11 / 10);
}

// Characters no embedded font has come from the fonts installed on the machine
// (scripts/install-deps installs a CJK and a colour emoji font for this); the
// embedded fonts stay first for everything they have, so the look does not depend
// on the machine.
TEST(SystemFontTest, CharactersTheEmbeddedFontsLackComeFromInstalledFonts) {
  enum Source { Sans, Fallback, Installed, Box };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Source> glyphs;
  };
  const std::vector<Case> cases = {
      {"cjk", "\u65E5", {Installed}},                                               // 日
      {"cjk_between_latin", "a\u4E2D\u6587b", {Sans, Installed, Installed, Sans}},  // a中文b
      {"hebrew_stays_embedded", "\u05D0\u05D1", {Fallback, Fallback}},
      {"embedded_symbol_stays_embedded", "\u2605", {Fallback}},                    // ★
      {"emoji_with_skin_tone_is_one_glyph", "\U0001F44D\U0001F3FD", {Installed}},  // 👍🏽
      {"flag_is_one_glyph", "\U0001F1E9\U0001F1EA", {Installed}},                  // 🇩🇪
      {"devanagari", "\u0905", {Installed}},                                       // अ
      {"unassigned_is_the_box", "\u0378", {Box}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto glyphs = text().layout_line(c.text, 14);
    std::vector<Source> got;
    for (const auto& g : glyphs) {
      if (g.glyph_id == 0) got.push_back(Box);
      else if (g.font >= TextSystem::kFirstSystemFont) got.push_back(Installed);
      else got.push_back(g.font == TextSystem::kFallbackFont ? Fallback : Sans);
    }
    EXPECT_EQ(got, c.glyphs);
    EXPECT_GT(text().width(c.text, 14), 0);
  }
  // Characters of one script share the installed font found for the first.
  const auto two = text().layout_line("\u4E2D\u6587", 14);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].font, two[1].font);
  EXPECT_TRUE(text().system_fonts_started());
}

// Installed fonts are drawn at the pixel size like the embedded ones, so they stay
// sharp at every scale; colour emoji (bitmaps at a fixed size) are scaled from
// their strike to fill their advance.
TEST(SystemFontTest, InstalledGlyphsAreMadeAtEveryPixelSize) {
  for (const char* s : {"\u65E5", "\U0001F44D\U0001F3FD"}) {
    SCOPED_TRACE(s);
    const bool emoji = s[0] != '\xE6';
    const auto glyphs = text().layout_line(s, 14);
    ASSERT_EQ(glyphs.size(), 1u);
    ASSERT_GE(glyphs[0].font, TextSystem::kFirstSystemFont);
    for (int px : {10, 14, 28, 56, 150}) {
      SCOPED_TRACE(px);
      const auto bitmap = text().glyph(glyphs[0].font, glyphs[0].glyph_id, px);
      const float advance = text().width(s, float(px));
      EXPECT_GT(bitmap->width, 0.6f * advance);
      EXPECT_LE(bitmap->width, advance + 2);
      EXPECT_GT(bitmap->height, 0.7f * px);
      EXPECT_LT(bitmap->height, 1.4f * px);
      EXPECT_GE(bitmap->top, 0.6f * px) << "stands on the baseline";
      EXPECT_EQ(bitmap->colour(), emoji);
      const size_t pixels = size_t(bitmap->width) * bitmap->height;
      int inked = 0;
      if (bitmap->colour()) {
        ASSERT_EQ(bitmap->rgba.size(), 4 * pixels);
        EXPECT_TRUE(bitmap->alpha.empty());
        for (size_t i = 0; i < pixels; ++i) inked += bitmap->rgba[4 * i + 3] > 128;
      } else {
        ASSERT_EQ(bitmap->alpha.size(), pixels);
        for (uint8_t a : bitmap->alpha) inked += a > 128;
      }
      EXPECT_GT(inked, bitmap->width * bitmap->height / 5);
      EXPECT_EQ(text().glyph(glyphs[0].font, glyphs[0].glyph_id, px), bitmap) << "cached";
    }
  }
}

// Clusters shown as emoji (by default, or asked for with U+FE0F, keycaps, skin tones,
// joined sequences, flags) come from the installed colour font as one colour glyph,
// even where the embedded fallback font has a plain one (😀); symbols shown as text
// by default, and emoji asked for as text (U+FE0E), stay with the embedded fonts.
TEST(EmojiTest, ClustersShownAsEmojiComeFromTheColourFont) {
  if (!colour_font_installed()) GTEST_SKIP() << kNoColourFont;
  enum Source { Sans, Fallback, Colour, Other };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Source> glyphs;
  };
  const std::vector<Case> cases = {
      {"face", "\U0001F600", {Colour}},
      {"joined_sequence", "\U0001F469\u200D\U0001F4BB", {Colour}},  // 👩‍💻
      {"flag", "\U0001F1E9\U0001F1EA", {Colour}},                   // 🇩🇪
      {"keycap", "1\uFE0F\u20E3", {Colour}},
      {"keycap_without_selector", "#\u20E3", {Colour}},
      {"skin_tone", "\U0001F44D\U0001F3FD", {Colour}},
      {"text_symbol_asked_for_as_emoji", "\u263A\uFE0F", {Colour}},  // ☺️
      {"between_letters", "a\U0001F600b", {Sans, Colour, Sans}},
      {"two_in_a_row", "\U0001F600\U0001F680", {Colour, Colour}},
      {"text_symbol_stays_text", "\u263A", {Fallback}},                   // ☺
      {"emoji_asked_for_as_text", "\u2615\uFE0E", {Fallback, Fallback}},  // ☕︎
      {"emoji_shown_as_emoji", "\u2615", {Colour}},                       // ☕
      {"digits_stay_text", "12#", {Sans, Sans, Sans}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto glyphs = text().layout_line(c.text, 14);
    std::vector<Source> got;
    for (const auto& g : glyphs) {
      EXPECT_NE(g.glyph_id, 0u);
      const bool colour = text().glyph(g.font, g.glyph_id, 14)->colour();
      if (g.font >= TextSystem::kFirstSystemFont) got.push_back(colour ? Colour : Other);
      else if (colour) got.push_back(Other);  // the embedded fonts have no colour
      else got.push_back(g.font == TextSystem::kFallbackFont ? Fallback : Sans);
    }
    EXPECT_EQ(got, c.glyphs);
  }
  // A joined sequence in right-to-left text is the same one glyph.
  const auto rtl = text().layout_line("\u05D0\U0001F469\u200D\U0001F4BB\u05D1", 14);
  ASSERT_EQ(rtl.size(), 3u);
  EXPECT_EQ(rtl[1].glyph_id, text().layout_line("\U0001F469\u200D\U0001F4BB", 14).at(0).glyph_id);
}

// A colour emoji's single strike (about 109 px) is scaled to the pixel size: at
// every size it fills its advance, keeps the strike's colours (an area filter
// averages every strike pixel in, where sampling a few would alias) and keeps its
// edges sharp (nothing is blurred past a pixel).
TEST(EmojiTest, TheStrikeIsScaledToEveryPixelSizeSharpAndTrue) {
  if (!colour_font_installed()) GTEST_SKIP() << kNoColourFont;
  const std::string face = "\U0001F600";
  const auto g = text().layout_line(face, 14).at(0);
  // The mean premultiplied colour of a bitmap, over its whole box.
  struct Mean {
    double r = 0, g = 0, b = 0, a = 0;
  };
  const auto mean = [](const trellis::GlyphBitmap& bm) {
    Mean m;
    const size_t n = size_t(bm.width) * bm.height;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = &bm.rgba[4 * i];
      const double a = p[3] / 255.0;
      m.r += p[0] * a, m.g += p[1] * a, m.b += p[2] * a, m.a += p[3];
    }
    m.r /= double(n), m.g /= double(n), m.b /= double(n), m.a /= double(n);
    return m;
  };
  const auto strike = text().glyph(g.font, g.glyph_id, 109);
  ASSERT_TRUE(strike->colour());
  const Mean reference = mean(*strike);
  for (int px : {14, 25, 40, 72}) {  // 14 and 40 px text at scales 1 and 1.8
    SCOPED_TRACE(px);
    const auto bm = text().glyph(g.font, g.glyph_id, px);
    ASSERT_TRUE(bm->colour());
    EXPECT_NEAR(bm->width, text().width(face, float(px)), 1.0) << "fills its advance";
    EXPECT_NEAR(bm->left, 0, 1);
    // Stands on the baseline, inside the line.
    const auto line = text().line_metrics(float(px));
    EXPECT_GT(bm->top, 0.8 * px);
    EXPECT_LE(bm->top, line.ascent);
    EXPECT_LE(bm->height - bm->top, line.descent + 1);
    const Mean m = mean(*bm);
    // Averaging every strike pixel in keeps the mean exactly, but for rounding;
    // sampling two or four strike pixels a pixel (bilinear) is off by a level or more.
    EXPECT_NEAR(m.a, reference.a, 0.3);
    EXPECT_NEAR(m.r, reference.r, 0.3);
    EXPECT_NEAR(m.g, reference.g, 0.3);
    EXPECT_NEAR(m.b, reference.b, 0.3);
    // Across the middle row the face's edge goes from clear to opaque within two
    // pixels, on both sides.
    const int y = bm->height / 2;
    const auto alpha = [&](int x) { return bm->rgba[(size_t(y) * bm->width + x) * 4 + 3]; };
    int first_opaque = 0, last_opaque = bm->width - 1;
    while (first_opaque < bm->width && alpha(first_opaque) < 230) ++first_opaque;
    while (last_opaque >= 0 && alpha(last_opaque) < 230) --last_opaque;
    ASSERT_LT(first_opaque, last_opaque);
    int soft = 0;
    for (int x = 0; x < bm->width; ++x)
      if (x < first_opaque || x > last_opaque) soft += alpha(x) > 25;
    EXPECT_LE(soft, 4) << "edge pixels between clear and opaque";
    // Yellow: red and green far above blue.
    const uint8_t* centre = &bm->rgba[(size_t(y) * bm->width + first_opaque + 1) * 4];
    EXPECT_GT(centre[0], centre[2] + 100);
    EXPECT_GT(centre[1], centre[2] + 60);
  }
}

// The checks below need a text system that has not looked at the installed fonts
// yet, so each runs in a new process of this program (a death test's child) and
// tells by its exit code which check failed (0: none).
class FreshProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Fontconfig is started by the first character the embedded fonts lack, not before;
// characters no font has are no error.
TEST_F(FreshProcessTest, FontconfigStartsOnTheFirstMissingCharacter) {
  EXPECT_EXIT(
      {
        std::vector<std::string> logged;
        trellis::set_log_sink([&](std::string_view line) { logged.emplace_back(line); });
        (void)text().width("Start-up text: caf\xC3\xA9, \xE2\x98\x85, \xD7\x90\xD7\x91", 14);
        (void)text().width("Heading", 18, trellis::TextWeight::Heading);
        (void)text().layout_line("Hg \xE2\x88\x80", 20);
        if (text().system_fonts_started()) std::exit(1);
        (void)text().width("\u0378\u0379 \u0378", 14);  // unassigned: no font has them
        if (!text().system_fonts_started()) std::exit(2);
        (void)text().width("\u0378\u0379\u0380", 14);
        trellis::set_log_sink(nullptr);
        std::exit(logged.empty() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without any installed font (a fontconfig configuration that lists none), what the
// embedded fonts lack is the missing-glyph box, as when no font has a character.
TEST_F(FreshProcessTest, WithoutInstalledFontsMissingCharactersAreTheBox) {
  const std::string config = ::testing::TempDir() + "/no-fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        std::vector<std::string> logged;
        trellis::set_log_sink([&](std::string_view line) { logged.emplace_back(line); });
        const auto glyphs = text().layout_line("a\u65E5\U0001F680", 14);  // a日🚀
        if (!text().system_fonts_started()) std::exit(1);
        if (glyphs.size() != 3 || glyphs[0].glyph_id == 0) std::exit(2);
        for (size_t i = 1; i < 3; ++i)
          if (glyphs[i].glyph_id != 0 || glyphs[i].font != TextSystem::kFallbackFont) std::exit(3);
        if (!(text().width("\u65E5", 14) > 0)) std::exit(4);
        trellis::set_log_sink(nullptr);
        std::exit(logged.empty() ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

// With installed fonts but no colour font among them, emoji are what they were:
// plain glyphs of the embedded fallback font (or of an installed font) drawn in the
// text's colour, measured by those glyphs.
TEST_F(FreshProcessTest, WithoutAColourFontEmojiStayPlainGlyphs) {
  const std::string dir = ::testing::TempDir() + "/no-colour-fonts";
  std::filesystem::create_directories(dir);
  const std::string config = dir + "/fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                        << "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                        << "<dir>/usr/share/fonts/truetype/wqy</dir>\n"
                        << "<cachedir>" << dir << "/cache</cachedir>\n</fontconfig>\n";
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        std::vector<std::string> logged;
        trellis::set_log_sink([&](std::string_view line) { logged.emplace_back(line); });
        const auto face = text().layout_line("\U0001F600", 14);
        if (!text().system_fonts_started()) std::exit(1);
        if (face.size() != 1 || face[0].font != TextSystem::kFallbackFont) std::exit(2);
        for (const char* s : {"\U0001F600", "\U0001F469\u200D\U0001F4BB", "\U0001F1E9\U0001F1EA",
                              "1\uFE0F\u20E3", "a\u65E5"}) {
          for (const auto& g : text().layout_line(s, 14))
            if (text().glyph(g.font, g.glyph_id, 14)->colour()) std::exit(3);
          if (!(text().width(s, 14) > 0)) std::exit(4);
        }
        trellis::set_log_sink(nullptr);
        std::exit(logged.empty() ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TextSystemTest, LayoutPositionsFollowTheMeasuredAdvances) {
  const std::string s = "Tab Wave";
  const float px = 14 * 1.8f;
  const auto glyphs = text().layout_line(s, px);
  const auto stops = text().caret_stops(s, px);
  ASSERT_EQ(glyphs.size(), s.size());  // no ligatures in this text
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Kerning may shift a glyph inside its cell, never far from its caret stop.
    EXPECT_NEAR(glyphs[i].x, stops.x[i], 0.2f * px) << i;
    EXPECT_EQ(glyphs[i].y, 0);
  }
}

// A long line is shaped in pieces: its glyphs are those of its words shaped one by
// one, side by side, whatever kind of text; its caret stops are the grapheme rule's;
// the glyphs asked for in a window of the line are all that show there; and an edit
// in the middle leaves the glyphs before it where they were.
TEST(TextSystemTest, LongLinesAreTheirPiecesSideBySide) {
  struct Case {
    const char* name;
    std::string word;  // %d: the word's number
  } cases[] = {{"latin", "word%d "}, {"cjk", "\u4E2D\u6587%d\u3001"}, {"marks", "e\u0301%d "}};
  const float px = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    std::vector<trellis::PlacedGlyph> words;
    float pen = 0;
    for (int i = 0; i < 400; ++i) {
      char w[64];
      std::snprintf(w, sizeof w, c.word.c_str(), i);
      line += w;
      for (auto g : text().layout_line(w, px)) {
        g.x += pen;
        words.push_back(g);
      }
      pen += text().width(w, px);
    }
    ASSERT_GT(line.size(), 2000u);
    const auto glyphs = text().layout_line(line, px);
    ASSERT_EQ(glyphs.size(), words.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
      ASSERT_EQ(glyphs[i].glyph_id, words[i].glyph_id) << i;
      // Kerning across the spaces inside a piece adds up to a little.
      ASSERT_NEAR(glyphs[i].x, words[i].x, 0.02f * px) << i;
    }
    EXPECT_NEAR(text().width(line, px), pen, 0.02f * px);
    EXPECT_EQ(text().caret_stops(line, px).offsets, trellis::grapheme_stops(line));
    // A window of the line: every glyph whose pen lies inside it comes.
    const float left = pen * 0.4f, right = pen * 0.45f;
    const auto window = text().layout_line(line, px, trellis::TextWeight::Regular, left, right);
    EXPECT_LT(window.size(), glyphs.size() / 4);
    for (const auto& g : glyphs) {
      if (g.x < left || g.x > right) continue;
      EXPECT_TRUE(
          std::any_of(window.begin(), window.end(),
                      [&](const auto& w) { return w.glyph_id == g.glyph_id && w.x == g.x; }))
          << "a glyph at " << g.x << " is missing";
    }
    // A letter typed in the middle moves nothing before it.
    std::string edited = line;
    edited.insert(line.size() / 2, "x ");
    const auto after = text().layout_line(edited, px);
    const float at = glyphs[glyphs.size() / 2 - 40].x;
    for (size_t i = 0; i < glyphs.size() && glyphs[i].x < at; ++i) {
      ASSERT_EQ(after[i].glyph_id, glyphs[i].glyph_id) << i;
      ASSERT_EQ(after[i].x, glyphs[i].x) << i;
    }
  }
}

// A long line of both directions is laid out from its pieces, their bidirectional
// levels too, and an edit reuses the pieces it leaves alone. Before and after edits
// anywhere in it, its caret stops and glyphs are those of the line laid out whole:
// the same line with " (" after it, which the whole line's levels take (a bracket
// reaches across pieces) and which changes nothing before it.
TEST(BidiTest, LongMixedLinesLayOutAsTheWholeLine) {
  const char* words[] = {"\u05E9\u05DC\u05D5\u05DD",
                         "world",
                         "\u05D0\u05D1\u05D2,",
                         "x42",  // digits inside words: numbers next to either direction
                         "\u05D3\u05D442",
                         "\u05D5\u05B8\u05D6:",
                         "ok.",
                         "\u05D7\u05D8-7",
                         "\u05D9\u05DB\u05DC"};
  struct Case {
    const char* name;
    size_t first;  // the first word: sets the paragraph's direction
  } cases[] = {{"left_to_right_paragraph", 1}, {"right_to_left_paragraph", 0}};
  const float px = 14;
  // Sums of thousands of advances, taken from the other end where the bracket is on
  // the left, are a few float steps apart; a wrong level moves glyphs by their widths.
  constexpr float kFloat = 0.01f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line;
    for (size_t i = 0; line.size() < 3000; ++i) {
      line += words[(c.first + i * 5) % std::size(words)];
      line += ' ';
    }
    line += "\u05DE";  // ends with a letter: no trailing white space
    const auto same_as_whole = [&](const std::string& edited) {
      SCOPED_TRACE(edited.size());
      const auto stops = text().caret_stops(edited, px);
      const std::string whole = edited + " (";
      const auto reference = text().caret_stops(whole, px);
      // Right to left, the bracket shows at the left end and moves the rest over.
      ASSERT_EQ(stops.rtl_paragraph, reference.rtl_paragraph);
      const bool rtl = stops.rtl_paragraph;
      const float shift = rtl ? text().width(whole, px) - text().width(edited, px) : 0;
      ASSERT_EQ(stops.offsets.size() + 2, reference.offsets.size());
      for (size_t i = 0; i + 1 < stops.offsets.size(); ++i) {
        ASSERT_EQ(stops.offsets[i], reference.offsets[i]) << i;
        ASSERT_EQ(stops.rtl[i], reference.rtl[i]) << i;
        ASSERT_NEAR(stops.x[i], reference.x[i] - shift, kFloat) << i;
        ASSERT_NEAR(stops.spans[i].left, reference.spans[i].left - shift, kFloat) << i;
      }
      const auto glyphs = text().layout_line(edited, px);
      const auto all = text().layout_line(whole, px);
      ASSERT_EQ(glyphs.size() + 2, all.size());
      const size_t skip = rtl ? 2 : 0;
      for (size_t i = 0; i < glyphs.size(); ++i) {
        ASSERT_EQ(glyphs[i].glyph_id, all[i + skip].glyph_id) << i;
        ASSERT_NEAR(glyphs[i].x, all[i + skip].x - shift, kFloat) << i;
      }
      // A window of the line brings every glyph whose pen lies inside it.
      const float left = glyphs[glyphs.size() / 3].x, right = glyphs[glyphs.size() / 2].x;
      const auto window = text().layout_line(edited, px, trellis::TextWeight::Regular, left, right);
      ASSERT_LT(window.size(), glyphs.size() / 2);
      for (size_t i = glyphs.size() / 3; i <= glyphs.size() / 2; ++i) {
        ASSERT_TRUE(std::any_of(
            window.begin(), window.end(),
            [&](const auto& w) { return w.glyph_id == glyphs[i].glyph_id && w.x == glyphs[i].x; }))
            << "glyph " << i << " is missing";
      }
    };
    same_as_whole(line);
    const size_t middle = line.find(' ', line.size() / 2) + 1;
    struct Edit {
      size_t at, erase;
      const char* insert;
    } edits[] = {
        {middle, 0, "\u05E0"},          // a letter typed in the middle
        {middle, 0, "abc "},            // a word of the other direction
        {0, 0, "\u05E1\u05E2 "},        // at the start: the paragraph may turn
        {middle, 2, ""},                // a letter deleted
        {line.size(), 0, " \u05E3"},    // at the end
        {line.size(), 0, " 12\u05E4"},  // a piece that starts with a digit
    };
    for (const Edit& e : edits) {
      std::string next = line;
      next.replace(e.at, e.erase, e.insert);
      same_as_whole(next);
    }
    // Typed at the end key by key, as into an entry.
    for (int i = 0; i < 40; ++i) {
      line += i % 6 == 5 ? " " : "\u05E5";
      if (i % 6 != 5) same_as_whole(line);
    }
  }
}

// A pile of combining marks is cut into clusters of kMaxClusterCodePoints code points;
// the marks of each after the first stand on a dotted circle of their own, so the pile
// takes room on the line and each cluster shows where the caret can reach it.
TEST(TextSystemTest, APileOfMarksShowsAsClustersOfBoundedLength) {
  std::string pile = "e";
  for (int i = 0; i < 95; ++i) pile += "\u0301";  // 96 code points: three clusters
  const auto stops = text().caret_stops(pile, 20);
  EXPECT_EQ(stops.offsets, (std::vector<size_t>{0, 63, 127, 191}));
  const float e = text().width("e", 20);
  EXPECT_GT(stops.x[2] - stops.x[1], e * 0.5f) << "the second cluster takes no room";
  EXPECT_GT(stops.x[3] - stops.x[2], e * 0.5f) << "the third cluster takes no room";
}

TEST(TextSystemTest, GlyphBitmapsAreMadeAtThePixelSizeAndCached) {
  const uint32_t h = text().layout_line("H", 14).at(0).glyph_id;
  const auto small = text().glyph(TextSystem::kSansFont, h, 14);
  const auto large = text().glyph(TextSystem::kSansFont, h, 28);
  ASSERT_GT(small->height, 0);
  // Cap height of Noto Sans is about 0.714 em.
  EXPECT_NEAR(small->height, 14 * 0.714, 1.5);
  EXPECT_NEAR(large->height, 28 * 0.714, 1.5);
  EXPECT_NEAR(small->top, small->height, 1);  // sits on the baseline
  EXPECT_EQ(small->alpha.size(), size_t(small->width) * small->height);
  EXPECT_EQ(text().glyph(TextSystem::kSansFont, h, 14), small);  // cached

  for (int bad : {0, -3, 100000})
    EXPECT_EQ(text().glyph(TextSystem::kSansFont, h, bad)->width, 0) << bad;
  EXPECT_EQ(text().glyph(255, h, 14)->width, 0);  // no such font (not handed out)
}

// The text system's cache and the GL atlas key glyphs the same way; no two of the
// fonts, sizes and glyph ids there can be may share a key.
TEST(TextSystemTest, GlyphKeysAreDistinct) {
  std::set<uint64_t> keys;
  size_t made = 0;
  for (uint32_t font : {TextSystem::kSansFont, TextSystem::kFallbackFont, TextSystem::kIconFont,
                        TextSystem::kHeadingFont})
    for (int size : {1, 2, 255, 256, 2047, 2048})
      for (uint32_t id : {0u, 1u, 0xFFFFu, 0xFFFFFFFFu}) {
        keys.insert(trellis::glyph_key(font, id, size));
        ++made;
      }
  EXPECT_EQ(keys.size(), made);
}

TEST(TextSystemTest, ThemeIconsHaveGlyphsThatFillTheirSquare) {
  for (const char* name : {"settings", "mediaReplay", "computer", "help", "arrowBack", "home"}) {
    const auto cp = trellis::icon_codepoint(name);
    ASSERT_TRUE(cp) << name;
    const auto g = text().icon_glyph(*cp, 20);
    EXPECT_EQ(g.font, TextSystem::kIconFont) << name;
    ASSERT_NE(g.glyph_id, 0u) << name;
    const auto bm = text().glyph(g.font, g.glyph_id, 20);
    // Inside the 20-pixel square whose top is 20 px above the baseline, and not tiny.
    EXPECT_GE(bm->left, 0) << name;
    EXPECT_LE(bm->left + bm->width, 20) << name;
    EXPECT_LE(bm->top, int(g.y)) << name;
    EXPECT_GE(bm->top - bm->height, int(g.y) - 20) << name;
    EXPECT_GE(bm->width, 12) << name;
  }
  EXPECT_EQ(text().icon_glyph(U'A' + 0x10000, 20).glyph_id, 0u);
}

// Measurement on window workers runs while the drawing thread rasterises.
TEST(TextSystemConcurrencyTest, ParallelMeasureAndRasteriseAgreeWithSerial) {
  const std::vector<std::string> words = {"alpha",
                                          "beta \xE2\x98\x85",
                                          "gamma e\xCC\x81",
                                          "delta",
                                          "epsilon",
                                          "\xE2\x88\x80 zeta",
                                          "eta \xE6\x97\xA5\xE6\x9C\xAC",  // 日本
                                          "theta \xD7\x90\xD7\x91\xD7\x92",
                                          "iota \xF0\x9F\x9A\x80",  // 🚀
                                          "kappa \U0001F469\u200D\U0001F4BB 1\uFE0F\u20E3"};
  constexpr int kRounds = 20;
  // Fresh strings, so the threads race on shaping and not only on cache lookups.
  auto word = [&](size_t i, int round) { return words[i % words.size()] + std::to_string(round); };
  std::vector<std::vector<float>> results(6);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < words.size(); ++i) {
          const std::string s = word(i + t, round);
          results[t].push_back(text().width(s, 14));
          int inked = 0;  // spaces have empty bitmaps, letters do not
          for (const auto& g : text().layout_line(s, 14.f + float(t)))
            inked += text().glyph(g.font, g.glyph_id, 14 + int(t))->width > 0;
          EXPECT_GE(inked, 4) << s;
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  // Forget everything shaped, then measure again on one thread.
  TextSystem::shared().clear_caches();
  for (size_t t = 0; t < results.size(); ++t) {
    size_t k = 0;
    for (int round = 0; round < kRounds; ++round)
      for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(results[t][k++], text().width(word(i + t, round), 14)) << word(i + t, round);
  }
}

}  // namespace
