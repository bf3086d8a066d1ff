#pragma once
// Places widgets one after another along an axis: each at its minimum length along the
// axis, stretched to the full extent across it, one spacing unit between neighbours.
// Invisible widgets take no space and no gap. Length left over stays empty at the end
// (or, packed at the end, at the start).

#include <memory>
#include <vector>

#include "toolkit/widget/widget.hpp"

namespace trellis {

enum class Axis { Horizontal, Vertical };

struct LineLayout {
  Axis axis = Axis::Vertical;
  bool pack_end = false;  // leftover space before the first child instead of after the last

  using Children = std::vector<std::unique_ptr<Widget>>;
  // Sum of the minimum lengths plus the gaps, by the largest minimum extent across.
  Size min_size(const Children& children, const LayoutContext& ctx) const;
  void arrange(const Children& children, Rect r, const LayoutContext& ctx) const;
};

}  // namespace trellis
