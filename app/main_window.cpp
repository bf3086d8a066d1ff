/*
 * Builds the widget tree from the inside out and wires each button to its action. The handlers
 * hold app and state by reference, so both must outlive the window.
 */
#include "app/main_window.hpp"

#include "app/app_state.hpp"
#include "app/debug_report.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/label.hpp"
#include "tvlink/connections.hpp"
#include "tvlink/status_refresh.hpp"

namespace vistrel {

using trellis::Button;
using trellis::HBox;
using trellis::Label;
using trellis::VBox;

std::shared_ptr<trellis::Window> show_main_window(trellis::App& app, AppState& state,
                                                  std::function<void()> show_settings) {
  auto window = app.new_window("Vistrel");
  window->center_on_screen();
  window->resize({400, 600});

  // The labels take their texts once, here; nothing updates them later.
  auto version_row = std::make_unique<HBox>();
  version_row->add(std::make_unique<Label>("Vistrel - v" + state.Version));
  // This button carries an icon and no text, so the accessible name is what names it to a screen
  // reader.
  version_row->add(std::make_unique<Button>("", "settings", std::move(show_settings)))
      .set_accessible_name("Settings");

  auto status_row = std::make_unique<HBox>();
  status_row->add(std::make_unique<Label>(state.TvStatus));
  status_row->add(std::make_unique<Button>("", "mediaReplay", [&state] { refresh_status(state); }))
      .set_accessible_name("Refresh status");
  status_row->add(std::make_unique<Button>("Connections", "computer",
                                           [&app, &state] { show_connections(app, state); }));

  auto content = std::make_unique<VBox>();
  // Each row is moved into the column, which leaves its pointer null, so changes to a row have to
  // come before this.
  content->add(std::move(version_row));
  content->add(std::move(status_row));
  content->add(std::make_unique<Button>("Debug", "", [&app, &state] { debug_report(app, state); }));

  window->set_content(std::move(content));
  window->show();
  // The caller may drop this pointer, because the App keeps an open window alive itself.
  return window;
}

}  // namespace vistrel
