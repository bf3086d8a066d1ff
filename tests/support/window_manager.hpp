#pragma once
// A real window manager on the test display, for end-to-end tests that must see what a
// desktop does to windows: reparenting into frames, placement, size hints, focus given
// to new windows, configure races.
//
//   static void SetUpTestSuite() {
//     testsupport::ensure_display();
//     testsupport::ensure_window_manager();
//   }
//   ...
//   testsupport::activate_window(x, main);  // as a task bar does
//   x.wait_for_focus(main);

#include <string>

#include "support/x11.hpp"

namespace testsupport {

// Makes sure a window manager manages the display named by DISPLAY: when none does,
// starts `openbox` once per test program and waits until it has taken over (the root
// window's _NET_SUPPORTING_WM_CHECK names its check window). Openbox reads the
// system's default configuration only, never the user's, and writes what it prints to
// openbox-<display>.log in output_dir(). Like ensure_display(), it ends when the calling
// thread does, so call it from the main thread (a test suite's set-up), after
// ensure_display(). Returns the window manager's name ("Openbox"). Throws
// std::runtime_error when it cannot be started or does not take over in time.
std::string ensure_window_manager();

// Waits until the window manager that named itself on the display frames the windows
// mapped (named is not yet managing: one mapped meanwhile may never be framed); false
// after `timeout_ms`.
bool wait_until_managing(XDisplay& x, int timeout_ms = 20000);

// The name (_NET_WM_NAME of the check window) of the window manager that manages the
// display, empty when none does.
std::string window_manager_name(XDisplay& x);

// Asks the window manager to activate the window (raise it and give it the keyboard
// focus), as a task bar or pager does when the user picks the window there.
void activate_window(XDisplay& x, XWindow window);

}  // namespace testsupport
