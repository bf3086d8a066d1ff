#pragma once
// The real program for the window and typing benchmarks: started on the display with a
// fresh configuration directory at scale 1, with one presenter forced, its main window
// focused on "Connections", and Connections windows opened from there by key.

#include <string>
#include <vector>

#include "damage_watch.hpp"
#include "support/process.hpp"
#include "support/support.hpp"
#include "support/x11.hpp"

namespace benchsupport {

// A window opened from a program's main window, timed from the key press.
struct Opened {
  XWindow window = 0;  // 0: none came up, or it was not drawn
  double mapped_ms = 0, painted_ms = 0;
};

// Gives `main` the keyboard, presses Space and waits until a window not in `opened`
// (which it joins) is mapped and drawn into.
Opened open_by_space(DamageWatch& watch, XWindow main, std::vector<XWindow>& opened);
// Sends WM_DELETE_WINDOW to every window in `opened` and waits until they are gone;
// `opened` is emptied.
bool close_all(testsupport::XDisplay& x, std::vector<XWindow>& opened);

class Vistrel {
 public:
  // `renderer` is "gl" or "software". Waits until the main window has been drawn and
  // Tab has moved its focus to "Connections"; throws std::runtime_error when it is not.
  Vistrel(const std::string& renderer, DamageWatch& watch, testsupport::XDisplay& x);
  ~Vistrel();

  testsupport::Process& process() { return process_; }
  XWindow main_window() const { return main_; }
  // Resident memory now, MB.
  double rss_mb();

  // Presses Space on the main window's "Connections" button and waits until the new
  // window is mapped and drawn into. Milliseconds from the press; window 0 on failure.
  Opened open_connections();
  // Sends WM_DELETE_WINDOW to every Connections window and waits until they are gone.
  bool close_connections();

 private:
  testsupport::TempDir config_;
  testsupport::Process process_;
  DamageWatch& watch_;
  testsupport::XDisplay& x_;
  XWindow main_ = 0;
  std::vector<XWindow> opened_;
};

}  // namespace benchsupport
