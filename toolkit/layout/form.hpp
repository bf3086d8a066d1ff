#pragma once
// A form: rows of a label on the left and a control on the right. The labels share
// one column as wide as the widest of them; the controls take the rest of the width.
// Each row is as high as the taller of its two; rows are one spacing unit apart. A
// row whose control is invisible is left out.

#include <memory>
#include <string>

#include "toolkit/widget/label.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

class Form : public Widget {
 public:
  // Appends a row and returns its control; the row's label names the control for
  // assistive technology.
  template <typename W>
  W& add_row(std::string label, std::unique_ptr<W> control) {
    adopt(std::make_unique<Label>(std::move(label))).set_accessible_label_for(*control);
    return adopt_as(std::move(control));
  }

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;

  // Space between the label column and the controls.
  static float column_gap(const LayoutContext& ctx) { return 2 * ctx.spacing(); }
};

}  // namespace trellis
