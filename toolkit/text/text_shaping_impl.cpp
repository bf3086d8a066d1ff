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
using text_detail::Piece;
using text_detail::Run;
using text_detail::ShapedGlyph;
using text_detail::ShapedLine;

namespace {

// Long lines are shaped in pieces, each cached on its own, so a change to the line
// shapes again only the piece it falls in. A piece ends after a space once it has
// kPieceMin bytes, or failing that at a cluster boundary once it has kPieceMax.
constexpr size_t kPieceMin = 64, kPieceMax = 512;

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

// Where the pieces after the first start (none for a line of up to kPieceMax bytes).
std::vector<uint32_t> piece_cuts(std::string_view text) {
  std::vector<uint32_t> cuts;
  size_t start = 0;
  while (text.size() - start > kPieceMax) {
    size_t cut = 0;
    for (size_t i = text.find(' ', start + kPieceMin); i < start + kPieceMax && i + 1 < text.size();
         i = text.find(' ', i + 1)) {
      size_t next = i + 1;
      if (starts_after(' ', next_code_point(text, next))) {
        cut = i + 1;
        break;
      }
    }
    if (!cut) {
      // At the first code point from kPieceMax on that starts a cluster; a cluster
      // ends after kMaxClusterCodePoints code points in any case.
      size_t p = start + kPieceMax - 4;
      while (p < text.size() && (uint8_t(text[p]) & 0xC0) == 0x80) ++p;
      char32_t prev = p < text.size() ? next_code_point(text, p) : 0;
      for (int n = 1; p < text.size(); ++n) {
        const size_t at = p;
        const char32_t cp = next_code_point(text, p);
        if (n >= kMaxClusterCodePoints || starts_after(prev, cp)) {
          cut = at;
          break;
        }
        prev = cp;
      }
      if (!cut) break;  // the rest is one cluster: the last piece
    }
    cuts.push_back(uint32_t(cut));
    start = cut;
  }
  return cuts;
}

}  // namespace

std::shared_ptr<const ShapedLine> TextSystem::Impl::shaped(std::string_view text,
                                                           TextWeight weight) {
  // The weight leads the key, so a text in both weights has two entries.
  std::string key(1, char(weight));
  key += text;
  {
    std::lock_guard lock(mutex);
    if (auto* hit = shapes.find(key)) return *hit;
  }
  // Shaping itself needs no lock: the HarfBuzz fonts are immutable.
  auto line = std::make_shared<const ShapedLine>(shape(text, weight));
  std::lock_guard lock(mutex);
  return shapes.insert(key, std::move(line));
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
ShapedLine TextSystem::Impl::shape_whole(std::string_view text, TextWeight weight) {
  ShapedLine line;
  line.length = text.size();
  const Decoded decoded = text_detail::decode(text);
  std::vector<char32_t> emoji;
  line.grapheme_starts = text_detail::grapheme_starts(decoded, emoji);
  const std::vector<Run> runs = text_detail::itemize(decoded, emoji, text.size(), line.rtl);
  line.glyphs =
      shape_runs(text, decoded, emoji, line.grapheme_starts, runs, weight, text.size() > kPieceMax);
  line.finish();
  return line;
}

// A long line with right-to-left text, from its pieces: their code points, graphemes
// and, where nothing reaches from one piece into another, bidirectional levels side
// by side; the line then itemised and shaped as a whole (its runs' parts cached).
ShapedLine TextSystem::Impl::shape_joined(std::string_view text, const std::vector<uint32_t>& cuts,
                                          const std::vector<std::shared_ptr<const Piece>>& parts,
                                          TextWeight weight) {
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i]->replaced) return shape_whole(text, weight);
  }
  ShapedLine line;
  line.length = text.size();
  Decoded decoded;
  std::vector<char32_t> emoji;
  size_t count = 0, starts = 0;
  for (const auto& p : parts) {
    count += p->decoded.codepoints.size();
    starts += p->grapheme_starts.size();
  }
  line.grapheme_starts.reserve(starts);
  decoded.codepoints.reserve(count);
  decoded.offsets.reserve(count);
  emoji.reserve(count);
  for (size_t i = 0; i < parts.size(); ++i) {
    const Piece& p = *parts[i];
    const uint32_t a = i == 0 ? 0 : cuts[i - 1];
    decoded.codepoints.insert(decoded.codepoints.end(), p.decoded.codepoints.begin(),
                              p.decoded.codepoints.end());
    for (uint32_t o : p.decoded.offsets) decoded.offsets.push_back(a + o);
    emoji.insert(emoji.end(), p.emoji.begin(), p.emoji.end());
    for (uint32_t s : p.grapheme_starts) line.grapheme_starts.push_back(a + s);
  }
  // The levels piece by piece where that gives the line's, else for the whole line.
  bool local = true;
  int paragraph = 0;  // the kind of the line's first strong character
  for (size_t i = 0; i < parts.size() && local; ++i) {
    const text_detail::BidiTraits& t = parts[i]->bidi;
    local = t.local && (i == 0 || t.starts_strong);
    if (!paragraph) paragraph = t.first_strong;
  }
  std::vector<FriBidiLevel> levels;
  if (local) {
    line.rtl = paragraph == 2;
    levels.reserve(count);
    for (size_t i = 0; i < parts.size(); ++i) {
      const int next = i + 1 < parts.size() ? parts[i + 1]->bidi.first_strong : 0;
      const auto& part = parts[i]->levels_for(line.rtl, next);
      levels.insert(levels.end(), part.begin(), part.end());
    }
    text_detail::finish_levels(decoded, line.rtl, levels);
  } else {
    levels = text_detail::bidi_levels(decoded, line.rtl);
  }
  const std::vector<Run> runs = text_detail::itemize(decoded, emoji, text.size(), levels);
  line.glyphs = shape_runs(text, decoded, emoji, line.grapheme_starts, runs, weight, true);
  line.finish();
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
  p->decoded = text_detail::decode(text);
  p->grapheme_starts = text_detail::grapheme_starts(p->decoded, p->emoji);
  p->rtl = text_detail::any_rtl(p->decoded);
  p->replaced = std::find(p->decoded.codepoints.begin(), p->decoded.codepoints.end(),
                          FriBidiChar(0xFFFD)) != p->decoded.codepoints.end();
  p->bidi = text_detail::bidi_traits(p->decoded);
  if (!p->rtl) {
    bool rtl = false;
    const auto runs = text_detail::itemize(p->decoded, p->emoji, text.size(), rtl);
    p->glyphs = shape_runs(text, p->decoded, p->emoji, p->grapheme_starts, runs, weight, false);
  }
  std::lock_guard lock(mutex);
  return pieces.insert(key, std::move(p));
}

// A line of no more than a piece, or one with anything right to left in it, is shaped
// whole: the bidirectional algorithm orders the line as a whole. A longer line
// without is the pieces' glyphs side by side, each piece shaped once for every line
// it is part of (the text of a growing entry, say).
ShapedLine TextSystem::Impl::shape(std::string_view text, TextWeight weight) {
  const std::vector<uint32_t> cuts = piece_cuts(text);
  if (cuts.empty()) return shape_whole(text, weight);
  std::vector<std::shared_ptr<const Piece>> parts;
  parts.reserve(cuts.size() + 1);
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const uint32_t a = i == 0 ? 0 : cuts[i - 1];
    const uint32_t b = i == cuts.size() ? uint32_t(text.size()) : cuts[i];
    parts.push_back(piece(text.substr(a, b - a), weight));
  }
  if (std::any_of(parts.begin(), parts.end(), [](const auto& p) { return p->rtl; }))
    return shape_joined(text, cuts, parts, weight);
  ShapedLine line;
  line.length = text.size();
  size_t glyph_count = 0, starts = 0;
  for (const auto& p : parts) {
    glyph_count += p->glyphs.size();
    starts += p->grapheme_starts.size();
  }
  line.glyphs.reserve(glyph_count);
  line.grapheme_starts.reserve(starts);
  for (size_t i = 0; i < parts.size(); ++i) {
    const uint32_t a = i == 0 ? 0 : cuts[i - 1];
    for (uint32_t s : parts[i]->grapheme_starts) line.grapheme_starts.push_back(a + s);
    for (ShapedGlyph g : parts[i]->glyphs) {
      g.cluster += a;
      line.glyphs.push_back(g);
    }
  }
  line.finish();
  return line;
}

CaretStops TextSystem::caret_stops(std::string_view utf8, float size, TextWeight weight) const {
  if (utf8.empty()) return {{0}, {0.f}, {}};
  auto line = impl_->shaped(utf8, weight);
  const auto& glyphs = line->glyphs;
  const auto& starts = line->grapheme_starts;
  // Where each grapheme shows, from the clusters in visual order: a cluster spans
  // the bytes up to the next cluster's first byte and the advances of its glyphs.
  // Graphemes starting inside one cluster (a ligature) share its width evenly, in
  // the cluster's direction; a grapheme of several clusters spans all of them.
  struct Extent {
    float left = 0, right = 0;
    bool rtl = false, seen = false;
  };
  std::vector<Extent> extents(starts.size());
  // Without right-to-left runs the clusters come in logical order: each one ends where
  // the next begins, and the graphemes are found walking along with them.
  // Otherwise two tables by byte offset stand in for searches: how many graphemes
  // start before it, and where the next cluster after it starts.
  const bool in_order = !line->any_rtl_glyph;
  const size_t length = line->length;
  std::vector<uint32_t> before, next_cluster;
  if (!in_order) {
    before.resize(length + 1);
    next_cluster.assign(length + 1, uint32_t(length));
    for (size_t b = 0, k = 0; b <= length; ++b) {
      while (k < starts.size() && starts[k] < b) ++k;
      before[b] = uint32_t(k);
    }
    std::vector<uint8_t> starts_cluster(length + 1, 0);
    for (const ShapedGlyph& g : glyphs) starts_cluster[std::min<size_t>(g.cluster, length)] = true;
    for (size_t b = length; b-- > 0;)
      next_cluster[b] = starts_cluster[b + 1] ? uint32_t(b + 1) : next_cluster[b + 1];
  }
  float x = 0;
  auto walked = starts.begin();
  for (size_t g = 0; g < glyphs.size();) {
    const size_t stop = cluster_end(glyphs, g);
    float advance = 0;
    for (size_t k = g; k < stop; ++k) advance += glyphs[k].advance;
    const uint32_t cluster = glyphs[g].cluster;
    const bool rtl = glyphs[g].rtl;
    std::vector<uint32_t>::const_iterator first, last;
    if (in_order) {
      const uint32_t end = stop < glyphs.size() ? glyphs[stop].cluster : uint32_t(line->length);
      while (walked != starts.end() && *walked < cluster) ++walked;
      first = last = walked;
      while (last != starts.end() && *last < end) ++last;
    } else {
      const size_t at = std::min<size_t>(cluster, length);
      first = starts.begin() + before[at];
      last = starts.begin() + before[next_cluster[at]];
    }
    if (first == last) {  // the cluster continues a grapheme that started before it
      first = std::prev(std::upper_bound(starts.begin(), starts.end(), cluster));
      last = std::next(first);
    }
    const float inside = static_cast<float>(last - first);
    for (auto it = first; it != last; ++it) {
      const float k = static_cast<float>(it - first);
      float a = x + advance * (k / inside), b = x + advance * ((k + 1) / inside);
      if (rtl) std::tie(a, b) = std::pair(x + advance - (b - x), x + advance - (a - x));
      Extent& e = extents[size_t(it - starts.begin())];
      if (e.seen) {
        e.left = std::min(e.left, a);
        e.right = std::max(e.right, b);
      } else {
        e = {a, b, rtl, true};
      }
    }
    x += advance;
    g = stop;
  }
  // A grapheme with no glyph of its own sits where the one before it ends.
  for (size_t i = 0; i < extents.size(); ++i) {
    if (extents[i].seen) continue;
    const float at = i == 0 ? (line->rtl ? x : 0)
                            : (extents[i - 1].rtl ? extents[i - 1].left : extents[i - 1].right);
    extents[i] = {at, at, i > 0 ? extents[i - 1].rtl : line->rtl, true};
  }
  // A caret stands at the end of the grapheme before it, in that grapheme's
  // direction, so a caret moves by logical graphemes and the one after a typed
  // character shows beside it; the first stands where the paragraph starts.
  CaretStops stops;
  const size_t n = starts.size();
  stops.offsets.assign(starts.begin(), starts.end());
  stops.offsets.push_back(utf8.size());
  stops.x.resize(n + 1);
  stops.spans.resize(n);
  stops.rtl.resize(n);
  stops.rtl_paragraph = line->rtl;
  stops.x[0] = (line->rtl ? x : 0) * size;
  for (size_t i = 0; i < n; ++i) {
    const Extent& e = extents[i];
    stops.x[i + 1] = (e.rtl ? e.left : e.right) * size;
    stops.spans[i] = {e.left * size, e.right * size};
    if (e.rtl) stops.rtl[i] = true;
  }
  return stops;
}

std::vector<PlacedGlyph> TextSystem::layout_line(std::string_view utf8, float pixel_size,
                                                 TextWeight weight, float left, float right) const {
  std::vector<PlacedGlyph> out;
  if (utf8.empty() || !(pixel_size > 0)) return out;
  auto line = impl_->shaped(utf8, weight);
  const auto& pens = line->pens;
  // What is drawn of a glyph lies within a few ems of its pen position.
  constexpr float kReach = 4;
  const float from = left / pixel_size - kReach, to = right / pixel_size + kReach;
  size_t first = 0;
  if (from > 0 && line->pens_grow) {
    first = size_t(std::lower_bound(pens.begin(), pens.end(), from) - pens.begin());
    first = first > 0 ? first - 1 : 0;
  }
  for (size_t i = first; i < line->glyphs.size(); ++i) {
    if (pens[i] < from) continue;
    if (pens[i] > to) {
      if (!line->pens_grow) continue;
      break;
    }
    const ShapedGlyph& g = line->glyphs[i];
    out.push_back(
        {g.font, g.glyph_id, (pens[i] + g.x_offset) * pixel_size, -g.y_offset * pixel_size});
  }
  return out;
}

}  // namespace trellis
