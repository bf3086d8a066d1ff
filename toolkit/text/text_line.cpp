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

// A short line, shaped whole and cached by its text; a long one is one of the few
// kept last (typing into an entry asks for the line it made a moment ago, to draw
// it), or made from the pieces of the one of those nearest in length.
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
      // The line to start from: the one nearest in length (an edit changes a few
      // bytes), the newest of those.
      const auto apart = [&](const std::string& t) {
        return t.size() > text.size() ? t.size() - text.size() : text.size() - t.size();
      };
      if (!near || apart(*r.text) < apart(*near_text)) {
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

// The caret stops' pieces and the width of a line laid out, from its parts or whole.
void finish_line(ShapedLine& line) {
  line.caret.clear();
  if (line.whole) {
    const PieceLayout& l = *line.whole;
    line.advance = l.advance;
    line.width = std::max(line.rtl ? line.advance : 0.f, l.caret.high);
    line.valid = l.starts_valid;
    line.caret.push_back({&l.caret, 0, 0, 0, l.caret.low, l.caret.high});
    return;
  }
  line.caret.reserve(line.parts.size());
  line.width = line.rtl ? line.advance : 0;
  line.valid = true;
  line.pens_inside = true;
  for (size_t i = 0; i < line.parts.size(); ++i) {
    const ShapedLine::Part& p = line.parts[i];
    const float x = p.x(line);
    line.width = std::max(line.width, x + p.high);
    line.valid = line.valid && p.starts_valid && (i == 0 || !p.head_inside);
    line.pens_inside = line.pens_inside && p.pen_low >= 0 && p.pen_high <= p.advance;
    line.caret.push_back({&p.layout->caret, p.start, p.first, x, p.low, p.high});
  }
}

std::shared_ptr<const ShapedLine> TextSystem::Impl::shape_alone(std::string_view text,
                                                                TextWeight weight) {
  auto line = std::make_shared<ShapedLine>();
  line->length = text.size();
  text_detail::WholeShaping whole = shape_whole(text, weight);
  line->rtl = whole.rtl;
  line->whole =
      text_detail::lay_out(std::move(whole.glyphs), whole.grapheme_starts, text, whole.rtl);
  finish_line(*line);
  return line;
}

// A long line from its pieces: those of `near` (the line shaped before, of the text
// `near_text`) where the two texts agree far enough around, the rest found in the
// piece cache or shaped. Each piece is laid out on its own: left to right where
// nothing in the line runs right to left; else with the levels it has in the line,
// where nothing reaches from one piece into another and no piece's text shows
// inside another's (at every cut one side is at the paragraph's level). What fails
// that is laid out whole. The pieces taken from `near` keep their layouts but where
// what they depend on changed.
std::shared_ptr<const ShapedLine> TextSystem::Impl::shape_line(std::string_view text,
                                                               TextWeight weight,
                                                               const ShapedLine* near,
                                                               std::string_view near_text) {
  using Part = ShapedLine::Part;
  constexpr size_t kBlock = ShapedLine::kBlock;
  auto line = std::make_shared<ShapedLine>();
  line->length = text.size();
  auto& parts = line->parts;
  if (near && near->parts.empty()) near = nullptr;
  // The parts taken from `near`: its first `prefix_parts`, and from its part `tail`
  // on as the line's from `tail_at` on (none when tail_at is parts' end).
  size_t prefix_parts = 0, tail = 0, tail_at = size_t(-1);
  // The pieces shaped for this line (or found in the cache), from part prefix_parts.
  std::vector<std::shared_ptr<const Piece>> fresh;
  size_t start = 0;
  size_t suffix = 0;
  if (near) {
    const size_t prefix = common_prefix(text, near_text);
    suffix = common_suffix(text, near_text);
    // The near line's pieces whose next cut is found from text both agree in.
    while (prefix_parts + 1 < near->parts.size() &&
           near->parts[prefix_parts].start + kCutReach <= prefix)
      ++prefix_parts;
    parts.assign(near->parts.begin(), near->parts.begin() + ptrdiff_t(prefix_parts));
    start = prefix_parts == 0 ? 0 : parts.back().start + parts.back().length;
  }
  for (;;) {
    // From where the rest of the text is the near line's rest, so are its pieces.
    if (near && text.size() - start <= suffix) {
      const size_t old_start = start + near_text.size() - text.size();
      auto it = std::lower_bound(near->parts.begin(), near->parts.end(), old_start,
                                 [](const Part& p, size_t at) { return p.start < at; });
      if (it != near->parts.end() && it->start == old_start) {
        tail = size_t(it - near->parts.begin());
        tail_at = parts.size();
        parts.insert(parts.end(), it, near->parts.end());
        break;
      }
    }
    const size_t cut = text_detail::next_cut(text, start);
    const size_t end = cut ? cut : text.size();
    fresh.push_back(piece(text.substr(start, end - start), weight));
    const Piece& p = *fresh.back();
    Part part;
    part.piece = &p;
    part.length = p.length;
    part.bidi = p.bidi;
    part.rtl = p.rtl;
    part.replaced = p.replaced;
    part.plain = false;  // to be laid out
    part.layout = nullptr;
    parts.push_back(part);
    if (!cut) break;
    start = cut;
  }
  const size_t n = parts.size();
  const size_t fresh_end = prefix_parts + fresh.size();
  // Where each part starts, in bytes and in graphemes, goes with the parts before it.
  // The layouts: left to right, or by the line's levels.
  bool any_rtl = false;
  for (const Part& p : parts) any_rtl = any_rtl || p.rtl;
  bool whole = false;
  if (!any_rtl) {
    for (Part& p : parts) {
      if (!p.plain || !p.layout) {
        p.plain = true;
        p.take(*p.piece->plain);
      }
    }
  } else {
    int paragraph = 0;  // the kind of the line's first strong character
    for (size_t i = 0; i < n && !paragraph; ++i) paragraph = parts[i].bidi.first_strong;
    line->rtl = paragraph == 2;
    for (size_t i = 0; i < n && !whole; ++i) {
      const Part& p = parts[i];
      whole = !(p.bidi.local && (i == 0 || p.bidi.starts_strong) && !(i + 1 < n && p.replaced));
    }
    size_t offset = 0;
    for (size_t i = 0; i < n && !whole; ++i) {
      Part& p = parts[i];
      const int next = i + 1 < n ? parts[i + 1].bidi.first_strong : 0;
      const bool last = i + 1 == n;
      if (p.plain || !p.layout || p.in_rtl != line->rtl || p.next != next || p.last != last) {
        p.take(
            *piece_layout(*p.piece, text.substr(offset, p.length), weight, line->rtl, next, last));
        p.plain = false;
        p.in_rtl = line->rtl;
        p.next = next;
        p.last = last;
      }
      offset += p.length;
    }
    const FriBidiLevel base = line->rtl ? 1 : 0;
    for (size_t i = 1; i < n && !whole; ++i) {
      // Levels above the paragraph's on both sides of a cut are reordered together.
      whole = parts[i - 1].last_level > base && parts[i].first_level > base;
    }
    whole = whole || (n > 1 && parts.back().all_trailing_blank);
  }
  for (size_t i = 1; i < n && !whole; ++i) whole = !parts[i].first_seen;
  uint32_t at = 0, first = 0;
  float before = 0;
  for (Part& p : parts) {
    p.start = at;
    p.first = first;
    p.before = before;
    at += p.length;
    first += p.graphemes;
    before += p.advance;
  }
  // The pieces held in blocks: those of the near line where a block holds the same.
  const size_t shift = tail_at - tail;  // how far the near line's tail moved, in parts
  const auto from_near = [&](size_t i) {
    return i < prefix_parts || (i >= fresh_end && shift == 0);
  };
  const auto owner = [&](size_t i) -> const std::shared_ptr<const Piece>& {
    if (i >= prefix_parts && i < fresh_end) return fresh[i - prefix_parts];
    const size_t k = i < prefix_parts ? i : i - tail_at + tail;
    return near->blocks[k / kBlock]->pieces[k % kBlock];
  };
  for (size_t b = 0; b * kBlock < n; ++b) {
    const size_t a = b * kBlock, e = std::min(n, a + kBlock);
    const bool same = near && b < near->blocks.size() && near->blocks[b]->pieces.size() == e - a &&
                      from_near(a) && from_near(e - 1) && (a >= fresh_end || e <= prefix_parts);
    if (same) {
      line->blocks.push_back(near->blocks[b]);
      continue;
    }
    auto block = std::make_shared<ShapedLine::Block>();
    block->pieces.reserve(e - a);
    for (size_t i = a; i < e; ++i) block->pieces.push_back(owner(i));
    line->blocks.push_back(std::move(block));
  }
  line->advance = before;
  if (whole) {
    const text_detail::WholeShaping w = shape_whole(text, weight);
    line->rtl = w.rtl;
    line->whole = text_detail::lay_out(w.glyphs, w.grapheme_starts, text, w.rtl);
  }
  finish_line(*line);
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
  const size_t graphemes = line->caret.back().first + line->caret.back().piece->starts.size();
  const float first_x = line->rtl ? line->advance : 0;
  return CaretLine(std::shared_ptr<const std::vector<CaretLine::Placed>>(line, &line->caret),
                   graphemes, line->length, first_x, line->rtl, size, line->width * size,
                   line->valid);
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
  const auto place = [&](const PieceLayout& layout, float x) {
    const auto& pens = layout.pens;
    size_t first = 0;
    if (from - x > 0 && layout.pens_grow) {
      first = size_t(std::lower_bound(pens.begin(), pens.end(), from - x) - pens.begin());
      first = first > 0 ? first - 1 : 0;
    }
    for (size_t i = first; i < layout.glyphs.size(); ++i) {
      const float pen = x + pens[i];
      if (pen < from) continue;
      if (pen > to) {
        if (!layout.pens_grow) continue;
        break;
      }
      const ShapedGlyph& g = layout.glyphs[i];
      out.push_back(
          {g.font, g.glyph_id, (pen + g.x_offset) * pixel_size, -g.y_offset * pixel_size});
    }
  };
  if (line->whole) {
    place(*line->whole, 0);
    return out;
  }
  // The parts left to right as they show; where no pen lies outside its part, from
  // the first that reaches `from`.
  const size_t n = line->parts.size();
  const auto shown = [&](size_t k) -> const ShapedLine::Part& {
    return line->parts[line->rtl ? n - 1 - k : k];
  };
  size_t k = 0;
  if (line->pens_inside) {
    size_t low = 0, high = n;
    while (low < high) {
      const size_t mid = (low + high) / 2;
      const auto& p = shown(mid);
      if (p.x(*line) + p.advance < from) low = mid + 1;
      else high = mid;
    }
    k = low;
  }
  for (; k < n; ++k) {
    const ShapedLine::Part& p = shown(k);
    const float x = p.x(*line);
    if (line->pens_inside && x > to) break;
    if (x + p.pen_high < from || x + p.pen_low > to) continue;
    place(*p.layout, x);
  }
  return out;
}

}  // namespace trellis
