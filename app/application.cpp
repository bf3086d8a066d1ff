/*
 * Each member's initialiser uses those declared before it, so the App exists first; the icon
 * follows last.
 */
#include "app/application.hpp"

#include "app/program_icon.hpp"

namespace vistrel {

Application::Application(const std::string& id, trellis::App::Mode mode)
    : app(id, mode),
      look(start_appearance(app)),
      prefs(id),
      watcher(start_appearance_watcher(app, look)) {
  app.set_icon(program_icon());
}

}  // namespace vistrel
