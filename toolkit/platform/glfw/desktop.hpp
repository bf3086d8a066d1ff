#pragma once
// The desktop (GLFW) half of the App: the event loop, platform windows, input
// callbacks, monitors and the desktop clipboard. Everything here runs on the loop's
// thread unless it says otherwise.

#include <memory>

#include "toolkit/app/app_impl.hpp"

namespace trellis {

// The App's constructor, before it starts any thread: connects to the window system
// (GLFW), quietly; run() tries again and reports when this failed. Loading the GL
// driver maps and relocates large libraries, which is markedly slower once the
// process has other threads, so it comes first.
void desktop_open_early(App::Impl& app);
// The App's destructor: lets go of GLFW if the App opened it and never ran (GLFW goes
// down when no other App holds it).
void desktop_close_unused(App::Impl& app);

// Initialises GLFW unless the constructor did, runs the loop until the last window
// has been removed, lets go of GLFW. The App's run() in desktop mode.
int run_desktop_loop(App::Impl& app);

// Sizes the platform window to `units` times its scale factor (never below its
// content's minimum) and sets its minimum size to match.
void desktop_apply_size(AppWindow& window, Size units);
// Centres the platform window on its monitor's work area.
void desktop_center(AppWindow& window);

// The desktop clipboard for one window: reads and writes go through the loop's
// thread; a caller on another thread waits for the answer, unless the loop is not
// running or the window is being removed, when the App's in-memory clipboard serves.
std::shared_ptr<Clipboard> make_desktop_clipboard(std::shared_ptr<App::Impl> app,
                                                  AppWindow* window);

}  // namespace trellis
