#pragma once
// The caret stops of a shaped line: where the caret can stand, where each grapheme
// shows and which way it runs. A long line is held as its pieces side by side, each
// piece's stops shared with every line it is part of, so an edit builds the stops of
// the pieces it changes only, and a question about one stop costs a search over the
// pieces instead of a pass over the whole line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace trellis {

// Caret stops of one shaped line: a stop at every grapheme-cluster boundary, in
// logical order. offsets[i] is a byte offset into the text (offsets.front() == 0,
// offsets.back() == text.size()); x[i] is the caret's position in units from the
// line's left end. Right-to-left text is shown reordered, so x need not grow with
// the offset: a caret stands at the end of the grapheme before it in that
// grapheme's direction (the first at the paragraph's start), and spans[i] is where
// the grapheme from offsets[i] to offsets[i + 1] shows. Without spans (a measure
// that lays text out left to right only) grapheme i spans x[i] to x[i + 1].
// rtl[i] tells whether grapheme i runs right to left (none do when rtl is empty),
// rtl_paragraph whether the line does: its first strong character decides, and a
// line without one runs left to right.
struct CaretStops {
  struct Span {
    float left = 0, right = 0;
    friend bool operator==(const Span&, const Span&) = default;
  };
  std::vector<size_t> offsets;
  std::vector<float> x;
  std::vector<Span> spans;
  std::vector<bool> rtl;
  bool rtl_paragraph = false;
};

// The stops of one piece of a line, from the piece's first byte and its left end as
// it shows, in the unit of whoever made it (the line scales them).
struct CaretPiece {
  std::vector<uint32_t> starts;         // where its graphemes start; the first is 0
  std::vector<float> ends;              // the caret's x after each grapheme
  std::vector<CaretStops::Span> spans;  // where each grapheme shows
  std::vector<bool> rtl;                // whether each runs right to left; empty: none
  float low = 0, high = 0;              // the least and the greatest of ends and spans

  // Sets low and high.
  void finish();
};

// The caret stops of a line (as CaretStops tells them), held as pieces side by side.
// Cheap to copy: the pieces are shared.
class CaretLine {
 public:
  struct Placed {
    const CaretPiece* piece = nullptr;
    size_t start = 0;         // the byte offset of the piece's first grapheme in the line
    size_t first = 0;         // the index of its first grapheme in the line
    float x = 0;              // where its left end shows, in the pieces' unit
    float low = 0, high = 0;  // the piece's, at hand
  };

  // Of an empty text: one stop, at 0.
  CaretLine();
  // Of stops given whole (as one piece). Stops without as many x as offsets make a
  // line of no stops, which valid() rejects.
  explicit CaretLine(const CaretStops& flat);
  // Of pieces in logical order, whose `graphemes` follow each other, kept alive with
  // them, each piece's unit `scale` units; the first stop at `first_x` (pieces'
  // unit), the greatest x of a stop or span `width` (units). `valid`: whether the
  // stops are known to be those of a text of `length` bytes (see valid()).
  CaretLine(std::shared_ptr<const std::vector<Placed>> pieces, size_t graphemes, size_t length,
            float first_x, bool rtl_paragraph, float scale, float width, bool valid);

  // Stops (graphemes + 1); 0 for a line made of unusable stops.
  size_t size() const { return stops_; }
  size_t graphemes() const { return stops_ ? stops_ - 1 : 0; }
  size_t offset(size_t stop) const;
  float x(size_t stop) const;
  CaretStops::Span span(size_t grapheme) const;
  bool rtl(size_t grapheme) const;
  bool rtl_paragraph() const { return rtl_paragraph_; }
  // The greatest x of a stop or a grapheme's span.
  float width() const { return width_; }
  // The first stop at or after `offset` (the last stop when there is none).
  size_t stop_from(size_t offset) const;
  // The last stop at or before `offset` (0 when there is none).
  size_t stop_before(size_t offset) const;
  // Whether these can serve as the caret stops of `utf8`: from 0 to its size,
  // strictly increasing, never inside a UTF-8 sequence.
  bool valid(std::string_view utf8) const;

  // Calls f(stop), in ascending order, for every stop whose x or whose grapheme's
  // span (grapheme i for stop i) reaches below `low` or above `high`, and maybe for
  // some others near them; pieces wholly between the two are passed over.
  template <class F>
  void stops_outside(float low, float high, F&& f) const;
  // Calls f(grapheme, span, rtl) for the graphemes from `from` up to `to`, in order.
  template <class F>
  void each_grapheme(size_t from, size_t to, F&& f) const;

  // The stops as one whole.
  CaretStops flat() const;

 private:
  size_t piece_of(size_t grapheme) const;
  size_t piece_at(size_t offset) const;

  std::shared_ptr<const std::vector<Placed>> pieces_;
  size_t length_ = 0, stops_ = 1;
  float first_x_ = 0, scale_ = 1, width_ = 0;
  bool rtl_paragraph_ = false;
  int valid_ = 1;  // 1 known valid, 0 known not, -1 to be checked
};

// The byte offsets of caret stops, from a line or given whole.
class StopOffsets {
 public:
  StopOffsets(const std::vector<size_t>& offsets) : offsets_(&offsets) {}  // NOLINT
  StopOffsets(const CaretLine& line) : line_(&line) {}                     // NOLINT
  size_t size() const { return offsets_ ? offsets_->size() : line_->size(); }
  size_t operator[](size_t i) const { return offsets_ ? (*offsets_)[i] : line_->offset(i); }
  // The index of the last stop at or before `offset` (0 when there is none).
  size_t index_of(size_t offset) const;

 private:
  const std::vector<size_t>* offsets_ = nullptr;
  const CaretLine* line_ = nullptr;
};

template <class F>
void CaretLine::stops_outside(float low, float high, F&& f) const {
  if (stops_ == 0) return;
  f(size_t(0));
  size_t last = 0;  // the last stop called for
  const auto call = [&](size_t stop) {
    if (stop > last && stop < stops_) {
      f(stop);
      last = stop;
    }
  };
  for (const Placed& p : *pieces_) {
    const float a = (p.x + p.low) * scale_, b = (p.x + p.high) * scale_;
    if (a >= low && b <= high) continue;
    // Grapheme g's span belongs to stop g, its end to stop g + 1.
    for (size_t g = 0; g < p.piece->starts.size(); ++g) {
      const auto& s = p.piece->spans[g];
      const float left = (p.x + s.left) * scale_, right = (p.x + s.right) * scale_;
      const float end = (p.x + p.piece->ends[g]) * scale_;
      if (left < low || right > high || left > high || right < low) call(p.first + g);
      if (end < low || end > high) call(p.first + g + 1);
    }
  }
}

template <class F>
void CaretLine::each_grapheme(size_t from, size_t to, F&& f) const {
  to = std::min(to, graphemes());
  if (from >= to) return;
  for (size_t k = piece_of(from); k < pieces_->size(); ++k) {
    const Placed& p = (*pieces_)[k];
    const CaretPiece& piece = *p.piece;
    const size_t n = piece.starts.size();
    for (size_t g = from > p.first ? from - p.first : 0; g < n; ++g) {
      if (p.first + g >= to) return;
      const auto& s = piece.spans[g];
      f(p.first + g, CaretStops::Span{(p.x + s.left) * scale_, (p.x + s.right) * scale_},
        g < piece.rtl.size() && piece.rtl[g]);
    }
  }
}

}  // namespace trellis
