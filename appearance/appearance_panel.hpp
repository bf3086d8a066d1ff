#pragma once
// The appearance panel of a Settings window: shows and changes a working copy of the
// appearance settings (scale, primary colour, theme) and writes it to the settings
// file on "Apply". It re-themes nothing itself: the program's watch of the settings
// directory does that once the file has changed.
//
// Threads: creating the panel and building its content run on the caller's thread
// (the handler that opens the window). Once the content is a window's, the panel's
// controls run on that window's worker, one at a time; the preview picture is drawn
// there too. The panel's own lock guards only its values and is never held while a
// widget is touched, so it nests inside the window's lock and never around it. The
// accessors below may be called from any thread.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appearance/appearance_look.hpp"
#include "appearance/appearance_settings.hpp"
#include "toolkit/theme/theme.hpp"

namespace trellis {
class Button;
class ColorRect;
class ImageView;
class Label;
class Selector;
class Widget;
class Window;
}  // namespace trellis

namespace vistrel {

struct ScaleChoice {
  std::string_view text;
  float factor;
};

// The scale buttons, in the order shown.
inline constexpr std::array<ScaleChoice, 5> kScaleChoices = {{
    {"Tiny", 0.5f},
    {"Small", 0.8f},
    {"Normal", 1.f},
    {"Large", 1.3f},
    {"Huge", 1.8f},
}};

// The theme selector's choices, in the order offered.
inline constexpr std::array<std::string_view, 2> kThemeChoices = {"dark", "light"};

// Width of the outline that marks the swatch of the working primary colour, and the
// gap that keeps it apart from the fill (so it shows when both are one colour). The
// marked swatch also carries a check mark in the colour that stands out on its fill,
// which shows even where the outline's colour is close to the card's.
inline constexpr float kSwatchOutlineWidth = 5;
inline constexpr float kSwatchOutlineGap = 2;
// A swatch's minimum size: room for the outline and its gap around a fill of 20 by 20.
inline constexpr float kSwatchSize = 20 + 2 * (kSwatchOutlineWidth + kSwatchOutlineGap);

class AppearancePanel : public std::enable_shared_from_this<AppearancePanel> {
 public:
  // Reads the working values from the settings file of `look`'s directory in panel
  // mode (a missing file creates the directory; failures are reported as "Settings
  // load error:" and the panel starts from what the read gave). A scale of zero, of
  // either sign, becomes 1. `look` supplies the program's current theme; without one
  // the panel uses the built-in theme and the default toolkit configuration
  // directory. Make it with std::make_shared: its content refers back to it.
  explicit AppearancePanel(std::shared_ptr<AppearanceLook> look);
  ~AppearancePanel();
  AppearancePanel(const AppearancePanel&) = delete;
  AppearancePanel& operator=(const AppearancePanel&) = delete;

  // Builds the panel's content for `window`, whose current scale factor sizes the
  // preview letters. The content keeps the panel alive; the panel's controls are
  // those of the content built last, for as long as it exists.
  static std::unique_ptr<trellis::Widget> build(const std::shared_ptr<AppearancePanel>& panel,
                                                trellis::Window& window);
  // The same for a window whose scale factor `scale_factor` tells (asked when the
  // content is built and whenever the preview picture is drawn).
  static std::unique_ptr<trellis::Widget> build(const std::shared_ptr<AppearancePanel>& panel,
                                                std::function<float()> scale_factor);

  // The working values.
  AppearanceSettings working() const;

  // The controls, in the order shown (null before the content is built or after it
  // has gone).
  trellis::Label* scale_preview(size_t i) const;
  trellis::Button* scale_button(size_t i) const;
  trellis::ColorRect* swatch(size_t i) const;
  trellis::Selector* theme_selector() const;
  trellis::ImageView* preview_picture() const;
  trellis::Button* apply_button() const;

  // What the controls do. Once the content is a window's, call them on its worker
  // (post_task), as the controls themselves do.
  void choose_scale(size_t i);
  void choose_color(size_t i);
  void choose_theme(const std::string& theme);
  // Writes the working values; a failure is reported as "Failed on saving" with its
  // cause and nothing else happens. Either way the preview letters are then sized
  // for the working scale (a scale of 0 or less counting as 1, as it does for the
  // look). Returns the failure.
  std::optional<trellis::Error> apply();

 private:
  class Content;
  struct Controls {
    std::array<trellis::Label*, kScaleChoices.size()> previews{};
    std::array<trellis::Button*, kScaleChoices.size()> scale_buttons{};
    std::array<trellis::ColorRect*, kColorTable.size()> swatches{};
    trellis::Selector* selector = nullptr;
    trellis::ImageView* picture = nullptr;
    trellis::Button* apply = nullptr;
  };

  void fill(Content& content, std::function<float()> scale_factor);
  // The window's current scale factor (1 when unknown or unusable).
  float window_scale() const;
  void content_gone(const Content* content);
  Controls controls() const;
  // Each reads the values it needs under the lock and updates the widgets without it.
  void show_scale_highlight();
  void show_swatch_outline();
  void draw_preview();
  void size_letters(float divisor);

  const std::shared_ptr<AppearanceLook> look_;
  const std::string dir_;
  mutable std::mutex mutex_;
  AppearanceSettings working_;
  trellis::ThemeSpec base_;  // the program's theme when the content was built
  std::function<float()> scale_factor_;
  const Content* content_ = nullptr;
  Controls controls_;
};

}  // namespace vistrel
