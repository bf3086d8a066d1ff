#pragma once
// The main window: version, TV status, and the buttons to Settings, status refresh,
// Connections and the debug report.

#include <functional>
#include <memory>

namespace trellis {
class App;
class Window;
}  // namespace trellis

namespace vistrel {

struct AppState;

// Builds the main window and asks for it to be shown (it comes up once the event loop
// runs). `show_settings` is what the gear button opens.
std::shared_ptr<trellis::Window> show_main_window(trellis::App& app, AppState& state,
                                                  std::function<void()> show_settings);

}  // namespace vistrel
