/*
 * Measures and positions a line of widgets; arrange() walks the visible children by the same
 * minimum sizes that min_size() adds up, so both must count lengths and gaps alike.
 */
#include "toolkit/layout/line_layout.hpp"

#include <algorithm>

namespace trellis {

namespace {
// Length along the axis and extent across it.
float along(Axis a, Size s) {
  return a == Axis::Horizontal ? s.w : s.h;
}
float across(Axis a, Size s) {
  return a == Axis::Horizontal ? s.h : s.w;
}
}  // namespace

Size LineLayout::min_size(const Children& children, const LayoutContext& ctx) const {
  float length = 0, extent = 0;
  int count = 0;
  for (const auto& c : children) {
    if (!c->visible()) continue;
    const Size m = c->min_size(ctx);
    length += along(axis, m);
    extent = std::max(extent, across(axis, m));
    ++count;
  }
  // Three visible children with spacing 4 add 8; one or none adds nothing.
  if (count > 1) length += (count - 1) * ctx.spacing();
  return axis == Axis::Horizontal ? Size{length, extent} : Size{extent, length};
}

void LineLayout::arrange(const Children& children, Rect r, const LayoutContext& ctx) const {
  const bool horizontal = axis == Axis::Horizontal;
  float pos = horizontal ? r.x : r.y;
  if (pack_end) {
    const float used = along(axis, min_size(children, ctx));
    // With 100 units and 70 used, the line starts 30 in. Clamping at zero keeps an overlong line
    // at the near edge, overflowing the far one.
    pos += std::max(0.f, (horizontal ? r.w : r.h) - used);
  }
  for (const auto& c : children) {
    if (!c->visible()) continue;
    const float len = along(axis, c->min_size(ctx));
    c->arrange(horizontal ? Rect{pos, r.y, len, r.h} : Rect{r.x, pos, r.w, len}, ctx);
    pos += len + ctx.spacing();
  }
}

}  // namespace trellis
