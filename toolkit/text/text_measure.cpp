#include "toolkit/text/text_measure.hpp"

#include <algorithm>

namespace trellis {

std::vector<CaretStops::Span> selection_spans(std::span<const size_t> offsets,
                                              std::span<const float> x,
                                              std::span<const CaretStops::Span> grapheme_spans,
                                              size_t from, size_t to) {
  if (from > to) std::swap(from, to);
  std::vector<CaretStops::Span> spans;
  const size_t graphemes = offsets.empty() ? 0 : offsets.size() - 1;
  const bool own_spans = grapheme_spans.size() == graphemes;
  for (size_t i = 0; i < graphemes && i + 1 < x.size(); ++i) {
    if (offsets[i] < from || offsets[i + 1] > to) continue;
    CaretStops::Span s = own_spans ? grapheme_spans[i] : CaretStops::Span{x[i], x[i + 1]};
    if (s.left > s.right) std::swap(s.left, s.right);
    spans.push_back(s);
  }
  std::sort(spans.begin(), spans.end(),
            [](const auto& a, const auto& b) { return a.left < b.left; });
  // Graphemes side by side meet at the same x, up to rounding.
  constexpr float kTouch = 1e-3f;
  std::vector<CaretStops::Span> merged;
  for (const auto& s : spans) {
    if (!merged.empty() && s.left <= merged.back().right + kTouch)
      merged.back().right = std::max(merged.back().right, s.right);
    else merged.push_back(s);
  }
  return merged;
}

}  // namespace trellis
