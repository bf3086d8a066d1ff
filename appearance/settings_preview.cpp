/*
 * Draws a throwaway widget tree into an image, with no window involved. The working values are
 * resolved to a theme, a sample window with a form over it is laid out in units, its painting is
 * recorded in a display list, and the list is rasterized at the wanted density. Layout must come
 * before painting, because the widgets store their positions in arrange() and paint() only reads
 * them.
 */
#include "appearance/settings_preview.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "appearance/appearance_look.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/layout/card.hpp"
#include "toolkit/layout/form.hpp"
#include "toolkit/paint/display_list.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/icons.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/widget/modal_layer.hpp"

namespace vistrel {
namespace {

using trellis::DisplayList;
using trellis::LayoutContext;
using trellis::Rect;
using trellis::Size;
using trellis::Theme;
using trellis::Widget;

// One tab of the sample window's side bar: an icon and a title, left-aligned; the
// selected tab is tinted with the selection colour and marked by a bar in the primary
// colour on its left edge. Its title stays in the foreground colour, which reads on
// the tint whatever the primary colour.
class SampleTab final : public Widget {
 public:
  SampleTab(std::string title, const std::string& icon, bool selected)
      : title_(std::move(title)), icon_(trellis::icon_codepoint(icon)), selected_(selected) {}

  // The width is 12 paddings plus icon and title: 4 before the icon, 2 between, 6 after. arrange()
  // uses the same first two gaps, so a change to one needs the other changed too.
  Size min_size(const LayoutContext& ctx) const override {
    const auto& s = ctx.theme.sizes;
    return {4 * s.padding + s.inline_icon + 2 * s.padding + ctx.text.width(title_, s.text) +
                6 * s.padding,
            std::max(s.inline_icon, ctx.text.line_metrics(s.text).line_height) + 4 * s.padding};
  }

  // Icon and text line are each centred on the tab's height by themselves, so they stay level when
  // their heights differ.
  void arrange(Rect r, const LayoutContext& ctx) override {
    Widget::arrange(r, ctx);
    const auto& s = ctx.theme.sizes;
    icon_rect_ = {r.x + 4 * s.padding, r.y + (r.h - s.inline_icon) / 2, s.inline_icon,
                  s.inline_icon};
    const float line = ctx.text.line_metrics(s.text).line_height;
    text_origin_ = {icon_rect_.right() + 2 * s.padding, r.y + (r.h - line) / 2};
  }

  void paint(DisplayList& out, const Theme& theme) const override {
    const Rect r = rect();
    const trellis::Color fg = theme.colors.foreground;
    // The tint goes first, as the bar one padding wide lies on top of it.
    if (selected_) {
      out.fill_rect(r, theme.selection);
      out.fill_rect({r.x, r.y, theme.sizes.padding, r.h}, theme.primary);
    }
    // A tab without a known icon still keeps the icon's space, so its title lines up with the
    // others.
    if (icon_) out.icon(icon_rect_, *icon_, fg);
    out.text(text_origin_, title_, theme.sizes.text, fg);
  }

 private:
  std::string title_;
  std::optional<char32_t> icon_;
  bool selected_;
  Rect icon_rect_;
  trellis::Point text_origin_;
};

// The sample window's body: the tab bar down the left side on the surface colour, and
// the selected tab's page on the right with its title and a few placeholder lines.
class SampleWindow final : public Widget {
 public:
  SampleWindow() {
    struct TabInfo {
      const char* title;
      const char* icon;
    };
    static constexpr TabInfo kTabs[] = {
        {"Home", "home"}, {"Browse", "computer"}, {"Settings", "settings"}, {"Help", "help"}};
    // tabs_.empty() is evaluated before the push, so it is true for the first tab and false for
    // the rest. The widget owns the tabs; tabs_ holds plain pointers to them for layout.
    for (const TabInfo& t : kTabs)
      tabs_.push_back(&adopt_as(std::make_unique<SampleTab>(t.title, t.icon, tabs_.empty())));
    title_ = &adopt_as(std::make_unique<trellis::Label>(
        "Home", trellis::Label::Look{
                    .size = 0.f, .centred = true, .weight = trellis::TextWeight::Heading}));
  }

  Size min_size(const LayoutContext& ctx) const override {
    float w = 0, h = 0;
    for (const SampleTab* t : tabs_) {
      const Size m = t->min_size(ctx);
      w = std::max(w, m.w);
      h += m.h;
    }
    return {w + title_->min_size(ctx).w, h};
  }

  void arrange(Rect r, const LayoutContext& ctx) override {
    Widget::arrange(r, ctx);
    const float pad = ctx.spacing();
    float bar = 0;
    for (const SampleTab* t : tabs_) bar = std::max(bar, t->min_size(ctx).w);
    // The bar is as wide as the widest tab, but never wider than the window.
    bar_ = {r.x, r.y, std::min(bar, r.w), r.h};
    float y = r.y + 2 * pad;
    for (SampleTab* t : tabs_) {
      const float h = t->min_size(ctx).h;
      t->arrange({bar_.x, y, bar_.w, h}, ctx);
      y += h;
    }
    // The size must be set before min_size() is asked below, or the title's box would be measured
    // for another size than the one drawn.
    title_->set_text_size(ctx.theme.sizes.heading_text * 1.5f);
    // The page keeps 4 pads free on both sides, hence 8 in the width. In a 380 unit window with a
    // 120 unit bar and a pad of 4, that is 380 - 120 - 32 = 228; a window too narrow gives 0
    // instead of a negative width.
    const Rect page{bar_.right() + 4 * pad, r.y + 3 * pad,
                    std::max(0.f, r.right() - bar_.right() - 8 * pad), 0};
    const Size t = title_->min_size(ctx);
    title_->arrange({page.x, page.y, t.w, t.h}, ctx);
    // Placeholder lines under the title, as a page of text would have.
    lines_.clear();
    float ly = page.y + t.h + 3 * pad;
    for (float share : {1.f, 0.85f, 0.92f, 0.6f}) {
      // Lines are 2 pads high and start 5 pads apart, leaving gaps of 3. For a page 228 wide, the
      // last one is 136.8.
      lines_.push_back({page.x, ly, page.w * share, 2 * pad});
      ly += 5 * pad;
    }
  }

  void paint(DisplayList& out, const Theme& theme) const override {
    const Rect r = rect();
    out.fill_rect(r, theme.colors.background);
    out.fill_rect(bar_, theme.colors.surface);
    // The separator lies inside the bar's right edge. The tabs span the whole bar and are painted
    // last, so the selected tab's tint goes over it.
    out.fill_rect({bar_.right() - theme.sizes.separator, r.y, theme.sizes.separator, r.h},
                  theme.colors.separator);
    for (const Rect& l : lines_) out.fill_rect(l, theme.colors.separator, l.h / 2);
    paint_children(out, theme);
  }

 private:
  std::vector<SampleTab*> tabs_;
  trellis::Label* title_;
  Rect bar_;
  std::vector<Rect> lines_;
};

// The small login form laid over the sample window.
std::unique_ptr<Widget> login_form() {
  auto card = std::make_unique<trellis::Card>("Sign in");
  auto form = std::make_unique<trellis::Form>();
  form->add_row("User", std::make_unique<trellis::Entry>("guest"));
  form->add_row("Password", std::make_unique<trellis::Entry>());
  card->add(std::move(form));
  auto row = std::make_unique<trellis::EndRow>();
  row->add(std::make_unique<trellis::Button>("Cancel"));
  // add() gives back the button now owned by the row, so its importance can still be set here.
  row->add(std::make_unique<trellis::Button>("Sign in"))
      .set_importance(trellis::Button::Importance::High);
  card->add(std::move(row));
  return card;
}

}  // namespace

std::shared_ptr<const trellis::Image> draw_settings_preview(const trellis::ThemeSpec& base,
                                                            const AppearanceSettings& working,
                                                            float pixels_per_unit) {
  const Theme theme = trellis::resolve_theme(base, effective_variant(nullptr, working.theme),
                                             primary_color_for(working.primary_color));
  trellis::ModalLayer sample(std::make_unique<SampleWindow>(), login_form(), true);
  const trellis::TextSystem& text = trellis::TextSystem::shared();
  const LayoutContext ctx{text, theme};
  sample.arrange({0, 0, kPreviewSize, kPreviewSize}, ctx);

  // The list is recorded in units; the density enters only at rasterizing, so the layout is the
  // same at every scale.
  DisplayList list({kPreviewSize, kPreviewSize});
  sample.paint(list, theme);

  // NaN, infinity and anything up to 1 become 1, which keeps the side below finite and at least
  // 380 pixels.
  const float scale = std::isfinite(pixels_per_unit) && pixels_per_unit > 1 ? pixels_per_unit : 1.f;
  // At 1.25 the side is 475 pixels. At 1.333 it is 506.54, rounded to 507, while the list is still
  // drawn at the exact scale; the background fill covers what that leaves at the edge.
  const int side = int(std::lround(kPreviewSize * scale));
  auto picture = std::make_shared<trellis::Image>(side, side, theme.colors.background);
  trellis::render_raster(list, scale, text, *picture);
  return picture;
}

}  // namespace vistrel
