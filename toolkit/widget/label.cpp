/*
 * Measures, places and draws one line of text. Arranging works out the text's origin and painting
 * draws from it, so both must use the same size and weight for the text to stand where it was
 * measured.
 */
#include "toolkit/widget/label.hpp"

#include <algorithm>

namespace trellis {

namespace {
std::optional<float> at_least_zero(std::optional<float> size) {
  // An empty size stays empty, so the label goes on following the theme.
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
  return {ctx.text.width(text_, size, look_.weight), ctx.text.line_metrics(size).line_height};
}

void Label::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const float size = size_in(ctx.theme);
  const LineMetrics m = ctx.text.line_metrics(size);
  const float x = look_.centred ? r.x + (r.w - ctx.text.width(text_, size, look_.weight)) / 2 : r.x;
  // Ascent over line height is the same at every size of the font.
  const bool by_baseline = look_.shared_baseline && m.line_height > 0;
  const float y = by_baseline ? r.y + r.h * m.ascent / m.line_height - m.ascent
                              : r.y + (r.h - m.line_height) / 2;
  origin_ = {x, y};
}

void Label::paint(DisplayList& out, const Theme& theme) const {
  const float size = size_in(theme);
  if (size <= 0) return;
  out.text(origin_, text_, size, look_.color.value_or(theme.colors.foreground), look_.weight);
}

void Label::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::Label;
  out.name = text_;
}

}  // namespace trellis
