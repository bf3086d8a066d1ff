/*
 * Builds the list of monitors from the X server and decides where windows go on it. Reading tries
 * RandR first, then Xinerama, then the root window as one monitor, so the list that comes back has
 * at least one entry; root window properties then narrow each monitor to its work area. The other
 * functions with external linkage are plain geometry on that list and make no X calls. They fall
 * back on the front entry, which is why the RandR reader puts the primary monitor there.
 */
#include "toolkit/platform/glfw/monitors.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <string>

#include "toolkit/platform/glfw/glfw_platform.hpp"

namespace trellis {
namespace {

ScreenRect rect_of(const MonitorInfo& m) {
  return {m.x, m.y, m.width, m.height};
}

// Right and bottom edges are exclusive, so monitors side by side share nothing: one ending at x
// 1920 and one starting there give x1 <= x0 and an empty result.
ScreenRect intersection(const ScreenRect& a, const ScreenRect& b) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width);
  const int y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Widened before multiplying, so the product is not computed in int.
long area(const ScreenRect& r) {
  return long(r.width) * long(r.height);
}

// The work area starts as the whole monitor; set_work_areas replaces it once the list is complete.
MonitorInfo monitor(int x, int y, int width, int height, int width_mm) {
  MonitorInfo m;
  m.x = x;
  m.y = y;
  m.width = width;
  m.height = height;
  m.work_x = x;
  m.work_y = y;
  m.work_width = width;
  m.work_height = height;
  m.density = {width, width_mm, 1};
  return m;
}

std::vector<MonitorInfo> randr_monitors(Display* display, ::Window root) {
  std::vector<MonitorInfo> out;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // 105 stands for version 1.5, the first with XRRGetMonitors. An older server gives an empty
  // list, which sends read_monitors on to Xinerama.
  if (!XRRQueryExtension(display, &event_base, &error_base) ||
      !XRRQueryVersion(display, &major, &minor) || major * 100 + minor < 105)
    return out;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  if (!monitors) return out;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& r = monitors[i];
    if (r.width <= 0 || r.height <= 0) continue;
    MonitorInfo m = monitor(r.x, r.y, r.width, r.height, r.mwidth);
    // The primary monitor goes to the front, and the others keep the server's order behind it.
    if (r.primary) out.insert(out.begin(), m);
    else out.push_back(m);
  }
  XRRFreeMonitors(monitors);
  return out;
}

std::vector<MonitorInfo> xinerama_heads(Display* display) {
  std::vector<MonitorInfo> out;
  int event_base = 0, error_base = 0;
  if (!XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display))
    return out;
  int count = 0;
  XineramaScreenInfo* heads = XineramaQueryScreens(display, &count);
  if (!heads) return out;
  // Xinerama tells no physical size: each head counts as the screen's density.
  const int screen = DefaultScreen(display);
  // For example, a screen 3840 pixels and 1016 mm wide makes a head of 1920 pixels 508 mm wide.
  const double mm_per_px = double(DisplayWidthMM(display, screen)) / DisplayWidth(display, screen);
  for (int i = 0; i < count; ++i) {
    const XineramaScreenInfo& h = heads[i];
    if (h.width <= 0 || h.height <= 0) continue;
    out.push_back(monitor(h.x_org, h.y_org, h.width, h.height, int(h.width * mm_per_px + 0.5)));
  }
  XFree(heads);
  return out;
}

MonitorInfo root_monitor(Display* display, ::Window root) {
  ::Window r = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  const int screen = DefaultScreen(display);
  // The root's size as it is now (Xlib's own figures lag behind a change of mode).
  if (!XGetGeometry(display, root, &r, &x, &y, &width, &height, &border, &depth)) {
    width = unsigned(DisplayWidth(display, screen));
    height = unsigned(DisplayHeight(display, screen));
  }
  return monitor(0, 0, int(width), int(height), DisplayWidthMM(display, screen));
}

// The 32-bit values of a property of the root window (CARDINAL).
std::vector<long> cardinals(Display* display, ::Window root, const char* name) {
  std::vector<long> out;
  // True looks the atom up without creating it: a name nobody has interned cannot be a property of
  // the root.
  const Atom atom = XInternAtom(display, name, True);
  if (atom == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length limit counts 32-bit units, so at most 4096 values are read. A property of another
  // type or format counts as absent.
  if (XGetWindowProperty(display, root, atom, 0, 4096, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == XA_CARDINAL && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);  // format 32 comes as longs
    out.assign(v, v + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

std::vector<MonitorInfo> read_monitors(Display* display) {
  const ::Window root = DefaultRootWindow(display);
  std::vector<MonitorInfo> monitors = randr_monitors(display, root);
  if (monitors.empty()) monitors = xinerama_heads(display);
  if (monitors.empty()) monitors.push_back(root_monitor(display, root));

  const std::vector<long> current = cardinals(display, root, "_NET_CURRENT_DESKTOP");
  const long desktop = current.empty() ? 0 : current.front();
  std::optional<ScreenRect> desktop_area;
  const std::vector<long> areas = cardinals(display, root, "_NET_WORKAREA");
  // Each desktop has four values, so desktop 1 needs at least eight and starts at index 4. A
  // negative desktop is refused before the cast would turn it into a huge index.
  if (desktop >= 0 && size_t(desktop) * 4 + 4 <= areas.size()) {
    const long* a = &areas[size_t(desktop) * 4];
    desktop_area = ScreenRect{int(a[0]), int(a[1]), int(a[2]), int(a[3])};
  }
  std::vector<ScreenRect> per_monitor;
  const std::vector<long> own =
      cardinals(display, root, ("_GTK_WORKAREAS_D" + std::to_string(desktop)).c_str());
  // An incomplete group of four at the end is dropped.
  for (size_t i = 0; i + 4 <= own.size(); i += 4)
    per_monitor.push_back({int(own[i]), int(own[i + 1]), int(own[i + 2]), int(own[i + 3])});
  set_work_areas(monitors, desktop_area, per_monitor);
  return monitors;
}

// Rectangles are matched to monitors by largest overlap, so their order need not agree. A monitor
// that none touches gets its part of the desktop's area: with {0, 30, 3840, 1050}, a monitor at
// {1920, 0, 1920, 1080} gets {1920, 30, 1920, 1050}. Failing that too, it keeps its whole surface.
void set_work_areas(std::vector<MonitorInfo>& monitors, const std::optional<ScreenRect>& desktop,
                    const std::vector<ScreenRect>& per_monitor) {
  for (MonitorInfo& m : monitors) {
    const ScreenRect whole = rect_of(m);
    ScreenRect work;
    for (const ScreenRect& r : per_monitor) {
      const ScreenRect on = intersection(whole, r);
      if (area(on) > area(work)) work = on;
    }
    if (area(work) == 0 && desktop) work = intersection(whole, *desktop);
    if (area(work) == 0) work = whole;
    m.work_x = work.x;
    m.work_y = work.y;
    m.work_width = work.width;
    m.work_height = work.height;
  }
}

// The monitor holding the window's centre wins, then the one with the largest overlap, then the
// front one. The result points into the list, so it must not outlive it; it is null only for an
// empty list.
const MonitorInfo* monitor_of(const std::vector<MonitorInfo>& monitors, const ScreenRect& window) {
  if (monitors.empty()) return nullptr;
  const int cx = window.x + window.width / 2, cy = window.y + window.height / 2;
  for (const MonitorInfo& m : monitors) {
    if (cx >= m.x && cx < m.x + m.width && cy >= m.y && cy < m.y + m.height) return &m;
  }
  const MonitorInfo* best = &monitors.front();
  long best_area = 0;
  for (const MonitorInfo& m : monitors) {
    const long a = area(intersection(rect_of(m), window));
    if (a > best_area) {
      best_area = a;
      best = &m;
    }
  }
  return best;
}

const MonitorInfo* monitor_for_new_window(const std::vector<MonitorInfo>& monitors,
                                          const std::optional<ScreenRect>& active_window) {
  if (monitors.empty()) return nullptr;
  if (active_window) return monitor_of(monitors, *active_window);
  return &monitors.front();
}

std::pair<int, int> centred_in_work_area(const MonitorInfo& m, int width, int height) {
  // A window larger than the area starts at its corner instead of spilling past the left or top:
  // the negative margin becomes 0.
  const int x = m.work_x + std::max(0, (m.work_width - width) / 2);
  const int y = m.work_y + std::max(0, (m.work_height - height) / 2);
  return {x, y};
}

// No value means the window can stay where it is. One that lies on no monitor is centred on the
// front one.
std::optional<std::pair<int, int>> position_after_change(const std::vector<MonitorInfo>& monitors,
                                                         const ScreenRect& window, int width,
                                                         int height,
                                                         const std::array<long, 4>& frame) {
  if (monitors.empty()) return std::nullopt;
  const bool on_one = std::any_of(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) {
    return area(intersection(rect_of(m), window)) > 0;
  });
  if (!on_one) return centred_in_work_area(monitors.front(), width, height);
  // Only a window that gets smaller in some direction is moved back into the work area.
  if (width >= window.width && height >= window.height) return std::nullopt;
  const MonitorInfo& m = *monitor_of(monitors, window);
  // The inside's corner between the area's first position with the frame and its last.
  const auto within = [](int at, int start, int length, long before, long after, int size) {
    const int first = start + int(before);
    const int last = start + length - int(after) - size;
    // With an area of 1920 from 0, borders of 5 and a size of 800, positions run from 5 to 1115,
    // so 1500 becomes 1115. When the window does not fit, last falls below first; the outer max
    // then picks first, keeping the left or top frame edge inside the area.
    return std::max(first, std::min(at, last));
  };
  return std::pair<int, int>{within(window.x, m.work_x, m.work_width, frame[0], frame[1], width),
                             within(window.y, m.work_y, m.work_height, frame[2], frame[3], height)};
}

}  // namespace trellis
