#include "vistrel.hpp"

#include <stdexcept>

namespace benchsupport {

Vistrel::Vistrel(const std::string& renderer, DamageWatch& watch, testsupport::XDisplay& x)
    : process_({.args = {VISTREL_BINARY},
                .env = {{"XDG_CONFIG_HOME", config_.path()},
                        {"TRELLIS_RENDERER", renderer},
                        {"TRELLIS_SCALE", "1"},
                        {"TRELLIS_THEME", std::nullopt},
                        {"RESOURCE_NAME", std::nullopt}}}),
      watch_(watch),
      x_(x) {
  const auto started = Clock::now();
  main_ = x_.wait_for_window("Vistrel", process_.pid());
  if (!main_ || !watch_.wait_damage(main_, started))
    throw std::runtime_error("Vistrel (" + renderer + ") drew no main window:\n" +
                             process_.stderr_text());
  x_.wait_for_focus(main_);  // the program focuses a window it shows
  watch_.focus(main_);
  for (int i = 0; i < 3; ++i) x_.key("Tab");  // gear, replay, Connections
}

Vistrel::~Vistrel() {
  process_.signal(SIGTERM);
  process_.wait_exit(10000);
}

double Vistrel::rss_mb() {
  const auto stats = testsupport::read_process_stats(process_.pid());
  return stats ? double(stats->rss_kb) / 1024 : 0;
}

Opened open_by_space(DamageWatch& watch, XWindow main, std::vector<XWindow>& opened) {
  // The main window keeps its focus on its button while other windows have the
  // keyboard; give it back the keyboard only.
  watch.focus(main);
  std::vector<XWindow> known = opened;
  known.push_back(main);
  const auto pressed = watch.tap("space");
  Opened out;
  const XWindow w = watch.wait_new_window(pressed, known);
  if (!w) return out;
  const auto painted = watch.wait_damage(w, pressed);
  if (!painted) return out;
  out.window = w;
  out.mapped_ms = ms_between(pressed, *watch.mapped_at(w));
  out.painted_ms = ms_between(pressed, *painted);
  opened.push_back(w);
  return out;
}

bool close_all(testsupport::XDisplay& x, std::vector<XWindow>& opened) {
  for (XWindow w : opened) x.send_delete_window(w);
  bool gone = true;
  for (XWindow w : opened) gone = x.wait_for_window_gone(w) && gone;
  opened.clear();
  return gone;
}

Opened Vistrel::open_connections() {
  const Opened out = open_by_space(watch_, main_, opened_);
  // The new window takes the focus when it comes up; let that land before the next
  // press gives it back to the main window.
  if (out.window) x_.wait_for_focus(out.window);
  return out;
}

bool Vistrel::close_connections() {
  return close_all(x_, opened_);
}

}  // namespace benchsupport
