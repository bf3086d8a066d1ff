#include "toolkit/text/text_measure.hpp"

#include <algorithm>
#include <cmath>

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

namespace trellis {

namespace {
// Places nearer than this are the same place (rounding of the shaper's sums).
constexpr float kSamePlace = 1e-3f;
}  // namespace

bool grapheme_rtl(const CaretStops& stops, size_t grapheme) {
  return grapheme < stops.rtl.size() && stops.rtl[grapheme];
}

CaretStops::Span grapheme_span(const CaretStops& stops, size_t grapheme) {
  if (stops.spans.size() + 1 == stops.offsets.size()) return stops.spans[grapheme];
  float a = stops.x[grapheme], b = stops.x[grapheme + 1];
  if (a > b) std::swap(a, b);
  return {a, b};
}

float caret_x(const CaretStops& stops, CaretPlace place) {
  if (place.leading && place.stop + 1 < stops.offsets.size()) {
    const auto span = grapheme_span(stops, place.stop);
    return grapheme_rtl(stops, place.stop) ? span.right : span.left;
  }
  return stops.x[place.stop];
}

bool caret_rtl(const CaretStops& stops, CaretPlace place) {
  if (place.leading && place.stop + 1 < stops.offsets.size())
    return grapheme_rtl(stops, place.stop);
  return place.stop == 0 ? stops.rtl_paragraph : grapheme_rtl(stops, place.stop - 1);
}

CaretPlace caret_step(const CaretStops& stops, CaretPlace from, bool right) {
  const size_t graphemes = stops.offsets.empty() ? 0 : stops.offsets.size() - 1;
  if (graphemes == 0 || stops.x.size() != stops.offsets.size()) return from;
  const float at = caret_x(stops, from);
  // The grapheme whose near edge is nearest the caret on the side it goes to.
  size_t next = graphemes;
  float best = 0;
  for (size_t i = 0; i < graphemes; ++i) {
    const auto span = grapheme_span(stops, i);
    if (span.right - span.left <= kSamePlace) continue;
    const float edge = right ? span.left : span.right;
    const float ahead = right ? edge - at : at - edge;
    if (ahead < -kSamePlace) continue;
    if (next == graphemes || ahead < best) {
      next = i;
      best = ahead;
    }
  }
  if (next == graphemes) return from;
  const auto span = grapheme_span(stops, next);
  // Crossing the grapheme in its own direction lands after it; against it, before it,
  // at its start edge (which may not be where the grapheme before it ends).
  if (grapheme_rtl(stops, next) != right) return {next + 1, false};
  const float start = right ? span.right : span.left;
  return {next, std::abs(stops.x[next] - start) > kSamePlace};
}

CaretHit hit_caret(const CaretStops& stops, float x) {
  const size_t graphemes = stops.offsets.empty() ? 0 : stops.offsets.size() - 1;
  if (graphemes == 0 || stops.x.size() != stops.offsets.size()) return {};
  // The grapheme that shows at x; off the text, or where only empty graphemes are,
  // the nearest, the wider of two as near.
  size_t hit = 0;
  float best = -1, best_width = 0;
  for (size_t i = 0; i < graphemes; ++i) {
    const auto span = grapheme_span(stops, i);
    const float width = span.right - span.left;
    if (x >= span.left && x < span.right) {
      hit = i;
      break;
    }
    const float distance = x < span.left ? span.left - x : x - span.right;
    if (best < 0 || distance < best - kSamePlace ||
        (distance <= best + kSamePlace && width > best_width)) {
      hit = i;
      best = distance;
      best_width = width;
    }
  }
  const auto span = grapheme_span(stops, hit);
  const bool rtl = grapheme_rtl(stops, hit);
  const float start = rtl ? span.right : span.left;
  const float end = rtl ? span.left : span.right;
  CaretHit out;
  out.grapheme = hit;
  if (std::abs(x - start) < std::abs(x - end)) {
    // Before the grapheme: the end of the one before it, unless that shows elsewhere.
    out.place = {hit, std::abs(stops.x[hit] - start) > kSamePlace};
  } else {
    out.place = {hit + 1, false};
  }
  return out;
}

}  // namespace trellis
