/*
 * Builds the widgets that edit a private copy of the appearance settings, and writes that copy to
 * the settings file on Apply. A tap or selection changes working_ under mutex_, then restyles the
 * affected controls or redraws the preview from the copy; the look itself is only read. The
 * content box owns the panel, while the panel keeps plain pointers to the widgets, stored at the
 * end of fill and cleared when the box goes. State is copied out under the lock and widgets are
 * called after its release.
 */
#include "appearance/appearance_panel.hpp"

#include <cmath>

#include "appearance/settings_preview.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/core/error_report.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/layout/card.hpp"
#include "toolkit/layout/form.hpp"
#include "toolkit/layout/grid.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/color_rect.hpp"
#include "toolkit/widget/image_view.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/widget/selector.hpp"

namespace vistrel {

using trellis::Button;

// The panel's content: a vertical box that keeps the panel alive and tells it when it
// goes, so the panel never reaches widgets that no longer exist.
class AppearancePanel::Content final : public trellis::Box {
 public:
  explicit Content(std::shared_ptr<AppearancePanel> panel)
      : Box({trellis::Axis::Vertical}), panel_(std::move(panel)) {}
  // Runs before the base class destroys the child widgets and before panel_ is released, so the
  // panel still exists and drops its pointers while they are valid.
  ~Content() override { panel_->content_gone(this); }

 private:
  const std::shared_ptr<AppearancePanel> panel_;
};

namespace {

// Index of the choice with factor 1; the assertion stops the build if the table is reordered
// without changing it.
constexpr size_t kNormalScale = 2;
static_assert(kScaleChoices[kNormalScale].factor == 1.f);

// A factor that can divide a text size: 0 or less (and anything not a number) counts
// as 1, as it does for the look itself.
float usable_divisor(float scale) {
  // NaN fails the first test and infinity the second. A divisor of 0 would make the letters
  // infinitely large, and an infinite one would shrink them to nothing.
  return scale > 0 && std::isfinite(scale) ? scale : 1.f;
}

}  // namespace

// The look may be null: the directory is then the toolkit's default, and fill starts from the
// built-in theme. The working copy comes from the settings file, not from the values the look has
// in effect.
AppearancePanel::AppearancePanel(std::shared_ptr<AppearanceLook> look)
    : look_(std::move(look)), dir_(look_ ? look_->dir() : trellis::toolkit_config_dir()) {
  load_appearance_settings(working_, LoadMode::Panel, dir_);
  if (working_.scale == 0) working_.scale = 1;  // -0 included
}

AppearancePanel::~AppearancePanel() = default;

std::unique_ptr<trellis::Widget> AppearancePanel::build(
    const std::shared_ptr<AppearancePanel>& panel, trellis::Window& window) {
  // The window is held by reference and asked anew at each use, so it must still exist whenever
  // window_scale is called.
  return build(panel, [&window] { return window.scale_factor(); });
}

std::unique_ptr<trellis::Widget> AppearancePanel::build(
    const std::shared_ptr<AppearancePanel>& panel, std::function<float()> scale_factor) {
  auto content = std::make_unique<Content>(panel);
  panel->fill(*content, std::move(scale_factor));
  return content;
}

void AppearancePanel::fill(Content& content, std::function<float()> scale_factor) {
  // Callbacks lock this pointer first and do nothing once the panel has gone. It needs the panel
  // to be owned by a shared_ptr.
  const std::weak_ptr<AppearancePanel> weak = weak_from_this();
  AppearanceSettings values;
  trellis::ThemeSpec base;
  {
    std::lock_guard lock(mutex_);
    // The theme is taken once per build; later previews and letter sizes use this snapshot even if
    // the look reloads. The scale callback must be stored before the first window_scale call
    // below, which reads it.
    base_ = look_ ? look_->theme_spec() : trellis::builtin_theme();
    scale_factor_ = std::move(scale_factor);
    values = working_;
    base = base_;
  }
  Controls c;

  auto picture =
      std::make_unique<trellis::ImageView>(draw_settings_preview(base, values, window_scale()));
  picture->set_min_size({1, 1});
  picture->set_accessible_name("Preview");
  c.picture = picture.get();

  std::vector<std::string> themes(kThemeChoices.begin(), kThemeChoices.end());
  auto selector = std::make_unique<trellis::Selector>(std::move(themes));
  // The starting theme is selected before the callback is attached, so filling the panel does not
  // count as a user's choice.
  selector->select_text(values.theme);
  selector->set_on_change([weak](int, const std::string& option) {
    if (auto p = weak.lock()) p->choose_theme(option);
  });
  c.selector = selector.get();

  const float window_factor = window_scale();

  auto scale_card = std::make_unique<trellis::Card>("Scale");
  auto letters = std::make_unique<trellis::Grid>(int(kScaleChoices.size()));
  auto buttons = std::make_unique<trellis::Grid>(int(kScaleChoices.size()));
  // The scale buttons are one set of choices, the swatches another.
  const trellis::AccessibleGroup scale_group, color_group;
  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    const ScaleChoice& choice = kScaleChoices[i];
    // Dividing by the window's factor cancels it out of the letter's size: with a text size of 14,
    // the choice of factor 1 in a window at 2 gets 7.
    c.previews[i] = &letters->add(std::make_unique<trellis::Label>(
        "A", trellis::Label::Look{.size = base.sizes.text * choice.factor / window_factor,
                                  .centred = true,
                                  .shared_baseline = true}));
    c.scale_buttons[i] =
        &buttons->add(std::make_unique<Button>(std::string(choice.text), "", [weak, i] {
          if (auto p = weak.lock()) p->choose_scale(i);
        }));
    // An exact comparison: a scale in the file that lies between two choices leaves every button
    // unhighlighted.
    const bool chosen = choice.factor == values.scale;
    if (chosen) c.scale_buttons[i]->set_importance(Button::Importance::High);
    c.scale_buttons[i]->set_accessible_checked(chosen);
    c.scale_buttons[i]->set_accessible_group(scale_group);
  }
  scale_card->add(std::move(letters));
  scale_card->add(std::move(buttons));

  auto swatches = std::make_unique<trellis::Grid>(int(kColorTable.size()));
  for (size_t i = 0; i < kColorTable.size(); ++i) {
    auto& swatch = swatches->add(std::make_unique<trellis::ColorRect>(
        kColorTable[i].color, trellis::Size{kSwatchSize, kSwatchSize}));
    swatch.set_on_tap([weak, i] {
      if (auto p = weak.lock()) p->choose_color(i);
    });
    // Every fill keeps clear of the outline's place, so all eight are one size.
    swatch.set_margin(kSwatchOutlineWidth + kSwatchOutlineGap);
    // The swatch shows only its colour; screen readers get the colour's name.
    swatch.set_accessible_name(std::string(kColorTable[i].name));
    const bool chosen = kColorTable[i].name == values.primary_color;
    if (chosen) swatch.set_outline({kSwatchOutlineWidth, std::nullopt, kSwatchOutlineGap});
    swatch.set_checked(chosen);
    swatch.set_accessible_group(color_group);
    c.swatches[i] = &swatch;
  }
  auto form = std::make_unique<trellis::Form>();
  form->add_row("Main Color", std::move(swatches));
  form->add_row("Theme", std::move(selector));
  auto appearance_card = std::make_unique<trellis::Card>("Appearance");
  appearance_card->add(std::move(form));

  auto bottom = std::make_unique<trellis::EndRow>();
  c.apply = &bottom->add(std::make_unique<Button>("Apply", "", [weak] {
    if (auto p = weak.lock()) p->apply();
  }));
  c.apply->set_importance(Button::Importance::High);

  content.add(std::move(scale_card));
  content.add(std::move(appearance_card));
  content.add(std::move(picture));
  content.add(std::move(bottom));

  // Published only now that the content owns every widget. A second build simply replaces the
  // pointers of the first.
  std::lock_guard lock(mutex_);
  content_ = &content;
  controls_ = c;
}

void AppearancePanel::content_gone(const Content* content) {
  std::lock_guard lock(mutex_);
  // When the panel has been built again, the older content may go later; it must not clear the
  // pointers to the newer widgets.
  if (content_ != content) return;
  content_ = nullptr;
  controls_ = {};
}

AppearanceSettings AppearancePanel::working() const {
  std::lock_guard lock(mutex_);
  return working_;
}

AppearancePanel::Controls AppearancePanel::controls() const {
  std::lock_guard lock(mutex_);
  return controls_;
}

float AppearancePanel::window_scale() const {
  std::function<float()> ask;
  {
    std::lock_guard lock(mutex_);
    ask = scale_factor_;
  }
  // Asked with the lock released, so the callback may use the panel. Without a callback, as before
  // the first build, the factor is 1.
  const float factor = ask ? ask() : 1.f;
  return usable_divisor(factor);
}

// Null for an index outside the table, and also once the content has gone; the other indexed
// accessors do the same.
trellis::Label* AppearancePanel::scale_preview(size_t i) const {
  return i < kScaleChoices.size() ? controls().previews[i] : nullptr;
}
trellis::Button* AppearancePanel::scale_button(size_t i) const {
  return i < kScaleChoices.size() ? controls().scale_buttons[i] : nullptr;
}
trellis::ColorRect* AppearancePanel::swatch(size_t i) const {
  return i < kColorTable.size() ? controls().swatches[i] : nullptr;
}
trellis::Selector* AppearancePanel::theme_selector() const {
  return controls().selector;
}
trellis::ImageView* AppearancePanel::preview_picture() const {
  return controls().picture;
}
trellis::Button* AppearancePanel::apply_button() const {
  return controls().apply;
}

// Changes the working copy and the highlight only: the letters keep their size until apply. An
// index outside the table is ignored.
void AppearancePanel::choose_scale(size_t i) {
  if (i >= kScaleChoices.size()) return;
  {
    std::lock_guard lock(mutex_);
    working_.scale = kScaleChoices[i].factor;
  }
  // Called after the lock's scope ends, because it takes mutex_ again through working and
  // controls.
  show_scale_highlight();
}

void AppearancePanel::choose_color(size_t i) {
  if (i >= kColorTable.size()) return;
  {
    std::lock_guard lock(mutex_);
    working_.primary_color = std::string(kColorTable[i].name);
  }
  show_swatch_outline();
  draw_preview();
}

void AppearancePanel::choose_theme(const std::string& theme) {
  {
    std::lock_guard lock(mutex_);
    working_.theme = theme;
  }
  draw_preview();
}

std::optional<trellis::Error> AppearancePanel::apply() {
  if (working().scale == 0) choose_scale(kNormalScale);
  // Copied after the step above, so a scale of 0 is saved as 1.
  const AppearanceSettings values = working();
  std::optional<trellis::Error> failure = save_appearance_settings(values, dir_);
  if (failure) trellis::report_error("Failed on saving", *failure);
  // The letters are resized even when saving failed, and the divisor is the chosen scale rather
  // than the window's factor. At a scale of 2, the letter for factor 1 gets half the theme's text
  // size.
  size_letters(usable_divisor(values.scale));
  return failure;
}

void AppearancePanel::show_scale_highlight() {
  const float scale = working().scale;
  const Controls c = controls();
  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    // The pointers are null once the content has gone; the working copy is still changed then,
    // with nothing to restyle.
    if (!c.scale_buttons[i]) continue;
    const bool chosen = kScaleChoices[i].factor == scale;
    c.scale_buttons[i]->set_importance(chosen ? Button::Importance::High
                                              : Button::Importance::Normal);
    c.scale_buttons[i]->set_accessible_checked(chosen);
  }
}

void AppearancePanel::show_swatch_outline() {
  const std::string name = working().primary_color;
  const Controls c = controls();
  for (size_t i = 0; i < kColorTable.size(); ++i) {
    if (!c.swatches[i]) continue;
    const bool chosen = kColorTable[i].name == name;
    // A width of 0 takes the outline off the swatch chosen before. A colour name not in the table
    // leaves all of them without one.
    c.swatches[i]->set_outline(
        {chosen ? kSwatchOutlineWidth : 0.f, std::nullopt, kSwatchOutlineGap});
    c.swatches[i]->set_checked(chosen);
  }
}

void AppearancePanel::draw_preview() {
  AppearanceSettings values;
  trellis::ThemeSpec base;
  trellis::ImageView* picture;
  {
    std::lock_guard lock(mutex_);
    // Without a picture there is nothing to draw into, so the drawing work is skipped.
    if (!controls_.picture) return;
    values = working_;
    base = base_;
    picture = controls_.picture;
  }
  // The lock must be free here, since window_scale takes it too.
  picture->set_image(draw_settings_preview(base, values, window_scale()));
}

// Sizes start from the theme's text size, not from the letters' current ones, so repeated calls do
// not add up. The divisor must be above 0 and finite, which apply ensures through usable_divisor.
void AppearancePanel::size_letters(float divisor) {
  float text_size;
  Controls c;
  {
    std::lock_guard lock(mutex_);
    text_size = base_.sizes.text;
    c = controls_;
  }
  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    if (c.previews[i]) c.previews[i]->set_text_size(text_size * kScaleChoices[i].factor / divisor);
  }
}

}  // namespace vistrel
