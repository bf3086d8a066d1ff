/*
 * Holds a line's caret stops as shared pieces and answers for one stop by a binary search for its
 * piece, then a look inside it. Offsets in a piece count from the piece's start and x from its
 * left end, so lookups add the piece's place, and x is then multiplied by the line's scale. Stops
 * given whole become a single piece.
 */
#include "toolkit/text/caret_line.hpp"

#include <algorithm>

namespace trellis {

// Must run after ends and spans are filled: stops_outside passes over a whole piece on these two
// bounds alone. The first value seeds both, so a piece wholly right of 0 does not get 0 as its
// low.
void CaretPiece::finish() {
  low = high = 0;
  bool any = false;
  const auto take = [&](float v) {
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    any = true;
  };
  for (float e : ends) take(e);
  for (const auto& s : spans) {
    take(s.left);
    take(s.right);
  }
}

namespace {
// One empty list for lines without pieces, so that the methods can dereference pieces_ without a
// null test.
const std::shared_ptr<const std::vector<CaretLine::Placed>>& no_pieces() {
  static const auto none = std::make_shared<const std::vector<CaretLine::Placed>>();
  return none;
}
}  // namespace

CaretLine::CaretLine() : pieces_(no_pieces()) {}

CaretLine::CaretLine(const CaretStops& flat) {
  if (flat.offsets.empty() || flat.x.size() != flat.offsets.size()) {
    pieces_ = no_pieces();
    stops_ = 0;
    valid_ = 0;
    return;
  }
  auto piece = std::make_shared<CaretPiece>();
  // Each grapheme lies between two stops, so offsets 0, 1, 3 with x 0, 5, 9 make two graphemes:
  // starts 0, 1, ends 5, 9 and, when none are given, spans 0 to 5 and 5 to 9.
  const size_t n = flat.offsets.size() - 1;
  const bool own_spans = flat.spans.size() == n;
  piece->starts.reserve(n);
  piece->ends.reserve(n);
  piece->spans.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    piece->starts.push_back(uint32_t(flat.offsets[i] - flat.offsets[0]));
    piece->ends.push_back(flat.x[i + 1]);
    CaretStops::Span s = own_spans ? flat.spans[i] : CaretStops::Span{flat.x[i], flat.x[i + 1]};
    if (!own_spans && s.left > s.right) std::swap(s.left, s.right);
    piece->spans.push_back(s);
  }
  if (flat.rtl.size() == n) piece->rtl = flat.rtl;
  piece->finish();
  width_ = flat.x[0];
  for (float x : flat.x) width_ = std::max(width_, x);
  for (const auto& s : piece->spans) width_ = std::max(width_, s.right);
  // The piece lives as long as the list of it.
  struct Owned {
    std::vector<Placed> placed;
    std::shared_ptr<CaretPiece> piece;
  };
  auto owned = std::make_shared<Owned>();
  if (n > 0) owned->placed.push_back({piece.get(), flat.offsets[0], 0, 0, piece->low, piece->high});
  owned->piece = std::move(piece);
  // Placed holds a bare pointer to its piece, so the list handed out shares ownership of the whole
  // Owned, which keeps both alive.
  pieces_ = std::shared_ptr<const std::vector<Placed>>(owned, &owned->placed);
  stops_ = n + 1;
  length_ = flat.offsets.back();
  first_x_ = flat.x[0];
  rtl_paragraph_ = flat.rtl_paragraph;
  // Made elsewhere: to be checked against the text.
  valid_ = flat.offsets[0] == 0 ? -1 : 0;
}

CaretLine::CaretLine(std::shared_ptr<const std::vector<Placed>> pieces, size_t graphemes,
                     size_t length, float first_x, bool rtl_paragraph, float scale, float width,
                     bool valid)
    : pieces_(std::move(pieces)),
      length_(length),
      stops_(graphemes + 1),
      first_x_(first_x),
      scale_(scale),
      width_(width),
      rtl_paragraph_(rtl_paragraph),
      valid_(valid ? 1 : 0) {}

size_t CaretLine::piece_of(size_t grapheme) const {
  const auto& all = *pieces_;
  // Finds the first piece that begins past the grapheme and steps back one: with firsts 0, 4 and
  // 9, grapheme 5 is in piece 1. An empty list also gives 0, which callers must not index.
  auto it = std::upper_bound(all.begin(), all.end(), grapheme,
                             [](size_t g, const Placed& p) { return g < p.first; });
  return it == all.begin() ? 0 : size_t(it - all.begin()) - 1;
}

size_t CaretLine::piece_at(size_t offset) const {
  const auto& all = *pieces_;
  auto it = std::upper_bound(all.begin(), all.end(), offset,
                             [](size_t o, const Placed& p) { return o < p.start; });
  return it == all.begin() ? 0 : size_t(it - all.begin()) - 1;
}

size_t CaretLine::offset(size_t stop) const {
  if (stop + 1 >= stops_) return length_;
  const Placed& p = (*pieces_)[piece_of(stop)];
  return p.start + p.piece->starts[stop - p.first];
}

float CaretLine::x(size_t stop) const {
  if (stop == 0) return first_x_ * scale_;
  // A stop takes the end of the grapheme before it, so at a seam between pieces its x comes from
  // the earlier piece.
  const Placed& p = (*pieces_)[piece_of(stop - 1)];
  return (p.x + p.piece->ends[stop - 1 - p.first]) * scale_;
}

CaretStops::Span CaretLine::span(size_t grapheme) const {
  const Placed& p = (*pieces_)[piece_of(grapheme)];
  const auto& s = p.piece->spans[grapheme - p.first];
  return {(p.x + s.left) * scale_, (p.x + s.right) * scale_};
}

bool CaretLine::rtl(size_t grapheme) const {
  if (grapheme >= graphemes()) return false;
  const Placed& p = (*pieces_)[piece_of(grapheme)];
  const size_t g = grapheme - p.first;
  return g < p.piece->rtl.size() && p.piece->rtl[g];
}

size_t CaretLine::stop_from(size_t offset) const {
  if (pieces_->empty() || offset > length_) return stops_ ? stops_ - 1 : 0;
  for (size_t k = piece_at(offset); k < pieces_->size(); ++k) {
    const Placed& p = (*pieces_)[k];
    const auto& starts = p.piece->starts;
    const size_t local = offset > p.start ? offset - p.start : 0;
    auto it = std::lower_bound(starts.begin(), starts.end(), local);
    // An offset past the piece's last start has its stop in the next piece, where local becomes 0
    // and matches the first start.
    if (it != starts.end()) return p.first + size_t(it - starts.begin());
  }
  return stops_ - 1;
}

size_t CaretLine::stop_before(size_t offset) const {
  if (offset >= length_) return stops_ ? stops_ - 1 : 0;
  if (pieces_->empty()) return 0;
  const Placed& p = (*pieces_)[piece_at(offset)];
  if (offset < p.start) return 0;
  const auto& starts = p.piece->starts;
  // With starts 0, 1, 3, offset 2 within the piece gives 1, the last start not beyond it.
  auto it = std::upper_bound(starts.begin(), starts.end(), offset - p.start);
  return it == starts.begin() ? 0 : p.first + size_t(it - starts.begin()) - 1;
}

bool CaretLine::valid(std::string_view utf8) const {
  if (valid_ >= 0) return valid_ == 1 && length_ == utf8.size();
  if (length_ != utf8.size()) return false;
  size_t previous = 0;
  for (size_t i = 1; i < stops_; ++i) {
    const size_t at = offset(i);
    if (at <= previous) return false;
    // A byte of the form 10xxxxxx continues a UTF-8 sequence, so a stop there would split a
    // character. The stop at the text's end has no byte to read.
    if (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) return false;
    previous = at;
  }
  return true;
}

CaretStops CaretLine::flat() const {
  CaretStops out;
  out.offsets.reserve(stops_);
  out.x.reserve(stops_);
  out.offsets.push_back(0);
  out.x.push_back(first_x_ * scale_);
  for (const Placed& p : *pieces_) {
    const CaretPiece& piece = *p.piece;
    for (size_t g = 0; g < piece.starts.size(); ++g) {
      // The first stop was pushed before the loop; the final one has no grapheme starting at it
      // and is added after.
      if (p.first + g > 0) out.offsets.push_back(p.start + piece.starts[g]);
      out.x.push_back((p.x + piece.ends[g]) * scale_);
      out.spans.push_back(
          {(p.x + piece.spans[g].left) * scale_, (p.x + piece.spans[g].right) * scale_});
      out.rtl.push_back(g < piece.rtl.size() && piece.rtl[g]);
    }
  }
  if (stops_ > 1) out.offsets.push_back(length_);
  out.rtl_paragraph = rtl_paragraph_;
  return out;
}

size_t StopOffsets::index_of(size_t offset) const {
  if (line_) return line_->stop_before(offset);
  auto it = std::upper_bound(offsets_->begin(), offsets_->end(), offset);
  return it == offsets_->begin() ? 0 : size_t(it - offsets_->begin()) - 1;
}

}  // namespace trellis
