#pragma once
// A text measure with round numbers for layout tests: every character (grapheme
// cluster) is half the text size wide, combining marks add nothing, and a line is the
// text size plus 4 high.

#include <string_view>

#include "toolkit/text/text_measure.hpp"

namespace trellis::testing {

class FakeText final : public TextMeasure {
 public:
  LineMetrics line_metrics(float size) const override { return {size, 4, size + 4}; }
  float width(std::string_view s, float size,
              TextWeight weight = TextWeight::Regular) const override {
    return caret_stops(s, size, weight).x.back();
  }
  CaretStops caret_stops(std::string_view s, float size,
                         TextWeight = TextWeight::Regular) const override {
    CaretStops stops;
    stops.offsets.push_back(0);
    stops.x.push_back(0);
    float x = 0;
    size_t i = 0;
    while (i < s.size()) {
      const unsigned char b = static_cast<unsigned char>(s[i]);
      const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // Combining diacritical marks (U+0300..U+036F) join the previous cluster.
      const bool combining =
          len == 2 && (b == 0xCC || (b == 0xCD && static_cast<unsigned char>(s[i + 1]) < 0xB0));
      i = std::min(s.size(), i + len);
      if (combining && stops.offsets.size() > 1) {
        stops.offsets.back() = i;
      } else {
        x += size / 2;
        stops.offsets.push_back(i);
        stops.x.push_back(x);
      }
    }
    return stops;
  }
};

// The measure every test of this folder shares.
inline const FakeText& fake_text() {
  static const FakeText t;
  return t;
}

}  // namespace trellis::testing
