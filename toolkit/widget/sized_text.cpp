/*
 * Measures a line of text and draws it centred; arrange() works out the origin that paint() uses,
 * and the setters pass new values through update().
 */
#include "toolkit/widget/sized_text.hpp"

#include <algorithm>

namespace trellis {

SizedText::SizedText(std::string text, float size, std::optional<Color> color)
    : text_(std::move(text)), size_(std::max(0.f, size)), color_(color) {}

void SizedText::set_text(std::string text) {
  update(text_, std::move(text));
}

std::string SizedText::text() const {
  return read(text_);
}

void SizedText::set_text_size(float size) {
  update(size_, std::max(0.f, size));
}

float SizedText::text_size() const {
  return read(size_);
}

void SizedText::set_color(std::optional<Color> color) {
  update(color_, color);
}

Size SizedText::min_size(const LayoutContext& ctx) const {
  return {ctx.text.width(text_, size_), ctx.text.line_metrics(size_).line_height};
}

void SizedText::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const Size m = min_size(ctx);
  // Text 60 wide in 100 units starts 20 in; text wider than the rectangle starts left of it and
  // sticks out equally on both sides.
  origin_ = {r.x + (r.w - m.w) / 2, r.y + (r.h - m.h) / 2};
}

void SizedText::paint(DisplayList& out, const Theme& theme) const {
  if (size_ <= 0) return;
  out.text(origin_, text_, size_, color_.value_or(theme.colors.foreground));
}

}  // namespace trellis
