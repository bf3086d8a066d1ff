/*
 * Measures, places and paints a heading above a vertical stack of children. min_size and arrange
 * use the same inset, heading line height and gap, and a change to one needs the same change in
 * the other. arrange also stores where the heading goes, and paint reads that, so arrange has to
 * run before paint.
 */
#include "toolkit/layout/card.hpp"

#include <algorithm>

namespace trellis {

Card::Card(std::string title) : title_(std::move(title)) {}

void Card::set_title(std::string title) {
  update(title_, std::move(title));
}

std::string Card::title() const {
  return read(title_);
}

bool Card::has_visible_children() const {
  return std::any_of(children().begin(), children().end(),
                     [](const auto& c) { return c->visible(); });
}

Size Card::min_size(const LayoutContext& ctx) const {
  const float size = ctx.theme.sizes.heading_text;
  const Size inner = layout_.min_size(children(), ctx);
  const float title_w = ctx.text.width(title_, size, TextWeight::Heading);
  float h = ctx.text.line_metrics(size).line_height;
  // The gap counts only when something follows the heading.
  if (has_visible_children()) h += title_gap(ctx) + inner.h;
  return {std::max(title_w, inner.w) + 2 * inset(ctx), h + 2 * inset(ctx)};
}

void Card::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const Rect inner = r.inset(inset(ctx));
  title_origin_ = inner.origin();
  const float title_h =
      ctx.text.line_metrics(ctx.theme.sizes.heading_text).line_height + title_gap(ctx);
  // The gap is subtracted here even without visible children, so at minimum height the remainder
  // can fall below zero; the clamp stops that.
  layout_.arrange(children(),
                  {inner.x, inner.y + title_h, inner.w, std::max(0.f, inner.h - title_h)}, ctx);
}

void Card::paint(DisplayList& out, const Theme& theme) const {
  out.fill_rect(rect(), theme.colors.surface, theme.sizes.corner_radius);
  out.text(title_origin_, title_, theme.sizes.heading_text, theme.colors.foreground,
           TextWeight::Heading);
  paint_children(out, theme);
}

void Card::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::Panel;
  out.name = title_;
}

}  // namespace trellis
