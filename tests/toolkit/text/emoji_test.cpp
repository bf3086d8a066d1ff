/*
 * Checks the emoji rules at two levels: whole grapheme clusters, where selectors, joiners and
 * modifiers can change the outcome, and single code points, where only the default presentation
 * counts. U+1F3F3 shows the difference: alone it is not an emoji by default, but joined to a
 * rainbow its cluster is.
 */
#include "toolkit/text/emoji.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using trellis::emoji_font_key;
using trellis::emoji_presentation;
using trellis::shows_as_emoji;

// Which grapheme clusters show as emoji, and the character a font is looked up by;
// independent of the fonts installed.
TEST(EmojiPresentationTest, ClustersShownAsEmoji) {
  struct Case {
    const char* name;
    std::u32string cluster;
    bool emoji;
    // Usually the cluster's first code point, so a flag is looked up by its first indicator,
    // 0x1F1E9. A keycap is the exception: "1" with U+20E3 gives 0x20E3, because the digit alone
    // would not lead to an emoji font.
    char32_t key = 0;  // emoji_font_key, for the emoji ones
  };
  const Case cases[] = {
      {"emoji_by_default", U"\U0001F600", true, 0x1F600},
      {"asked_for_as_text", U"\U0001F600\uFE0E", false},
      {"text_by_default", U"\u263A", false},
      {"text_asked_for_as_emoji", U"\u263A\uFE0F", true, 0x263A},
      {"watch_by_default", U"\u231A", true, 0x231A},
      {"watch_asked_for_as_text", U"\u231A\uFE0E", false},
      {"keycap", U"1\uFE0F\u20E3", true, 0x20E3},
      {"keycap_without_selector", U"#\u20E3", true, 0x20E3},
      {"digit", U"1", false},
      {"digit_with_a_stray_selector", U"1\uFE0F", false},
      {"letter_with_a_stray_skin_tone", U"a\U0001F3FD", false},
      {"copyright_as_emoji", U"\u00A9\uFE0F", true, 0xA9},
      {"copyright", U"\u00A9", false},
      {"text_hand_with_skin_tone", U"\u270C\U0001F3FD", true, 0x270C},
      {"emoji_hand_with_skin_tone", U"\U0001F44D\U0001F3FD", true, 0x1F44D},
      {"joined_to_an_emoji", U"\U0001F3F3\u200D\U0001F308", true, 0x1F3F3},  // 🏳‍🌈
      {"joined_sequence", U"\U0001F469\u200D\U0001F4BB", true, 0x1F469},
      {"flag", U"\U0001F1E9\U0001F1EA", true, 0x1F1E9},
      {"tag_flag", U"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", true,
       0x1F3F4},
      {"star", U"\u2605", false},
      {"letter", U"a", false},
      {"empty", U"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The functions work on decoded code points, so the UTF-32 text is copied one element to one
    // code point.
    const std::vector<char32_t> cps(c.cluster.begin(), c.cluster.end());
    EXPECT_EQ(shows_as_emoji(cps), c.emoji);
    // The key is checked only for clusters shown as emoji; the other rows leave it at 0.
    if (c.emoji) {
      EXPECT_EQ(uint32_t(emoji_font_key(cps)), uint32_t(c.key));
    }
  }
}

// The table of default emoji presentation at the edges of its ranges.
TEST(EmojiPresentationTest, TableEdges) {
  // Pairs sit on both sides of a range's end, so an off-by-one in the table shows: 0x231A and
  // 0x231B are in, 0x2319 and 0x231C are out.
  const std::pair<char32_t, bool> cases[] = {
      {0x2319, false},  {0x231A, true},   {0x231B, true},    {0x231C, false},  {0x2B55, true},
      {0x2B56, false},  {0x1F003, false}, {0x1F004, true},   {0x1F1E5, false}, {0x1F1E6, true},
      {0x1F1FF, true},  {0x1F3F3, false}, {0x1F3F4, true},   {0x1F3F5, false}, {0x1FAF8, true},
      {0x1FAF9, false}, {'a', false},     {0x10FFFF, false},
  };
  for (const auto& [cp, expected] : cases)
    EXPECT_EQ(emoji_presentation(cp), expected) << std::hex << uint32_t(cp);
}

}  // namespace
