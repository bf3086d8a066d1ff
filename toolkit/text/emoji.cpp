/*
 * Decides whether a cluster of code points is shown as an emoji, and picks the one code point that
 * serves as its font key. The first code point is looked up in a sorted table; if that does not
 * settle it, the selectors, skin tones and joiners after it do. Both cluster functions use the
 * same keycap test, so they agree on what a keycap is.
 */
#include "toolkit/text/emoji.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace trellis {
namespace {

struct Range {
  char32_t first, last;
};

// Unicode's Emoji_Presentation property (emoji data 15.0), as ranges in ascending
// order: the characters shown as emoji without a variation selector.
constexpr Range kEmojiPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},
    {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},
    {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},
    {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251},
    {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
    {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D},
    {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC},
    {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88},
    {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8},
    {0x1FAF0, 0x1FAF8},
};

constexpr char32_t kTextSelector = 0xFE0E, kEmojiSelector = 0xFE0F;
constexpr char32_t kZeroWidthJoiner = 0x200D, kKeycap = 0x20E3;

bool keycap_base(char32_t cp) {
  return (cp >= '0' && cp <= '9') || cp == '#' || cp == '*';
}

bool skin_tone(char32_t cp) {
  return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

// The cluster must not be empty. The keycap sign may stand anywhere in it, so a digit counts with
// or without a selector in between.
bool keycap(std::span<const char32_t> cluster) {
  return keycap_base(cluster.front()) &&
         std::find(cluster.begin(), cluster.end(), kKeycap) != cluster.end();
}

}  // namespace

bool emoji_presentation(char32_t cp) {
  const auto end = std::end(kEmojiPresentation);
  // Finds the first range that does not end before cp, then checks that it has begun, which needs
  // the ranges ascending and apart. For 0x231C that is 0x23E9 to 0x23EC, which starts later, so
  // the answer is no.
  const auto it = std::lower_bound(std::begin(kEmojiPresentation), end, cp,
                                   [](const Range& r, char32_t c) { return r.last < c; });
  return it != end && it->first <= cp;
}

bool shows_as_emoji(std::span<const char32_t> cluster) {
  if (cluster.empty()) return false;
  // A text selector right after the first character overrules the table: 0x231A alone is an emoji,
  // but not when 0xFE0E follows.
  if (cluster.size() > 1 && cluster[1] == kTextSelector) return false;
  if (emoji_presentation(cluster.front()) || keycap(cluster)) return true;
  // A letter, digit or sign below the general punctuation never turns into a picture
  // by what follows it (keycaps aside, and © and ®, which have emoji forms): a stray
  // selector or skin tone after it leaves it as it was.
  const char32_t first = cluster.front();
  if (first < 0x2000 && first != 0xA9 && first != 0xAE) return false;
  // For first characters outside the table. 0x2764 alone stays text, but 0xFE0F after it makes it
  // an emoji, and so does a joiner followed by 0x1F525, which is in the table.
  for (size_t i = 1; i < cluster.size(); ++i) {
    const char32_t cp = cluster[i];
    if (cp == kEmojiSelector || skin_tone(cp)) return true;
    if (cluster[i - 1] == kZeroWidthJoiner && emoji_presentation(cp)) return true;
  }
  return false;
}

// A keycap is keyed by its enclosing sign, not its first character: '1', 0xFE0F, 0x20E3 gives
// 0x20E3, where '1' would be the key of a plain digit. An empty cluster gives 0.
char32_t emoji_font_key(std::span<const char32_t> cluster) {
  if (cluster.empty()) return 0;
  return keycap(cluster) ? kKeycap : cluster.front();
}

}  // namespace trellis
