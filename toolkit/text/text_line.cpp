// Lines from their pieces: a piece's layout and caret stops made once, shared by
// every line it is part of; a line made from the one shaped before it where their
// texts agree, so an edit costs the pieces it changes and a pass over the pieces'
// places, whatever the line holds.

#include <algorithm>
#include <cstring>
#include <tuple>

#include "toolkit/text/text_system.hpp"
#include "toolkit/text/text_system_impl.hpp"

namespace trellis {

using text_detail::cluster_end;
using text_detail::kCutReach;
using text_detail::kPieceMax;
using text_detail::Piece;
using text_detail::PieceLayout;
using text_detail::ShapedGlyph;
using text_detail::ShapedLine;

std::shared_ptr<PieceLayout> text_detail::lay_out(std::vector<ShapedGlyph> glyphs,
                                                  const std::vector<uint32_t>& starts,
                                                  std::string_view text, bool rtl_paragraph) {
  auto out = std::make_shared<PieceLayout>();
  PieceLayout& layout = *out;
  layout.glyphs = std::move(glyphs);
  const auto& gl = layout.glyphs;
  layout.pens.resize(gl.size());
  bool any_rtl_glyph = false;
  for (size_t i = 0; i < gl.size(); ++i) {
    const float pen = layout.advance;
    layout.pens[i] = pen;
    layout.pen_low = i == 0 ? pen : std::min(layout.pen_low, pen);
    layout.pen_high = i == 0 ? pen : std::max(layout.pen_high, pen);
    layout.advance += gl[i].advance;
    any_rtl_glyph = any_rtl_glyph || gl[i].rtl;
    layout.pens_grow = layout.pens_grow && gl[i].advance >= 0;
  }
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
  const bool in_order = !any_rtl_glyph;
  const size_t length = text.size();
  std::vector<uint32_t> before, next_cluster;
  if (!in_order) {
    before.resize(length + 1);
    next_cluster.assign(length + 1, uint32_t(length));
    for (size_t b = 0, k = 0; b <= length; ++b) {
      while (k < starts.size() && starts[k] < b) ++k;
      before[b] = uint32_t(k);
    }
    std::vector<uint8_t> starts_cluster(length + 1, 0);
    for (const ShapedGlyph& g : gl) starts_cluster[std::min<size_t>(g.cluster, length)] = true;
    for (size_t b = length; b-- > 0;)
      next_cluster[b] = starts_cluster[b + 1] ? uint32_t(b + 1) : next_cluster[b + 1];
  }
  float x = 0;
  auto walked = starts.begin();
  for (size_t g = 0; g < gl.size();) {
    const size_t stop = cluster_end(gl, g);
    float advance = 0;
    for (size_t k = g; k < stop; ++k) advance += gl[k].advance;
    const uint32_t cluster = gl[g].cluster;
    const bool rtl = gl[g].rtl;
    std::vector<uint32_t>::const_iterator first, last;
    if (in_order) {
      const uint32_t end = stop < gl.size() ? gl[stop].cluster : uint32_t(length);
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
  layout.first_seen = extents.empty() || extents[0].seen;
  // A grapheme with no glyph of its own sits where the one before it ends.
  for (size_t i = 0; i < extents.size(); ++i) {
    if (extents[i].seen) continue;
    const float at = i == 0 ? (rtl_paragraph ? x : 0)
                            : (extents[i - 1].rtl ? extents[i - 1].left : extents[i - 1].right);
    extents[i] = {at, at, i > 0 ? extents[i - 1].rtl : rtl_paragraph, true};
  }
  // A caret stands at the end of the grapheme before it, in that grapheme's
  // direction, so a caret moves by logical graphemes and the one after a typed
  // character shows beside it.
  CaretPiece& caret = layout.caret;
  const size_t n = starts.size();
  caret.starts = starts;
  caret.ends.resize(n);
  caret.spans.resize(n);
  bool any_rtl = false;
  for (const Extent& e : extents) any_rtl = any_rtl || e.rtl;
  if (any_rtl) caret.rtl.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const Extent& e = extents[i];
    caret.ends[i] = e.rtl ? e.left : e.right;
    caret.spans[i] = {e.left, e.right};
    if (e.rtl) caret.rtl[i] = true;
  }
  caret.finish();
  const auto inside_sequence = [&](size_t at) {
    return at < length && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  layout.head_inside = inside_sequence(0);
  for (size_t i = 1; i < n && layout.starts_valid; ++i)
    layout.starts_valid = starts[i] > starts[i - 1] && !inside_sequence(starts[i]);
  return out;
}

namespace {

// How many bytes two texts agree in from their starts, and from their ends.
size_t common_prefix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 1024;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) i += kBlock;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t common_suffix(std::string_view a, std::string_view b) {
  constexpr size_t kBlock = 1024;
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + a.size() - i - kBlock,
                                        b.data() + b.size() - i - kBlock, kBlock) == 0)
    i += kBlock;
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

}  // namespace

// A short line, shaped whole and cached by its text; a long one from the pieces of
// the line shaped before it, where that is one of the few kept (typing into an entry
// asks for the line it made a moment ago, to draw it).
std::shared_ptr<const ShapedLine> TextSystem::Impl::shaped(std::string_view text,
                                                           TextWeight weight) {
  if (text.size() <= kPieceMax) {
    // The weight leads the key, so a text in both weights has two entries.
    std::string key(1, char(weight));
    key += text;
    {
      std::lock_guard lock(mutex);
      if (auto* hit = shapes.find(key)) return *hit;
    }
    auto line = shape_alone(text, weight);
    std::lock_guard lock(mutex);
    return shapes.insert(key, std::move(line));
  }
  std::shared_ptr<const ShapedLine> near;
  std::shared_ptr<const std::string> near_text;
  {
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < recent.size(); ++i) {
      Recent& r = recent[i];
      if (!r.line || r.weight != weight) continue;
      if (*r.text == text) {
        std::rotate(recent.begin(), recent.begin() + ptrdiff_t(i),
                    recent.begin() + ptrdiff_t(i) + 1);
        return recent.front().line;
      }
      if (!near) {
        near = r.line;
        near_text = r.text;
      }
    }
  }
  auto line = shape_line(text, weight, near.get(), near_text ? *near_text : std::string_view());
  auto kept = std::make_shared<const std::string>(text);
  std::lock_guard lock(mutex);
  std::rotate(recent.begin(), recent.end() - 1, recent.end());
  recent.front() = {std::move(kept), weight, line};
  return line;
}

std::shared_ptr<const ShapedLine> TextSystem::Impl::shape_alone(std::string_view text,
                                                                TextWeight weight) {
  auto line = std::make_shared<ShapedLine>();
  line->length = text.size();
  text_detail::WholeShaping whole = shape_whole(text, weight);
  std::shared_ptr<const PieceLayout> layout =
      text_detail::lay_out(std::move(whole.glyphs), whole.grapheme_starts, text, whole.rtl);
  line->rtl = whole.rtl;
  line->advance = layout->advance;
  line->width = std::max(line->rtl ? line->advance : 0.f, layout->caret.high);
  line->valid = layout->starts_valid;
  line->whole = true;
  line->pieces.push_back({std::move(layout), 0, 0, 0});
  return line;
}

// A long line from its pieces: those of `near` (the line shaped before, of the text
// `near_text`) where the two texts agree far enough around, the rest found in the
// piece cache or shaped. Each piece is laid out on its own: left to right where
// nothing in the line runs right to left; else with the levels it has in the line,
// where nothing reaches from one piece into another and no piece's text shows
// inside another's (at every cut one side is at the paragraph's level). What fails
// that is laid out whole.
std::shared_ptr<const ShapedLine> TextSystem::Impl::shape_line(std::string_view text,
                                                               TextWeight weight,
                                                               const ShapedLine* near,
                                                               std::string_view near_text) {
  auto line = std::make_shared<ShapedLine>();
  line->length = text.size();
  auto& parts = line->parts;
  auto& cuts = line->cuts;
  size_t start = 0;
  size_t prefix = 0, suffix = 0;
  if (near && !near->parts.empty()) {
    prefix = common_prefix(text, near_text);
    suffix = common_suffix(text, near_text);
    // The near line's pieces whose next cut is found from text both agree in.
    for (size_t k = 0; k < near->cuts.size(); ++k) {
      const size_t a = k == 0 ? 0 : near->cuts[k - 1];
      if (a + kCutReach > prefix) break;
      parts.push_back(near->parts[k]);
      cuts.push_back(near->cuts[k]);
    }
    start = cuts.empty() ? 0 : cuts.back();
  } else {
    near = nullptr;
  }
  for (;;) {
    // From where the rest of the text is the near line's rest, so are its pieces.
    if (near && text.size() - start <= suffix) {
      const size_t old_start = start + near_text.size() - text.size();
      const auto& old = near->cuts;
      size_t j = old.size() + 1;
      if (old_start == 0) {
        j = 0;
      } else if (auto it = std::lower_bound(old.begin(), old.end(), uint32_t(old_start));
                 it != old.end() && *it == old_start) {
        j = size_t(it - old.begin()) + 1;
      }
      if (j <= old.size()) {
        for (size_t k = j; k < near->parts.size(); ++k) {
          parts.push_back(near->parts[k]);
          if (k < old.size()) cuts.push_back(uint32_t(old[k] + text.size() - near_text.size()));
        }
        break;
      }
    }
    const size_t cut = text_detail::next_cut(text, start);
    const size_t end = cut ? cut : text.size();
    parts.push_back(piece(text.substr(start, end - start), weight));
    if (!cut) break;
    cuts.push_back(uint32_t(cut));
    start = cut;
  }
  const size_t n = parts.size();
  const auto piece_start = [&](size_t i) -> size_t { return i == 0 ? 0 : cuts[i - 1]; };
  auto& placed = line->pieces;
  placed.resize(n);
  bool whole = false;
  if (std::none_of(parts.begin(), parts.end(), [](const auto& p) { return p->rtl; })) {
    for (size_t i = 0; i < n; ++i) placed[i].layout = parts[i]->plain;
  } else {
    bool local = true;
    int paragraph = 0;  // the kind of the line's first strong character
    for (size_t i = 0; i < n && local; ++i) {
      const text_detail::BidiTraits& t = parts[i]->bidi;
      local = t.local && (i == 0 || t.starts_strong) && !(i + 1 < n && parts[i]->replaced);
      if (!paragraph) paragraph = t.first_strong;
    }
    whole = !local;
    line->rtl = paragraph == 2;
    const FriBidiLevel base = line->rtl ? 1 : 0;
    for (size_t i = 0; i < n && !whole; ++i) {
      const int next = i + 1 < n ? parts[i + 1]->bidi.first_strong : 0;
      const auto& layout = piece_layout(*parts[i], text.substr(piece_start(i), parts[i]->length),
                                        weight, line->rtl, next, i + 1 == n);
      // Levels above the paragraph's on both sides of a cut are reordered together.
      if (i > 0 && placed[i - 1].layout->last_level > base && layout->first_level > base)
        whole = true;
      if (i > 0 && i + 1 == n && layout->all_trailing_blank) whole = true;
      placed[i].layout = layout;
    }
  }
  for (size_t i = 1; i < n && !whole; ++i) whole = !placed[i].layout->first_seen;
  if (whole) {
    auto alone = shape_alone(text, weight);
    auto made = std::make_shared<ShapedLine>(*alone);
    made->parts = std::move(line->parts);
    made->cuts = std::move(line->cuts);
    return made;
  }
  // Where each piece shows: side by side, right to left in a right-to-left paragraph.
  float advance = 0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = line->rtl ? n - 1 - k : k;
    placed[i].x = advance;
    advance += placed[i].layout->advance;
  }
  line->advance = advance;
  line->width = line->rtl ? advance : 0;
  uint32_t first = 0;
  for (size_t i = 0; i < n; ++i) {
    ShapedLine::Placed& p = placed[i];
    p.start = uint32_t(piece_start(i));
    p.first = first;
    first += uint32_t(p.layout->caret.starts.size());
    line->width = std::max(line->width, p.x + p.layout->caret.high);
    line->valid = line->valid && p.layout->starts_valid && (i == 0 || !p.layout->head_inside);
  }
  return line;
}

void TextSystem::clear_caches() {
  std::lock_guard lock(impl_->mutex);
  impl_->shapes.clear();
  impl_->pieces.clear();
  impl_->shaped_parts.clear();
  impl_->recent = {};
}

CaretLine TextSystem::caret_line(std::string_view utf8, float size, TextWeight weight) const {
  if (utf8.empty()) return CaretLine();
  auto line = impl_->shaped(utf8, weight);
  std::vector<CaretLine::Placed> placed;
  placed.reserve(line->pieces.size());
  for (const auto& p : line->pieces) placed.push_back({&p.layout->caret, p.start, p.first, p.x});
  const float first_x = line->rtl ? line->advance : 0;
  return CaretLine(std::move(placed), line, line->length, first_x, line->rtl, size,
                   line->width * size, line->valid);
}

CaretStops TextSystem::caret_stops(std::string_view utf8, float size, TextWeight weight) const {
  return caret_line(utf8, size, weight).flat();
}

std::vector<PlacedGlyph> TextSystem::layout_line(std::string_view utf8, float pixel_size,
                                                 TextWeight weight, float left, float right) const {
  std::vector<PlacedGlyph> out;
  if (utf8.empty() || !(pixel_size > 0)) return out;
  auto line = impl_->shaped(utf8, weight);
  // What is drawn of a glyph lies within a few ems of its pen position.
  constexpr float kReach = 4;
  const float from = left / pixel_size - kReach, to = right / pixel_size + kReach;
  const size_t n = line->pieces.size();
  for (size_t k = 0; k < n; ++k) {
    // Left to right as they show.
    const ShapedLine::Placed& p = line->pieces[line->rtl ? n - 1 - k : k];
    const PieceLayout& layout = *p.layout;
    if (p.x + layout.pen_high < from || p.x + layout.pen_low > to) continue;
    const auto& pens = layout.pens;
    size_t first = 0;
    if (from - p.x > 0 && layout.pens_grow) {
      first = size_t(std::lower_bound(pens.begin(), pens.end(), from - p.x) - pens.begin());
      first = first > 0 ? first - 1 : 0;
    }
    for (size_t i = first; i < layout.glyphs.size(); ++i) {
      const float pen = p.x + pens[i];
      if (pen < from) continue;
      if (pen > to) {
        if (!layout.pens_grow) continue;
        break;
      }
      const ShapedGlyph& g = layout.glyphs[i];
      out.push_back(
          {g.font, g.glyph_id, (pen + g.x_offset) * pixel_size, -g.y_offset * pixel_size});
    }
  }
  return out;
}

}  // namespace trellis
