#pragma once
// A line of text with its own size and colour, centred in the widget. Without a
// colour of its own it takes the theme's foreground colour each time it is drawn.

#include <optional>
#include <string>

#include "toolkit/widget/widget.hpp"

namespace trellis {

class SizedText : public Widget {
 public:
  explicit SizedText(std::string text, float size, std::optional<Color> color = std::nullopt);

  void set_text(std::string text);
  std::string text() const;
  // Text size in units; a negative size counts as zero.
  void set_text_size(float size);
  float text_size() const;
  void set_color(std::optional<Color> color);

  Size min_size(const LayoutContext& ctx) const override;
  void arrange(Rect r, const LayoutContext& ctx) override;
  void paint(DisplayList& out, const Theme& theme) const override;

 private:
  std::string text_;
  float size_;
  std::optional<Color> color_;
  Point origin_;
};

}  // namespace trellis
