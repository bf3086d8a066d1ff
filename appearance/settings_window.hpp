#pragma once
// The Settings window: the appearance panel and, under it, "Quit", which closes this
// window only.

#include <memory>

#include "appearance/appearance_look.hpp"

namespace trellis {
class App;
class Window;
}  // namespace trellis

namespace vistrel {

// Requested size of the Settings window, in units.
inline constexpr float kSettingsWindowSize = 480;

// Opens a new Settings window of `app` (every call opens another): its panel reads
// its working values from the settings file of `look`'s directory and draws its
// preview with `look`'s current theme (the built-in theme and the default directory
// without one). Returns the window, already asked to show. Runs on the caller's
// thread (the handler of the button that opens it).
std::shared_ptr<trellis::Window> show_settings(trellis::App& app,
                                               std::shared_ptr<AppearanceLook> look);

}  // namespace vistrel
