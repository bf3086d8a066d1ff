/*
 * Loads the look, then hands it to the app as its source, and later lets a watcher that shares it
 * trigger redraws.
 */
#include "appearance/appearance_startup.hpp"

namespace vistrel {

std::shared_ptr<AppearanceLook> start_appearance(trellis::App& app, std::string dir) {
  auto look = std::make_shared<AppearanceLook>(std::move(dir));
  // Nothing can draw from the look before its files are read.
  look->reload();
  app.set_look_source(look);
  return look;
}

std::unique_ptr<AppearanceWatcher> start_appearance_watcher(trellis::App& app,
                                                            std::shared_ptr<AppearanceLook> look) {
  return std::make_unique<AppearanceWatcher>(std::move(look), [&app] { apply_appearance(app); });
}

void apply_appearance(trellis::App& app) {
  app.apply_look();
}

}  // namespace vistrel
