/*
 * Splits text into grapheme clusters in one forward pass. grapheme_stops decodes the UTF-8 and
 * feeds each code point to a GraphemeBreaker, which decides from the previous code point, the run
 * of regional indicators and the cluster's length. Nothing resets a breaker, so each text needs a
 * fresh one.
 */
#include "toolkit/text/grapheme.hpp"

#include <hb.h>

#include "toolkit/io/utf8.hpp"

namespace trellis {

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;

bool is_regional_indicator(char32_t cp) {
  return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

// Whether `cp` belongs to the cluster of `prev`, the code point before it;
// `regional_run` counts the regional indicators right before `cp`.
bool extends(char32_t prev, char32_t cp, int regional_run) {
  if (prev == '\r') return cp == '\n';
  if (prev < 0x20) return false;
  // Spares plain Latin text the Unicode lookup, as no combining mark lies below U+0300.
  if (cp < 0x300) return false;
  if (prev == kZeroWidthJoiner) return true;
  if (cp == 0x200C || cp == kZeroWidthJoiner) return true;
  if ((cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF)) return true;
  if (cp >= 0x1F3FB && cp <= 0x1F3FF) return true;  // emoji modifiers (skin tones)
  if (cp >= 0xE0020 && cp <= 0xE007F) return true;  // emoji tag sequences
  // Four indicators in a row see runs of 0, 1, 2 and 3, so the second and fourth join: two flags.
  if (is_regional_indicator(cp)) return regional_run % 2 == 1;
  return is_combining_mark(cp);
}

}  // namespace

bool is_combining_mark(char32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

bool GraphemeBreaker::starts_cluster(char32_t cp) {
  const bool starts =
      first_ || length_ >= kMaxClusterCodePoints || !extends(prev_, cp, regional_run_);
  length_ = starts ? 1 : length_ + 1;
  // Keeps counting across cluster starts, since the pairing needs the whole run's parity.
  regional_run_ = is_regional_indicator(cp) ? regional_run_ + 1 : 0;
  prev_ = cp;
  first_ = false;
  return starts;
}

std::vector<size_t> grapheme_stops(std::string_view utf8) {
  std::vector<size_t> stops{0};
  GraphemeBreaker breaker;
  for (size_t i = 0; i < utf8.size();) {
    const size_t start = i;
    // The breaker is called first because it must see every code point; offset 0 is already in the
    // list.
    if (breaker.starts_cluster(next_code_point(utf8, i)) && start > 0) stops.push_back(start);
  }
  if (!utf8.empty()) stops.push_back(utf8.size());
  return stops;
}

}  // namespace trellis
