#pragma once
// Text measurement for layout and editing, in units. Shaping is done without hinting
// so measurements do not depend on the window scale; back ends rasterise glyphs at
// the real pixel size so text stays sharp at any scale.

#include <cstdint>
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

// Caret stops of one shaped line: a stop at every grapheme-cluster boundary.
// offsets[i] is a byte offset into the text (offsets.front() == 0, offsets.back() ==
// text.size()); x[i] is the caret's position in units from the line start.
struct CaretStops {
  std::vector<size_t> offsets;
  std::vector<float> x;
};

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
