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
  struct Opened {
    XWindow window = 0;
    double mapped_ms = 0, painted_ms = 0;
  };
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
