#pragma once
// What the loop does to a platform window's place on the desktop: its size asked of
// the window system, centring, refitting after the monitors change, and mapping it.
// Loop thread.

#include <optional>
#include <utility>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/platform/glfw/monitors.hpp"

struct GLFWwindow;

namespace trellis {

// Sizes the platform window to `units` times its scale factor (never below its
// content's minimum, never beyond its monitor's work area) and sets its minimum size.
void apply_size_now(AppWindow& w, Size units);

// Centres the platform window on the work area of `on`, or of the monitor it is on now.
void center_now(AppWindow& w, std::optional<MonitorInfo> on = std::nullopt);

// After a change of the monitors: keeps the window on a monitor and within its work area.
void refit_now(AppWindow& w);

// Sets the size limits (`least` up to the largest frame) of a window just made, not yet
// mapped, and puts it at `at` (its inside's top left corner on the screen) if given.
void place_new_window(GLFWwindow* g, PixelSize least, std::optional<std::pair<int, int>> at);

// Maps a window, waiting a bounded time for it to be viewable.
void map_window(GLFWwindow* g);

// Gives a window just mapped the focus.
void focus_window(GLFWwindow* g);

}  // namespace trellis
