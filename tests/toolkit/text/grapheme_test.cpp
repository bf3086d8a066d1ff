#include "toolkit/text/grapheme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/io/utf8.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Regional indicators D, E, F, R: two make a flag.
#define RI_D "\xF0\x9F\x87\xA9"
#define RI_E "\xF0\x9F\x87\xAA"
#define RI_F "\xF0\x9F\x87\xAB"
#define RI_R "\xF0\x9F\x87\xB7"

// The boundaries worked out from the text alone, and (for well-formed text) the
// caret stops of the shaped line, which follow the same rule.
TEST(GraphemeTest, Boundaries) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> stops;
  } cases[] = {
      {"empty", "", {0}},
      {"ascii", "ab", {0, 1, 2}},
      {"two-byte letters", "\xC3\xA9t\xC3\xA9", {0, 2, 3, 5}},  // été
      // Combining marks.
      {"combining acute joins its base", "e\xCC\x81x", {0, 3, 4}},  // e + U+0301, x
      {"two marks on one base", "a\xCC\x81\xCC\xA3", {0, 5}},       // a + U+0301 + U+0323
      {"spacing mark", "\xE0\xA4\x95\xE0\xA4\xBF!", {0, 6, 7}},     // Devanagari ka + i
      {"enclosing mark", "1\xE2\x83\x9D", {0, 4}},                  // 1 + U+20DD
      {"a mark at the start stands alone",
       "\xCC\x81"
       "a",
       {0, 2, 3}},  // U+0301, a
      // Emoji.
      {"four-byte emoji", "\xF0\x9F\x98\x80!", {0, 4, 5}},                        // 😀!
      {"zwj sequence", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", {0, 11}},  // 👩‍💻
      {"family of three",
       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7x",
       {0, 18, 19}},
      {"a joiner before a letter joins nothing to it",
       "a\xE2\x80\x8D"
       "b",
       {0, 4, 5}},
      {"emoji variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F", {0, 6}},  // ❤️
      {"text variation selector",
       "\xE2\x86\x94\xEF\xB8\x8E"
       "a",
       {0, 6, 7}},
      {"skin tone modifier",
       "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
       "a",
       {0, 8, 9}},  // 👍🏽a
      {"tag sequence flag",
       "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
       "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF",
       {0, 28}},
      // Regional indicators pair off from the first of a run.
      {"one flag", RI_D RI_E, {0, 8}},
      {"a third indicator starts a new cluster", RI_D RI_E RI_F, {0, 8, 12}},
      {"two flags", RI_D RI_E RI_F RI_R, {0, 8, 16}},
      {"a letter between restarts the pairing", RI_D "a" RI_E RI_F, {0, 4, 5, 13}},
      {"a lone indicator", "a" RI_D, {0, 1, 5}},
      // A pile of marks: the cluster ends after 32 code points, the rest go on alone.
      {"32 code points are one cluster", "e" + repeat("\xCC\x81", 31), {0, 63}},
      {"the 33rd starts the next, which the 34th joins", "e" + repeat("\xCC\x81", 33), {0, 63, 67}},
      // Line breaks and controls.
      {"cr lf is one", "a\r\nb", {0, 1, 3, 4}},
      {"cr cr lf", "\r\r\n", {0, 1, 3}},
      {"nothing joins a line break", "\n\xCC\x81", {0, 1, 3}},
      {"nothing joins a tab", "\t\xEF\xB8\x8F", {0, 1, 4}},
      // Malformed UTF-8 (from the text alone only).
      {"malformed bytes stand alone", "a\xFF\xC3", {0, 1, 2, 3}},
      {"a truncated sequence is one replacement character", "\xE2\x82x", {0, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(grapheme_stops(c.text), c.stops);
    if (is_valid_utf8(c.text)) {
      EXPECT_EQ(TextSystem::shared().caret_stops(c.text, 14).offsets, c.stops) << "shaped";
    }
  }
}

}  // namespace
}  // namespace trellis
