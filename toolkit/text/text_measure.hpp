#pragma once
// Text measurement for layout and editing, in units. Shaping is done without hinting
// so measurements do not depend on the window scale; back ends rasterise glyphs at
// the real pixel size so text stays sharp at any scale.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/text/caret_line.hpp"

namespace trellis {

// The weight a run of text is drawn in: the UI font's regular face, or the semibold
// face of headings (titles of groups and pages). Both faces share the line metrics.
enum class TextWeight : uint8_t { Regular, Heading };

struct LineMetrics {
  float ascent = 0;       // baseline below the line top
  float descent = 0;      // below the baseline (positive)
  float line_height = 0;  // ascent + descent (+ line gap)
};

// Where a caret shows. At a change of direction one logical position has two places
// on the line: the end of the grapheme before it (x[stop], where the next character
// typed shows beside it) and the start of the grapheme after it, in that grapheme's
// direction. `leading` picks the second; it is the same place as the first inside
// text of one direction.
struct CaretPlace {
  size_t stop = 0;  // index into offsets
  bool leading = false;
  friend bool operator==(const CaretPlace&, const CaretPlace&) = default;
};

// Whether grapheme i runs right to left.
bool grapheme_rtl(const CaretStops& stops, size_t grapheme);
// Where grapheme i shows (x[i] to x[i + 1] without spans).
CaretStops::Span grapheme_span(const CaretStops& stops, size_t grapheme);
// The caret's x in units from the line's left end.
float caret_x(const CaretLine& line, CaretPlace place);
// The direction the caret goes with: that of the grapheme it stands at the end of
// (the paragraph's for the first stop), or with `leading` of the one it stands at
// the start of. A caret is drawn on the side of its x that direction runs to.
bool caret_rtl(const CaretLine& line, CaretPlace place);

// The caret place one grapheme along on the screen from `from`, to the right or to the
// left: over the grapheme that shows beside the caret on that side, whichever way that
// grapheme runs (a caret crossing a right-to-left grapheme rightwards goes back in the
// text). Graphemes without width are stepped over with their neighbour. `from` itself
// at that end of the line.
CaretPlace caret_step(const CaretLine& line, CaretPlace from, bool right);

// What a point at `x` (units from the line's left end) hits: the grapheme that shows
// there (or the nearest one, off the text) and the caret place at its nearer edge.
// Every edge of a grapheme is a place of the caret: its start edge (in its
// direction) the place before it, its end edge the place after it, so a click on
// either side of a boundary where the direction changes puts the caret on that side.
struct CaretHit {
  CaretPlace place;
  size_t grapheme = 0;  // index of the grapheme hit; 0 in an empty text
};
CaretHit hit_caret(const CaretLine& line, float x);

// Where the text between two caret stops' offsets `from` and `to` shows: the
// graphemes between them as spans in units, left to right, neighbours merged. One
// span for text of one direction; right-to-left text inside left-to-right text
// (or the other way round) can make more.
std::vector<CaretStops::Span> selection_spans(const CaretLine& line, size_t from, size_t to);

// The same over stops given whole.
inline float caret_x(const CaretStops& stops, CaretPlace place) {
  return caret_x(CaretLine(stops), place);
}
inline CaretHit hit_caret(const CaretStops& stops, float x) {
  return hit_caret(CaretLine(stops), x);
}
inline std::vector<CaretStops::Span> selection_spans(const CaretStops& stops, size_t from,
                                                     size_t to) {
  return selection_spans(CaretLine(stops), from, to);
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
  // The same stops held piece by piece, where a measure can share the pieces between
  // lines (by default caret_stops() as one piece). What an editor asks after every key.
  virtual CaretLine caret_line(std::string_view utf8, float size,
                               TextWeight weight = TextWeight::Regular) const {
    return CaretLine(caret_stops(utf8, size, weight));
  }
};

}  // namespace trellis
