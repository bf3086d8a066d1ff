#include "toolkit/text/text_measure.hpp"

#include <algorithm>
#include <cmath>

namespace trellis {

namespace {
// Places nearer than this are the same place (rounding of the shaper's sums).
constexpr float kSamePlace = 1e-3f;
}  // namespace

std::vector<CaretStops::Span> selection_spans(const CaretLine& line, size_t from, size_t to) {
  if (from > to) std::swap(from, to);
  std::vector<CaretStops::Span> spans;
  // The graphemes from the first stop at or after `from` to the last stop at or
  // before `to`.
  const size_t first = line.stop_from(from);
  if (line.size() == 0 || line.offset(first) < from) return spans;
  const size_t last = line.stop_before(to);
  line.each_grapheme(first, last, [&](size_t, CaretStops::Span s, bool) {
    if (s.left > s.right) std::swap(s.left, s.right);
    spans.push_back(s);
  });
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

bool grapheme_rtl(const CaretStops& stops, size_t grapheme) {
  return grapheme < stops.rtl.size() && stops.rtl[grapheme];
}

CaretStops::Span grapheme_span(const CaretStops& stops, size_t grapheme) {
  // `grapheme` must be below the number of graphemes, as neither branch checks it.
  if (stops.spans.size() + 1 == stops.offsets.size()) return stops.spans[grapheme];
  float a = stops.x[grapheme], b = stops.x[grapheme + 1];
  if (a > b) std::swap(a, b);
  return {a, b};
}

float caret_x(const CaretLine& line, CaretPlace place) {
  if (place.leading && place.stop + 1 < line.size()) {
    const auto span = line.span(place.stop);
    return line.rtl(place.stop) ? span.right : span.left;
  }
  return line.x(place.stop);
}

bool caret_rtl(const CaretLine& line, CaretPlace place) {
  if (place.leading && place.stop + 1 < line.size()) return line.rtl(place.stop);
  return place.stop == 0 ? line.rtl_paragraph() : line.rtl(place.stop - 1);
}

CaretPlace caret_step(const CaretLine& line, CaretPlace from, bool right) {
  const size_t graphemes = line.graphemes();
  if (graphemes == 0) return from;
  const float at = caret_x(line, from);
  // The grapheme whose near edge is nearest the caret on the side it goes to.
  size_t next = graphemes;
  float best = 0;
  CaretStops::Span next_span;
  bool next_rtl = false;
  line.each_grapheme(0, graphemes, [&](size_t i, CaretStops::Span span, bool rtl) {
    if (span.right - span.left <= kSamePlace) return;
    const float edge = right ? span.left : span.right;
    const float ahead = right ? edge - at : at - edge;
    if (ahead < -kSamePlace) return;
    if (next == graphemes || ahead < best) {
      next = i;
      best = ahead;
      next_span = span;
      next_rtl = rtl;
    }
  });
  if (next == graphemes) return from;
  // Crossing the grapheme in its own direction lands after it; against it, before it,
  // at its start edge (which may not be where the grapheme before it ends).
  if (next_rtl != right) return {next + 1, false};
  const float start = right ? next_span.right : next_span.left;
  return {next, std::abs(line.x(next) - start) > kSamePlace};
}

CaretHit hit_caret(const CaretLine& line, float x) {
  const size_t graphemes = line.graphemes();
  if (graphemes == 0) return {};
  // The grapheme that shows at x; off the text, or where only empty graphemes are,
  // the nearest, the wider of two as near.
  size_t hit = graphemes;
  size_t nearest = 0;
  float best = -1, best_width = 0;
  line.each_grapheme(0, graphemes, [&](size_t i, CaretStops::Span span, bool) {
    if (hit != graphemes) return;
    const float width = span.right - span.left;
    if (x >= span.left && x < span.right) {
      hit = i;
      return;
    }
    const float distance = x < span.left ? span.left - x : x - span.right;
    if (best < 0 || distance < best - kSamePlace ||
        (distance <= best + kSamePlace && width > best_width)) {
      nearest = i;
      best = distance;
      best_width = width;
    }
  });
  if (hit == graphemes) hit = nearest;
  const auto span = line.span(hit);
  const bool rtl = line.rtl(hit);
  const float start = rtl ? span.right : span.left;
  const float end = rtl ? span.left : span.right;
  CaretHit out;
  out.grapheme = hit;
  if (std::abs(x - start) < std::abs(x - end)) {
    // Before the grapheme: the end of the one before it, unless that shows elsewhere.
    out.place = {hit, std::abs(line.x(hit) - start) > kSamePlace};
  } else {
    out.place = {hit + 1, false};
  }
  return out;
}

}  // namespace trellis
