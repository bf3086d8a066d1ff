#include "toolkit/text/text_system.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/text/icons.hpp"

namespace {

using trellis::TextSystem;

const TextSystem& text() {
  return TextSystem::shared();
}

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
        CaretCase{"invalid_bytes_are_single_stops", "a\xFF\xC3", {0, 1, 2, 3}},
        CaretCase{"fallback_font",
                  "a\xE2\x98\x85"
                  "b",
                  {0, 1, 4, 5}}),  // a★b
    [](const auto& param_info) { return std::string(param_info.param.name); });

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
  EXPECT_EQ(text().glyph(7, h, 14)->width, 0);  // no such font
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
                                          "eta",
                                          "theta"};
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

  // Push everything out of the shaping cache, then measure again on one thread.
  // Long lines fill its byte budget quickly.
  for (int i = 0; i < 200; ++i) (void)text().width(std::string(1000, 'x') + std::to_string(i), 14);
  for (size_t t = 0; t < results.size(); ++t) {
    size_t k = 0;
    for (int round = 0; round < kRounds; ++round)
      for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(results[t][k++], text().width(word(i + t, round), 14)) << word(i + t, round);
  }
}

}  // namespace
