/*
 * Places the visible children row by row in columns of equal width. visible_cells collects the
 * widgets and their minimum sizes in two vectors that share an index, and row_heights reduces the
 * sizes to one height per row. min_size and arrange both build on these two, so they agree on the
 * rows.
 */
#include "toolkit/layout/grid.hpp"

#include <algorithm>
#include <vector>

namespace trellis {

// At least one column, since row and column indexes come from dividing by columns_.
Grid::Grid(int columns) : columns_(std::max(1, columns)) {}

namespace {

struct Cells {
  std::vector<Widget*> widgets;
  std::vector<Size> mins;
};

Cells visible_cells(const std::vector<std::unique_ptr<Widget>>& children,
                    const LayoutContext& ctx) {
  Cells c;
  for (const auto& w : children) {
    if (!w->visible()) continue;
    c.widgets.push_back(w.get());
    c.mins.push_back(w->min_size(ctx));
  }
  return c;
}

// The height of each row of `columns` cells.
std::vector<float> row_heights(const Cells& c, int columns) {
  // Rounds up so that a partly filled row counts: 7 cells in 3 columns give (7 + 2) / 3 = 3.
  std::vector<float> rows((c.mins.size() + columns - 1) / columns, 0.f);
  for (size_t i = 0; i < c.mins.size(); ++i)
    rows[i / columns] = std::max(rows[i / columns], c.mins[i].h);
  return rows;
}

}  // namespace

Size Grid::min_size(const LayoutContext& ctx) const {
  const Cells c = visible_cells(children(), ctx);
  // Without this return, rows.size() - 1 below would wrap around for zero rows, being unsigned.
  if (c.widgets.empty()) return {};
  float column = 0;
  for (const Size& m : c.mins) column = std::max(column, m.w);
  const auto rows = row_heights(c, columns_);
  float height = (rows.size() - 1) * ctx.spacing();
  for (float h : rows) height += h;
  return {columns_ * column + (columns_ - 1) * ctx.spacing(), height};
}

void Grid::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const Cells c = visible_cells(children(), ctx);
  const float gap = ctx.spacing();
  // The gaps come off first: width 100 with 3 columns and a gap of 5 gives (100 - 10) / 3 = 30.
  const float column = std::max(0.f, (r.w - (columns_ - 1) * gap) / columns_);
  const auto rows = row_heights(c, columns_);
  float y = r.y;
  for (size_t i = 0; i < c.widgets.size(); ++i) {
    const size_t row = i / columns_, col = i % columns_;
    c.widgets[i]->arrange({r.x + col * (column + gap), y, column, rows[row]}, ctx);
    if (col + 1 == size_t(columns_) || i + 1 == c.widgets.size()) y += rows[row] + gap;
  }
}

}  // namespace trellis
