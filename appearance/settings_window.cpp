/*
 * Builds the settings window as one column, the appearance panel above a Quit button, and shows it
 * once its content is in place. The panel shares the given look, and the caller shares ownership
 * of the window.
 */
#include "appearance/settings_window.hpp"

#include "appearance/appearance_panel.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"

namespace vistrel {

std::shared_ptr<trellis::Window> show_settings(trellis::App& app,
                                               std::shared_ptr<AppearanceLook> look) {
  std::shared_ptr<trellis::Window> window = app.new_window("Vistrel Settings");
  auto panel = std::make_shared<AppearancePanel>(std::move(look));
  auto content = AppearancePanel::build(panel, *window);

  // The window owns the button that closes it, so the button holds it weakly.
  auto quit = std::make_unique<trellis::Button>("Quit", "", [weak = std::weak_ptr(window)] {
    // A window already gone makes the click do nothing; otherwise w keeps it alive until close()
    // returns.
    if (auto w = weak.lock()) w->close();
  });

  auto column = std::make_unique<trellis::VBox>();
  column->add(std::move(content));
  column->add(std::move(quit));
  window->set_content(std::move(column));

  window->center_on_screen();
  window->resize({kSettingsWindowSize, kSettingsWindowSize});
  window->show();
  return window;
}

}  // namespace vistrel
