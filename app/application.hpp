#pragma once
// The application object of the program and what its creation sets up, in order: the
// toolkit's App, the look from the appearance settings file, the preferences store,
// and the watch of the appearance settings. Destroyed in the reverse order, so the
// watcher has stopped before the App goes.

#include <memory>
#include <string>

#include "app/preferences_store.hpp"
#include "appearance/appearance_startup.hpp"
#include "toolkit/app/app.hpp"

namespace vistrel {

struct Application {
  // Creates everything for the application identifier `id`. Problems are reported in
  // the log and creation goes on.
  explicit Application(const std::string& id,
                       trellis::App::Mode mode = trellis::App::Mode::Desktop);

  trellis::App app;
  std::shared_ptr<AppearanceLook> look;
  PreferencesStore prefs;
  std::unique_ptr<AppearanceWatcher> watcher;
};

}  // namespace vistrel
