/*
 * Measures, places and draws one line of text. min_size() and arrange() both measure at the size
 * that size_in() gives; arrange() stores the origin that paint() later draws at. It also keeps the
 * caret stops from which describe() works out where the characters show, so those positions depend
 * on an earlier arrange().
 */
#include "toolkit/widget/label.hpp"

#include <algorithm>

namespace trellis {

namespace {
// An unset size passes through unset, so it goes on following the theme.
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
  return {ctx.text.width(text_, size, look_.weight), ctx.text.line_metrics(size).line_height};
}

void Label::arrange(Rect r, const LayoutContext& ctx) {
  Widget::arrange(r, ctx);
  const float size = size_in(ctx.theme);
  const LineMetrics m = ctx.text.line_metrics(size);
  const float x = look_.centred ? r.x + (r.w - ctx.text.width(text_, size, look_.weight)) / 2 : r.x;
  // Ascent over line height is the same at every size of the font.
  const bool by_baseline = look_.shared_baseline && m.line_height > 0;
  // With a rectangle 40 high, ascent 15 and line height 20 give y = 40 * 15 / 20 - 15 = 15; ascent
  // 30 and line height 40 give y = 0. Both baselines land at 30. Centring would put them at 25 and
  // 30.
  const float y = by_baseline ? r.y + r.h * m.ascent / m.line_height - m.ascent
                              : r.y + (r.h - m.line_height) / 2;
  origin_ = {x, y};
  // describe() compares this with the current text, so stops measured for an older text are not
  // reported.
  laid_out_ = text_;
  stops_ = ctx.text.caret_stops(text_, size, look_.weight);
  line_ = {x, y, stops_.x.empty() ? 0.f : stops_.x.back(), m.line_height};
}

void Label::paint(DisplayList& out, const Theme& theme) const {
  const float size = size_in(theme);
  if (size <= 0) return;
  out.text(origin_, text_, size, look_.color.value_or(theme.colors.foreground), look_.weight);
}

void Label::describe(AccessibleInfo& out) const {
  out.role = AccessibleRole::Label;
  out.name = text_;
  AccessibleText t;
  t.text = text_;
  // Where the characters show is known for the text last laid out only.
  if (laid_out_ == text_ && !stops_.offsets.empty()) {
    t.stops = stops_.offsets;
    for (float x : stops_.x) t.stop_x.push_back(origin_.x + x);
    // The last offset is the end of the text, so n offsets make n - 1 spans.
    for (size_t i = 0; i + 1 < stops_.offsets.size(); ++i) {
      const auto span = grapheme_span(stops_, i);
      t.spans.push_back({origin_.x + span.left, origin_.x + span.right});
    }
    t.line = line_;
  }
  out.text = std::move(t);
}

}  // namespace trellis
