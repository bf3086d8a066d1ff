#pragma once
// The appearance part of creating the application object, in the order it happens:
//
//   trellis::App app("…");
//   auto look = vistrel::start_appearance(app);              // settings + theme current
//   … open the preferences store …
//   auto watcher = vistrel::start_appearance_watcher(app, look);
//
// The watcher calls into `app` from its thread, so it must end before `app` does
// (declared after it, or stopped first).

#include <memory>
#include <string>

#include "appearance/appearance_look.hpp"
#include "appearance/appearance_watcher.hpp"
#include "toolkit/app/app.hpp"

namespace vistrel {

// Reads the settings file into a new program record (program mode), reads the user
// theme file, and makes that look the one `app` draws with. Before any window exists.
std::shared_ptr<AppearanceLook> start_appearance(trellis::App& app,
                                                 std::string dir = trellis::toolkit_config_dir());

// Starts the watch of the look's directory; each change reloads and calls
// apply_appearance(app).
std::unique_ptr<AppearanceWatcher> start_appearance_watcher(trellis::App& app,
                                                            std::shared_ptr<AppearanceLook> look);

// Makes the current effective values the look of every open window of `app`: redrawn,
// laid out anew, scale factor worked out anew, sizes kept in units. Runs on the
// drawing thread; the caller never waits for it.
void apply_appearance(trellis::App& app);

}  // namespace vistrel
