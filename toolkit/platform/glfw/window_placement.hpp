#pragma once
// Where a window goes and how large it may be on the desktop: the monitor a new window
// opens on, and the most of a monitor's work area a window's inside may take (less the
// window manager's frame). Loop thread.

#include <array>
#include <optional>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/platform/glfw/monitors.hpp"

struct GLFWwindow;

namespace trellis {

// The frame the window manager puts around a window (_NET_FRAME_EXTENTS: left, right,
// top, bottom), as the window `g` or, before it has one (null), another of the
// program's shows it; none known: no frame.
std::array<long, 4> frame_extents(App::Impl& app, GLFWwindow* g);

// The largest inside a window `g` (null for one not made yet) may have on the monitor:
// its work area less the frame the window manager puts around windows. Unbounded
// where no monitor is known.
PixelSize fit_limit(App::Impl& app, GLFWwindow* g, const MonitorInfo& m);

// `size`, no larger than `limit` on either side.
PixelSize fitted(PixelSize size, PixelSize limit);

// The monitor the window is on now (mostly); none when no monitor is known.
std::optional<MonitorInfo> monitor_now(AppWindow& w);

// The monitor a new window goes to: that of the program's active window, else the
// primary (none known: a monitor of nothing, factor 1).
MonitorInfo monitor_for_new(App::Impl& app, const AppWindow& window);

}  // namespace trellis
