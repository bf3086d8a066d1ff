#include "toolkit/widget/sized_text.hpp"

#include <algorithm>

namespace trellis {

SizedText::SizedText(std::string text, float size, std::optional<Color> color)
    : text_(std::move(text)), size_(std::max(0.f, size)), color_(color) {}

void SizedText::set_text(std::string text) {
  auto guard = lock();
  text_ = std::move(text);
  refresh();
}

std::string SizedText::text() const {
  auto guard = lock();
  return text_;
}

void SizedText::set_text_size(float size) {
  auto guard = lock();
  size_ = std::max(0.f, size);
  refresh();
}

float SizedText::text_size() const {
  auto guard = lock();
  return size_;
}

void SizedText::set_color(std::optional<Color> color) {
  auto guard = lock();
  color_ = color;
  refresh();
}

Size SizedText::min_size(const LayoutContext& ctx) const {
  return {ctx.text.width(text_, size_), ctx.text.line_metrics(size_).line_height};
}

void SizedText::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const Size m = min_size(ctx);
  origin_ = {r.x + (r.w - m.w) / 2, r.y + (r.h - m.h) / 2};
}

void SizedText::paint(DisplayList& out, const Theme& theme) const {
  if (size_ <= 0) return;
  out.text(origin_, text_, size_, color_.value_or(theme.colors.foreground));
}

}  // namespace trellis
