#include <algorithm>

#include "toolkit/text/emoji.hpp"
#include "toolkit/text/grapheme.hpp"
#include "toolkit/text/text_shaping.hpp"

namespace trellis::text_detail {

Decoded decode(hb_buffer_t* buffer) {
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  Decoded d;
  d.codepoints.resize(count);
  d.offsets.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    d.codepoints[i] = info[i].codepoint;
    d.offsets[i] = info[i].cluster;
  }
  return d;
}

Decoded decode(std::string_view text) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                     static_cast<int>(text.size()));
  Decoded d = decode(buffer);
  hb_buffer_destroy(buffer);
  return d;
}

std::vector<uint32_t> grapheme_starts(const Decoded& d, std::vector<char32_t>& emoji) {
  std::vector<uint32_t> starts;
  const size_t n = d.codepoints.size();
  emoji.assign(n, 0);
  GraphemeBreaker breaker;
  size_t cluster = 0;  // index of the first code point of the cluster being read
  std::vector<char32_t> cps;
  const auto close = [&](size_t end) {
    if (end == cluster) return;
    cps.assign(d.codepoints.begin() + ptrdiff_t(cluster), d.codepoints.begin() + ptrdiff_t(end));
    if (shows_as_emoji(cps))
      std::fill_n(emoji.begin() + ptrdiff_t(cluster), end - cluster, emoji_font_key(cps));
  };
  for (size_t i = 0; i < n; ++i) {
    if (!breaker.starts_cluster(d.codepoints[i])) continue;
    starts.push_back(d.offsets[i]);
    close(i);
    cluster = i;
  }
  close(n);
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  return starts;
}

bool any_rtl(const Decoded& d) {
  return std::any_of(d.codepoints.begin(), d.codepoints.end(),
                     [](FriBidiChar c) { return FRIBIDI_IS_RTL(fribidi_get_bidi_type(c)); });
}

namespace {

bool weak_script(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

}  // namespace

std::vector<FriBidiLevel> bidi_levels(const Decoded& d, bool& rtl) {
  const size_t n = d.codepoints.size();
  std::vector<FriBidiLevel> levels(n, 0);
  rtl = false;
  if (!any_rtl(d)) return levels;
  const auto len = static_cast<FriBidiStrIndex>(n);
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  fribidi_get_bidi_types(d.codepoints.data(), len, types.data());
  fribidi_get_bracket_types(d.codepoints.data(), len, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base,
                                          levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), 0);  // out of memory: left to right
    return levels;
  }
  rtl = FRIBIDI_IS_RTL(base);
  finish_levels(d, rtl, levels);
  return levels;
}

// White space and isolate marks at the end of the line take the paragraph's level,
// so trailing spaces stay at the end the paragraph runs to (rule L1).
void finish_levels(const Decoded& d, bool rtl, std::vector<FriBidiLevel>& levels) {
  for (size_t i = levels.size(); i-- > 0;) {
    const FriBidiCharType type = fribidi_get_bidi_type(d.codepoints[i]);
    if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(type) && !FRIBIDI_IS_ISOLATE(type)) break;
    levels[i] = rtl ? 1 : 0;
  }
}

int strong_kind(FriBidiChar c) {
  const FriBidiCharType type = fribidi_get_bidi_type(c);
  if (type == FRIBIDI_TYPE_LTR) return 1;
  return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL ? 2 : 0;
}

BidiTraits bidi_traits(const Decoded& d) {
  BidiTraits traits;
  traits.starts_strong = !d.codepoints.empty() && strong_kind(d.codepoints.front()) != 0;
  for (const FriBidiChar c : d.codepoints) {
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    if (FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type) || type == FRIBIDI_TYPE_BS ||
        type == FRIBIDI_TYPE_SS || fribidi_get_bracket(c) != FRIBIDI_NO_BRACKET)
      traits.local = false;
    if (!traits.first_strong) traits.first_strong = strong_kind(c);
  }
  return traits;
}

std::vector<FriBidiLevel> local_levels(const Decoded& d, bool rtl, int next) {
  const size_t n = d.codepoints.size();
  // The strong character after the stretch closes it as it does in the line.
  std::vector<FriBidiChar> chars(d.codepoints.begin(), d.codepoints.end());
  if (next) chars.push_back(next == 1 ? U'a' : U'\u05D0');
  const auto len = static_cast<FriBidiStrIndex>(chars.size());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size(), FRIBIDI_NO_BRACKET);
  std::vector<FriBidiLevel> levels(chars.size(), 0);
  fribidi_get_bidi_types(chars.data(), len, types.data());
  FriBidiParType base = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base,
                                          levels.data()) == 0)
    std::fill(levels.begin(), levels.end(), 0);
  levels.resize(n);
  return levels;
}

// Cuts the line into runs of one embedding level and one script, in logical order,
// the clusters shown as emoji (`emoji` from grapheme_starts) in runs of their own.
// Characters of no particular script (spaces, digits, punctuation, marks) join the
// script before them, or the one after them at the start of a level's stretch.
std::vector<Run> itemize(const Decoded& d, const std::vector<char32_t>& emoji, size_t length,
                         bool& rtl) {
  return itemize(d, emoji, length, bidi_levels(d, rtl));
}

std::vector<Run> itemize(const Decoded& d, const std::vector<char32_t>& emoji, size_t length,
                         const std::vector<FriBidiLevel>& levels) {
  const size_t n = d.codepoints.size();
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(n);
  for (size_t i = 0; i < n;) {
    size_t end = i;
    while (end < n && levels[end] == levels[i]) ++end;
    hb_script_t current = HB_SCRIPT_INVALID;
    for (size_t k = i; k < end; ++k) {
      const hb_script_t s = hb_unicode_script(unicode, d.codepoints[k]);
      if (!weak_script(s)) current = s;
      scripts[k] = current;
    }
    for (size_t k = end; k-- > i;) {  // the leading weak ones take the first real script
      if (scripts[k] != HB_SCRIPT_INVALID) current = scripts[k];
      else scripts[k] = current;
    }
    i = end;
  }
  std::vector<Run> runs;
  for (size_t i = 0; i < n; ++i) {
    if (runs.empty() || levels[i] != runs.back().level || scripts[i] != runs.back().script ||
        (emoji[i] != 0) != runs.back().emoji) {
      if (!runs.empty()) runs.back().end = d.offsets[i];
      runs.push_back({d.offsets[i], 0, levels[i], scripts[i], emoji[i] != 0});
    }
  }
  if (!runs.empty()) runs.back().end = static_cast<uint32_t>(length);
  return runs;
}

// The runs' visual order, left to right: from the highest level down to the lowest

std::vector<size_t> visual_order(const std::vector<Run>& runs) {
  std::vector<size_t> order(runs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  int highest = 0, lowest_odd = FRIBIDI_BIDI_MAX_EXPLICIT_LEVEL + 2;
  for (const Run& r : runs) {
    highest = std::max<int>(highest, r.level);
    if (r.level % 2) lowest_odd = std::min<int>(lowest_odd, r.level);
  }
  for (int level = highest; level >= lowest_odd; --level) {
    for (size_t i = 0; i < order.size();) {
      if (runs[order[i]].level < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < order.size() && runs[order[end]].level >= level) ++end;
      std::reverse(order.begin() + ptrdiff_t(i), order.begin() + ptrdiff_t(end));
      i = end;
    }
  }
  return order;
}

}  // namespace trellis::text_detail
