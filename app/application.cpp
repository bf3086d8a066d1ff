/*
 * Builds the members in order: the look needs app, the watcher needs both.
 */
#include "app/application.hpp"

namespace vistrel {

Application::Application(const std::string& id, trellis::App::Mode mode)
    : app(id, mode),
      look(start_appearance(app)),
      prefs(id),
      watcher(start_appearance_watcher(app, look)) {}

}  // namespace vistrel
