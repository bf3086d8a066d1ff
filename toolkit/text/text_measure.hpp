#pragma once
// Text measurement for layout and editing, in units. Shaping is done without hinting
// so measurements do not depend on the window scale; back ends rasterise glyphs at
// the real pixel size so text stays sharp at any scale.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace trellis {

// The weight a run of text is drawn in: the UI font's regular face, or the semibold
// face of headings (titles of groups and pages). Both faces share the line metrics.
enum class TextWeight : uint8_t { Regular, Heading };

struct LineMetrics {
  float ascent = 0;       // baseline below the line top
  float descent = 0;      // below the baseline (positive)
  float line_height = 0;  // ascent + descent (+ line gap)
};

// Caret stops of one shaped line: a stop at every grapheme-cluster boundary, in
// logical order. offsets[i] is a byte offset into the text (offsets.front() == 0,
// offsets.back() == text.size()); x[i] is the caret's position in units from the
// line's left end. Right-to-left text is shown reordered, so x need not grow with
// the offset: a caret stands at the end of the grapheme before it in that
// grapheme's direction (the first at the paragraph's start), and spans[i] is where
// the grapheme from offsets[i] to offsets[i + 1] shows. Without spans (a measure
// that lays text out left to right only) grapheme i spans x[i] to x[i + 1].
struct CaretStops {
  struct Span {
    float left = 0, right = 0;
    friend bool operator==(const Span&, const Span&) = default;
  };
  std::vector<size_t> offsets;
  std::vector<float> x;
  std::vector<Span> spans;
};

// Where the text between two caret stops' offsets `from` and `to` shows: the
// graphemes between them as spans in units, left to right, neighbours merged. One
// span for text of one direction; right-to-left text inside left-to-right text
// (or the other way round) can make more.
std::vector<CaretStops::Span> selection_spans(std::span<const size_t> offsets,
                                              std::span<const float> x,
                                              std::span<const CaretStops::Span> spans, size_t from,
                                              size_t to);
inline std::vector<CaretStops::Span> selection_spans(const CaretStops& stops, size_t from,
                                                     size_t to) {
  return selection_spans(stops.offsets, stops.x, stops.spans, from, to);
}

class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // The same for every weight.
  virtual LineMetrics line_metrics(float size) const = 0;
  // Advance width of the whole text on one line.
  virtual float width(std::string_view utf8, float size,
                      TextWeight weight = TextWeight::Regular) const = 0;
  virtual CaretStops caret_stops(std::string_view utf8, float size,
                                 TextWeight weight = TextWeight::Regular) const = 0;
};

}  // namespace trellis
