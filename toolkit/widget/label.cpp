#include "toolkit/widget/label.hpp"

namespace trellis {

Label::Label(std::string text) : text_(std::move(text)) {}

void Label::set_text(std::string text) {
  update(text_, std::move(text));
}

std::string Label::text() const {
  return read(text_);
}

Size Label::min_size(const LayoutContext& ctx) const {
  const float size = ctx.theme.sizes.text;
  return {ctx.text.width(text_, size), ctx.text.line_metrics(size).line_height};
}

void Label::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const float line = ctx.text.line_metrics(ctx.theme.sizes.text).line_height;
  origin_ = {r.x, r.y + (r.h - line) / 2};
}

void Label::paint(DisplayList& out, const Theme& theme) const {
  out.text(origin_, text_, theme.sizes.text, theme.colors.foreground);
}

}  // namespace trellis
