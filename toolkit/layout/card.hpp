#pragma once
// A titled group: a surface with a heading, holding its children top to bottom like
// a vertical box.

#include <memory>
#include <string>

#include "toolkit/layout/line_layout.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

class Card : public Widget {
 public:
  explicit Card(std::string title);

  template <typename W>
  W& add(std::unique_ptr<W> child) {
    return adopt_as(std::move(child));
  }
  void set_title(std::string title);
  std::string title() const;

  // The space inside the card's edge, and between the title and the children.
  static float inset(const LayoutContext& ctx) { return 3 * ctx.spacing(); }
  static float title_gap(const LayoutContext& ctx) { return 2 * ctx.spacing(); }

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;
  // A panel named by its title.
  void describe(AccessibleInfo& out) const override;

 private:
  bool has_visible_children() const;

  std::string title_;
  LineLayout layout_{Axis::Vertical};
  Point title_origin_;
};

}  // namespace trellis
