/*
 * Lays out the children as consecutive pairs, a label at each even index and its control right
 * after it. Measuring and arranging both walk the pairs through for_each_row, so they leave out
 * the same rows. The visibility of the control alone decides whether a row counts.
 */
#include "toolkit/layout/form.hpp"

#include <algorithm>

namespace trellis {

namespace {

template <typename F>
void for_each_row(const std::vector<std::unique_ptr<Widget>>& children, F&& f) {
  // Testing i + 1 keeps a last child without a partner from causing a read past the end.
  for (size_t i = 0; i + 1 < children.size(); i += 2) {
    if (children[i + 1]->visible()) f(*children[i], *children[i + 1]);
  }
}

}  // namespace

Size Form::min_size(const LayoutContext& ctx) const {
  float labels = 0, controls = 0, height = 0;
  int rows = 0;
  for_each_row(children(), [&](Widget& label, Widget& control) {
    const Size l = label.min_size(ctx), c = control.min_size(ctx);
    labels = std::max(labels, l.w);
    controls = std::max(controls, c.w);
    height += std::max(l.h, c.h);
    ++rows;
  });
  if (rows == 0) return {};
  return {labels + column_gap(ctx) + controls, height + (rows - 1) * ctx.spacing()};
}

void Form::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  float labels = 0;
  // The widest label sets where the controls start, so this pass must finish before a row is
  // placed.
  for_each_row(children(),
               [&](Widget& label, Widget&) { labels = std::max(labels, label.min_size(ctx).w); });
  const float control_x = r.x + labels + column_gap(ctx);
  const float control_w = std::max(0.f, r.right() - control_x);
  float y = r.y;
  for_each_row(children(), [&](Widget& label, Widget& control) {
    const float h = std::max(label.min_size(ctx).h, control.min_size(ctx).h);
    label.arrange({r.x, y, labels, h}, ctx);
    control.arrange({control_x, y, control_w, h}, ctx);
    y += h + ctx.spacing();
  });
}

}  // namespace trellis
