#pragma once
// A grid of N equal columns filled row by row. Every column is as wide as the widest
// child's minimum width (in the minimum size) or an equal share of the width given;
// each row is as high as its tallest child's minimum height. Cells are one spacing
// unit apart; height left over stays empty at the bottom. Invisible children take no
// cell.

#include <memory>

#include "toolkit/widget/widget.hpp"

namespace trellis {

class Grid : public Widget {
 public:
  explicit Grid(int columns);

  template <typename W>
  W& add(std::unique_ptr<W> child) {
    return adopt_as(std::move(child));
  }
  int columns() const { return columns_; }

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;

 private:
  int columns_;
};

}  // namespace trellis
