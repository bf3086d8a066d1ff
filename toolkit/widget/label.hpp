#pragma once
// A line of text in the theme's foreground colour. Never takes the focus.

#include <string>

#include "toolkit/widget/widget.hpp"

namespace trellis {

class Label : public Widget {
 public:
  explicit Label(std::string text = {});

  void set_text(std::string text);
  std::string text() const;

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;

 private:
  std::string text_;
  Point origin_;
};

}  // namespace trellis
