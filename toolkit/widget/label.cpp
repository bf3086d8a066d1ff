#include "toolkit/widget/label.hpp"

#include <algorithm>

namespace trellis {

namespace {
std::optional<float> at_least_zero(std::optional<float> size) {
  if (size) *size = std::max(0.f, *size);
  return size;
}
}  // namespace

Label::Label(std::string text) : text_(std::move(text)) {}

Label::Label(std::string text, Look look) : text_(std::move(text)), look_(look) {
  look_.size = at_least_zero(look_.size);
}

void Label::set_text(std::string text) {
  update(text_, std::move(text));
}

std::string Label::text() const {
  return read(text_);
}

void Label::set_text_size(std::optional<float> size) {
  update(look_.size, at_least_zero(size));
}

std::optional<float> Label::text_size() const {
  return read(look_.size);
}

void Label::set_color(std::optional<Color> color) {
  update(look_.color, color);
}

Size Label::min_size(const LayoutContext& ctx) const {
  const float size = size_in(ctx.theme);
  return {ctx.text.width(text_, size), ctx.text.line_metrics(size).line_height};
}

void Label::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const float size = size_in(ctx.theme);
  const float line = ctx.text.line_metrics(size).line_height;
  const float x = look_.centred ? r.x + (r.w - ctx.text.width(text_, size)) / 2 : r.x;
  origin_ = {x, r.y + (r.h - line) / 2};
}

void Label::paint(DisplayList& out, const Theme& theme) const {
  const float size = size_in(theme);
  if (size <= 0) return;
  out.text(origin_, text_, size, look_.color.value_or(theme.colors.foreground));
}

void Label::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::Label;
  out.name = text_;
}

}  // namespace trellis
