#include <algorithm>
#include <cstring>
#include <iterator>
#include <tuple>

#include "toolkit/io/utf8.hpp"
#include "toolkit/text/grapheme.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/text/text_system_impl.hpp"

namespace trellis {

using text_detail::cluster_end;
using text_detail::ClusterEnds;
using text_detail::Decoded;
using text_detail::kFontCount;
using text_detail::kNoFont;
using text_detail::kPieceMax;
using text_detail::kPieceMin;
using text_detail::Piece;
using text_detail::Run;
using text_detail::ShapedGlyph;

namespace {

bool starts_with_mark(std::string_view text) {
  size_t at = 0;
  return !text.empty() && is_combining_mark(next_code_point(text, at));
}

// Whether a cluster starts at `cp` after `prev`, as far as those two tell.
bool starts_after(char32_t prev, char32_t cp) {
  GraphemeBreaker breaker;
  breaker.starts_cluster(prev);
  return breaker.starts_cluster(cp);
}

// Whether a piece of text without spaces may end between these two code points: about
// one boundary in 64, by what stands on either side only, so such cuts fall where
// the text says and come back to the same places a little after an edit.
bool content_cut(char32_t prev, char32_t cp) {
  uint32_t h = uint32_t(prev) * 0x9E3779B1u + uint32_t(cp) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return (h & 63) == 0;
}

}  // namespace

size_t text_detail::next_cut(std::string_view text, size_t start) {
  if (text.size() - start <= kPieceMax) return 0;
  // After the first space from kPieceMin on that a cluster starts after, looked for
  // up to kPieceMax only.
  const std::string_view window = text.substr(0, start + kPieceMax);
  for (size_t i = window.find(' ', start + kPieceMin); i < window.size() && i + 1 < text.size();
       i = window.find(' ', i + 1)) {
    size_t next = i + 1;
    if (starts_after(' ', next_code_point(text, next))) return i + 1;
  }
  // Else at the first cluster boundary from kPieceMin on that content_cut() picks.
  size_t q = start + kPieceMin;
  while (q < text.size() && (uint8_t(text[q]) & 0xC0) == 0x80) ++q;
  for (char32_t before = next_code_point(text, q); q < start + kPieceMax - 4;) {
    const size_t at = q;
    const char32_t cp = next_code_point(text, q);
    if (content_cut(before, cp) && starts_after(before, cp)) return at;
    before = cp;
  }
  // Failing that, at the first code point from kPieceMax on that starts a cluster; a
  // cluster ends after kMaxClusterCodePoints code points in any case.
  size_t p = start + kPieceMax - 4;
  while (p < text.size() && (uint8_t(text[p]) & 0xC0) == 0x80) ++p;
  char32_t prev = p < text.size() ? next_code_point(text, p) : 0;
  for (int n = 1; p < text.size(); ++n) {
    const size_t at = p;
    const char32_t cp = next_code_point(text, p);
    if (n >= kMaxClusterCodePoints || starts_after(prev, cp)) return at;
    prev = cp;
  }
  return 0;  // the rest is one cluster: the last piece
}

// Shapes `text[run.start, end)` with one font, the rest of the text as context.
// The glyphs come in visual order, left to right. What starts with a combining mark
// (a cluster cut off a pile of marks) is shaped on its own, so that its marks stand
// on a dotted circle of their own rather than over the glyph before them.
std::vector<ShapedGlyph> TextSystem::Impl::shape_run(std::string_view text, const Run& run,
                                                     uint32_t end, uint32_t font) const {
  hb_buffer_t* buffer = hb_buffer_create();
  uint32_t base = 0;  // where the text handed to the shaper starts
  if (starts_with_mark(text.substr(run.start))) {
    base = run.start;
    hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_BOT);
  }
  hb_buffer_add_utf8(buffer, text.data() + base, static_cast<int>(text.size() - base),
                     run.start - base, static_cast<int>(end - run.start));
  const bool rtl = run.level % 2;
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (run.script != HB_SCRIPT_INVALID) hb_buffer_set_script(buffer, run.script);
  hb_buffer_guess_segment_properties(buffer);  // the rest: language
  hb_shape(this->font(font).hb, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  const float em = this->font(font).em;
  std::vector<ShapedGlyph> out(count);
  for (unsigned i = 0; i < count; ++i) {
    out[i] = {font,
              info[i].codepoint,
              info[i].cluster + base,
              static_cast<float>(pos[i].x_advance) * em,
              static_cast<float>(pos[i].x_offset) * em,
              static_cast<float>(pos[i].y_offset) * em,
              rtl};
  }
  hb_buffer_destroy(buffer);
  return out;
}

// Shapes a run with the first font of `chain`, then reshapes every stretch of
// clusters that has a glyph that font lacks with the rest of the chain, and after
// the last with the installed font for the stretch's characters. A cluster moves
// as a whole, so combining marks stay with their base character. What no font has
// stays the last embedded font's missing-glyph box; an installed font at the end of
// the chain ends it (what it lacks shows as its own box). An installed colour font
// may lead a chain of emoji, the embedded fonts behind it.
std::vector<ShapedGlyph> TextSystem::Impl::shape_with_fallback(std::string_view text,
                                                               const Decoded& decoded,
                                                               const Run& run, uint32_t start,
                                                               uint32_t end,
                                                               std::span<const uint32_t> chain) {
  Run part = run;
  part.start = start;
  std::vector<ShapedGlyph> shaped_run = shape_run(text, part, end, chain.front());
  const auto missing_in = [&](size_t from, size_t to) {
    return std::any_of(shaped_run.begin() + ptrdiff_t(from), shaped_run.begin() + ptrdiff_t(to),
                       [](const ShapedGlyph& g) { return g.glyph_id == 0; });
  };
  if ((chain.front() >= kFontCount && chain.size() == 1) || !missing_in(0, shaped_run.size()))
    return shaped_run;
  // The font a stretch goes to: the chain's next, or the installed font for the
  // character a cluster starts with.
  const bool last = chain.size() == 1;
  const auto next_font = [&](size_t glyph) {
    if (!last) return chain[1];
    const uint32_t at = shaped_run[glyph].cluster;
    const auto it = std::lower_bound(decoded.offsets.begin(), decoded.offsets.end(), at);
    if (it == decoded.offsets.end() || *it != at) return kNoFont;
    return fallback_for(decoded.codepoints[size_t(it - decoded.offsets.begin())]);
  };
  const ClusterEnds ends(shaped_run, end);
  std::vector<ShapedGlyph> out;
  out.reserve(shaped_run.size());
  for (size_t i = 0; i < shaped_run.size();) {
    size_t stop = cluster_end(shaped_run, i);
    if (!missing_in(i, stop)) {
      out.insert(out.end(), shaped_run.begin() + ptrdiff_t(i),
                 shaped_run.begin() + ptrdiff_t(stop));
      i = stop;
      continue;
    }
    // Extend over the following clusters that lack glyphs too and go to the same
    // font. Clusters run up in a left-to-right run and down in a right-to-left
    // one; the stretch's bytes are from its lowest cluster to the end of its
    // highest.
    const uint32_t font = next_font(i);
    for (;;) {
      const size_t next = cluster_end(shaped_run, stop);
      if (next == stop || !missing_in(stop, next) || next_font(stop) != font) break;
      stop = next;
    }
    if (font == kNoFont) {
      out.insert(out.end(), shaped_run.begin() + ptrdiff_t(i),
                 shaped_run.begin() + ptrdiff_t(stop));
      i = stop;
      continue;
    }
    uint32_t low = shaped_run[i].cluster, high = shaped_run[i].cluster;
    for (size_t k = i; k < stop; ++k) {
      low = std::min(low, shaped_run[k].cluster);
      high = std::max(high, shaped_run[k].cluster);
    }
    const uint32_t rest[] = {font};
    const std::vector<ShapedGlyph> fallback = shape_with_fallback(
        text, decoded, run, low, ends.end_of(high), last ? std::span(rest) : chain.subspan(1));
    out.insert(out.end(), fallback.begin(), fallback.end());
    i = stop;
  }
  return out;
}

// The installed colour font for a run of emoji: the one for the first of its
// clusters that one has (`emoji` as grapheme_starts gives it), or kNoFont.
uint32_t TextSystem::Impl::colour_font_for(const Decoded& decoded,
                                           const std::vector<char32_t>& emoji, const Run& run) {
  const auto& offsets = decoded.offsets;
  const size_t first =
      size_t(std::lower_bound(offsets.begin(), offsets.end(), run.start) - offsets.begin());
  char32_t tried = 0;
  for (size_t i = first; i < offsets.size() && offsets[i] < run.end; ++i) {
    if (emoji[i] == 0 || emoji[i] == tried) continue;
    tried = emoji[i];
    if (const uint32_t font = fallback_for(tried, true); font != kNoFont) return font;
  }
  return kNoFont;
}

// Shapes the runs of a text (in logical order) with the sans font of the weight, the
// fallback font and the installed fonts behind it, and returns their glyphs side by
// side in visual order. Runs of emoji go to an installed colour font first, where
// there is one that has them. A long run is shaped in parts of up to kPieceMax bytes
// cut at its grapheme starts (the rest of the text still the context), so no one
// shaping grows with the text, a pile of combining marks neither.
std::vector<ShapedGlyph> TextSystem::Impl::shape_runs(std::string_view text, const Decoded& decoded,
                                                      const std::vector<char32_t>& emoji,
                                                      const std::vector<uint32_t>& starts,
                                                      const std::vector<Run>& runs,
                                                      TextWeight weight, bool cache_parts) {
  std::vector<ShapedGlyph> out;
  const uint32_t sans = weight == TextWeight::Heading ? kHeadingFont : kSansFont;
  const uint32_t text_chain[] = {sans, kFallbackFont};
  std::vector<std::pair<uint32_t, uint32_t>> parts;
  for (size_t r : text_detail::visual_order(runs)) {
    const Run& run = runs[r];
    const uint32_t colour = run.emoji ? colour_font_for(decoded, emoji, run) : kNoFont;
    const uint32_t emoji_chain[] = {colour, sans, kFallbackFont};
    const std::span<const uint32_t> chain =
        colour != kNoFont ? std::span<const uint32_t>(emoji_chain) : text_chain;
    parts.clear();
    // last: the latest grapheme start passed; spaced: the latest one after a space,
    // where a part is best cut (nothing joins across a space).
    uint32_t from = run.start, last = run.start, spaced = run.start;
    for (auto it = std::upper_bound(starts.begin(), starts.end(), run.start);
         it != starts.end() && *it < run.end; ++it) {
      if (*it - from > kPieceMax && last > from) {
        const uint32_t cut = spaced > from ? spaced : last;
        parts.emplace_back(from, cut);
        from = cut;
      }
      last = *it;
      if (text[*it - 1] == ' ') spaced = *it;
      // A cluster cut off a pile of marks is shaped as the start of a text.
      if (starts_with_mark(text.substr(*it)) && *it > from) {
        parts.emplace_back(from, *it);
        from = *it;
      }
    }
    parts.emplace_back(from, run.end);
    if (run.level % 2) std::reverse(parts.begin(), parts.end());
    for (const auto& [a, b] : parts) {
      if (!cache_parts) {
        const std::vector<ShapedGlyph> shaped_part =
            shape_with_fallback(text, decoded, run, a, b, chain);
        out.insert(out.end(), shaped_part.begin(), shaped_part.end());
        continue;
      }
      // Shaped on its own (no context beyond its bytes) and cached by what it is: the
      // fonts it goes to, its direction and script, its bytes.
      std::string key(13, '\0');
      const uint32_t head[] = {chain.front(), uint32_t(chain.size()), uint32_t(run.script)};
      std::memcpy(key.data(), head, sizeof head);
      key[12] = char(run.level % 2);
      key += text.substr(a, b - a);
      std::shared_ptr<const std::vector<ShapedGlyph>> shaped_part;
      {
        std::lock_guard lock(mutex);
        if (auto* hit = shaped_parts.find(key)) shaped_part = *hit;
      }
      if (!shaped_part) {
        const std::string_view part = text.substr(a, b - a);
        const Decoded decoded_part = text_detail::decode(part);
        Run alone = run;
        alone.start = 0;
        alone.end = b - a;
        auto made = std::make_shared<const std::vector<ShapedGlyph>>(
            shape_with_fallback(part, decoded_part, alone, 0, b - a, chain));
        std::lock_guard lock(mutex);
        shaped_part = shaped_parts.insert(key, std::move(made));
      }
      for (ShapedGlyph g : *shaped_part) {
        g.cluster += a;
        out.push_back(g);
      }
    }
  }
  return out;
}

// A whole line shaped in one go: bidirectional runs, each shaped in its direction.
text_detail::WholeShaping TextSystem::Impl::shape_whole(std::string_view text, TextWeight weight) {
  text_detail::WholeShaping line;
  const Decoded decoded = text_detail::decode(text);
  std::vector<char32_t> emoji;
  line.grapheme_starts = text_detail::grapheme_starts(decoded, emoji);
  const std::vector<Run> runs = text_detail::itemize(decoded, emoji, text.size(), line.rtl);
  line.glyphs =
      shape_runs(text, decoded, emoji, line.grapheme_starts, runs, weight, text.size() > kPieceMax);
  return line;
}

std::shared_ptr<const Piece> TextSystem::Impl::piece(std::string_view text, TextWeight weight) {
  std::string key(1, char(weight));
  key += text;
  {
    std::lock_guard lock(mutex);
    if (auto* hit = pieces.find(key)) return *hit;
  }
  auto p = std::make_shared<Piece>();
  p->length = uint32_t(text.size());
  p->decoded = text_detail::decode(text);
  p->grapheme_starts = text_detail::grapheme_starts(p->decoded, p->emoji);
  p->rtl = text_detail::any_rtl(p->decoded);
  p->replaced = std::find(p->decoded.codepoints.begin(), p->decoded.codepoints.end(),
                          FriBidiChar(0xFFFD)) != p->decoded.codepoints.end();
  p->bidi = text_detail::bidi_traits(p->decoded);
  if (!p->rtl) {
    bool rtl = false;
    const auto runs = text_detail::itemize(p->decoded, p->emoji, text.size(), rtl);
    p->plain = text_detail::lay_out(
        shape_runs(text, p->decoded, p->emoji, p->grapheme_starts, runs, weight, false),
        p->grapheme_starts, text, false);
  }
  std::lock_guard lock(mutex);
  return pieces.insert(key, std::move(p));
}

// A piece of a line with right-to-left text, with the levels it has there: itemised
// and shaped on its own (no context beyond its bytes), made once for each place.
const std::shared_ptr<const text_detail::PieceLayout>& TextSystem::Impl::piece_layout(
    const Piece& p, std::string_view text, TextWeight weight, bool rtl_paragraph, int next,
    bool last) {
  std::call_once(p.laid_out[rtl_paragraph][next][last], [&] {
    std::vector<FriBidiLevel> levels = text_detail::local_levels(p.decoded, rtl_paragraph, next);
    bool all_blank = false;
    if (last) {
      text_detail::finish_levels(p.decoded, rtl_paragraph, levels);
      // Whether the white space the line ends with takes all of the piece.
      std::vector<FriBidiLevel> probe(levels.size(), 7);
      text_detail::finish_levels(p.decoded, rtl_paragraph, probe);
      all_blank = !probe.empty() && probe.front() != 7;
    }
    const auto runs = text_detail::itemize(p.decoded, p.emoji, text.size(), levels);
    auto layout = text_detail::lay_out(
        shape_runs(text, p.decoded, p.emoji, p.grapheme_starts, runs, weight, false),
        p.grapheme_starts, text, rtl_paragraph);
    if (!levels.empty()) {
      layout->first_level = levels.front();
      layout->last_level = levels.back();
    }
    layout->all_trailing_blank = all_blank;
    p.layouts[rtl_paragraph][next][last] = std::move(layout);
  });
  return p.layouts[rtl_paragraph][next][last];
}

}  // namespace trellis
