#pragma once
// The display's monitors as the X server describes them, and where a new window goes.
//
// Monitors come from RandR 1.5 (the monitors the desktop's display settings define,
// one of them primary), else from Xinerama's heads (the first counting as primary),
// else the root window stands for one monitor. Each one's work area is what the window
// manager leaves free of panels: its own area where the manager gives one per monitor
// (_GTK_WORKAREAS_D<desktop>), else the part of the desktop's one area (_NET_WORKAREA)
// that lies on it, else the whole monitor.

#include <array>
#include <optional>
#include <vector>

#include "toolkit/app/app_impl.hpp"

typedef struct _XDisplay Display;

namespace trellis {

// A rectangle of the virtual screen, in pixels.
struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The monitors of the display, the primary first, each with its work area; the
// content scale of their densities is left at 1. Loop thread.
std::vector<MonitorInfo> read_monitors(Display* display);

// Gives each monitor its work area: of the per-monitor areas, the largest part of one
// that lies on the monitor; else the part of the desktop's area on it; else the whole
// monitor (an area that misses the monitor, or none, leaves it whole).
void set_work_areas(std::vector<MonitorInfo>& monitors, const std::optional<ScreenRect>& desktop,
                    const std::vector<ScreenRect>& per_monitor);

// The monitor a new window goes to: the one that holds the centre of the program's
// active window when it has one (the window whose button opened the new one), else
// the primary. Null when no monitor is known.
const MonitorInfo* monitor_for_new_window(const std::vector<MonitorInfo>& monitors,
                                          const std::optional<ScreenRect>& active_window);

// The monitor that holds the point, else the one the rectangle overlaps most, else the
// primary. Null when no monitor is known.
const MonitorInfo* monitor_of(const std::vector<MonitorInfo>& monitors, const ScreenRect& window);

// The top-left corner that centres a window of this size in the monitor's work area;
// one larger than the area starts at the area's top-left corner, so its title bar and
// its start stay on screen.
std::pair<int, int> centred_in_work_area(const MonitorInfo& monitor, int width, int height);

// Where an open window (`window`, its inside) goes once the monitors changed, given the
// size it has from now on: one that lies on no monitor any more is centred on the
// primary's work area, as desktops bring such windows back; one made smaller to fit is
// moved as little as keeps it, with its frame (left, right, top, bottom), within its
// monitor's work area; any other stays where it is (nullopt).
std::optional<std::pair<int, int>> position_after_change(const std::vector<MonitorInfo>& monitors,
                                                         const ScreenRect& window, int width,
                                                         int height,
                                                         const std::array<long, 4>& frame);

}  // namespace trellis
