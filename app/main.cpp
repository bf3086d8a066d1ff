// Vistrel's entry point: the whole of start-up, then the toolkit's event loop.
// Command-line arguments are ignored.

#include "app/app_state.hpp"
#include "app/application.hpp"
#include "app/debug_report.hpp"
#include "app/main_window.hpp"
#include "app/setup_prefs.hpp"
#include "appearance/settings_window.hpp"
#include "toolkit/core/log.hpp"
#include "toolkit/core/standard_streams.hpp"

int main() {
  trellis::prepare_standard_streams();  // before anything opens a descriptor
  vistrel::AppState state;
  vistrel::Application application("vistrel");
  vistrel::setup_prefs(application.prefs, state);
  trellis::log_line(vistrel::version_line(state));
  auto main_window = vistrel::show_main_window(application.app, state, [&application] {
    vistrel::show_settings(application.app, application.look);
  });
  main_window.reset();  // the App keeps the window for as long as it is open
  return application.app.run();
}
