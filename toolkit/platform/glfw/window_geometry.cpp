#include "toolkit/platform/glfw/window_geometry.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "toolkit/platform/glfw/glfw_platform.hpp"
#include "toolkit/platform/glfw/glfw_x11.hpp"
#include "toolkit/platform/glfw/window_placement.hpp"
#include "toolkit/theme/scale.hpp"

namespace trellis {

namespace {

GlfwWindow& state_of(const AppWindow& w) {
  return glfw_state(w);
}

}  // namespace

// Sizes the platform window to `units` times its scale factor (never below its
// content's minimum, never beyond its monitor's work area, where the content scrolls)
// and sets its minimum size to match. The limits are lifted before
// the new size and set after it: a window manager applies a new minimum at once, so a
// minimum set first would resize the window to a size between the old and the new.
void apply_size_now(AppWindow& w, Size units) {
  GLFWwindow* g = glfw_window_of(w);
  GlfwWindow& st = state_of(w);
  const float scale = w.scale_factor();
  const Size min = w.core().min_size();
  const std::optional<MonitorInfo> monitor = monitor_now(w);
  const PixelSize limit = fit_limit(w.app(), g, monitor.value_or(MonitorInfo{}));
  const PixelSize want = fitted(
      {units_to_pixels(units.w, min.w, scale), units_to_pixels(units.h, min.h, scale)}, limit);
  const PixelSize least =
      fitted({units_to_pixels(0, min.w, scale), units_to_pixels(0, min.h, scale)}, limit);
  st.requested = want;
  st.request_pending = !(w.pixel_size() == want);
  st.held_to_screen = want.width == limit.width || want.height == limit.height;
  glfwSetWindowSizeLimits(g, GLFW_DONT_CARE, GLFW_DONT_CARE, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwSetWindowSize(g, want.width, want.height);
  glfwSetWindowSizeLimits(g, least.width, least.height, kMaxWindowPixels, kMaxWindowPixels);
}

// Centres the platform window on the work area of `on`, or of the monitor it is on now.
void center_now(AppWindow& w, std::optional<MonitorInfo> on) {
  GLFWwindow* g = glfw_window_of(w);
  int width = 0, height = 0;
  glfwGetWindowSize(g, &width, &height);
  if (!on) {
    int x = 0, y = 0;
    glfwGetWindowPos(g, &x, &y);
    std::lock_guard lock(w.app().mutex);
    const MonitorInfo* m = monitor_of(w.app().monitors, {x, y, width, height});
    if (!m) return;
    on = *m;
  }
  const auto [x, y] = centred_in_work_area(*on, width, height);
  glfwSetWindowPos(g, x, y);
}

// After a change of the monitors: a window larger than its monitor's work area now is
// made to fit (its content scrolls) and kept within the area, one left on no monitor
// is brought back onto the primary; a window that fits stays where and as it is.
void refit_now(AppWindow& w) {
  GLFWwindow* g = glfw_window_of(w);
  if (!g || w.closed()) return;
  const std::optional<MonitorInfo> monitor = monitor_now(w);
  if (!monitor) return;
  const PixelSize now = w.pixel_size();
  const PixelSize limit = fit_limit(w.app(), g, *monitor);
  PixelSize size = now;
  if (now.width > limit.width || now.height > limit.height) {
    apply_size_now(w, w.placement().size);
    size = state_of(w).requested;
  }
  const ScreenRect rect{w.pos_x.load(), w.pos_y.load(), now.width, now.height};
  std::optional<std::pair<int, int>> to;
  {
    const auto frame = frame_extents(w.app(), g);
    std::lock_guard lock(w.app().mutex);
    to = position_after_change(w.app().monitors, rect, size.width, size.height, frame);
  }
  if (to) glfwSetWindowPos(g, to->first, to->second);
}

// The size limits and the place of a window just made, as glfwSetWindowSizeLimits and
// glfwSetWindowPos set them (the same WM_NORMAL_HINTS), without the round trips they
// make to learn the window's size and whether it is mapped.
void place_new_window(GLFWwindow* g, PixelSize least, std::optional<std::pair<int, int>> at) {
  Display* display = glfwGetX11Display();
  const ::Window window = glfwGetX11Window(g);
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) {
    glfwSetWindowSizeLimits(g, least.width, least.height, kMaxWindowPixels, kMaxWindowPixels);
    if (at) glfwSetWindowPos(g, at->first, at->second);
    return;
  }
  hints->flags = PMinSize | PMaxSize | PWinGravity;
  hints->min_width = least.width;
  hints->min_height = least.height;
  hints->max_width = hints->max_height = kMaxWindowPixels;
  hints->win_gravity = StaticGravity;
  if (at) {
    // Some window managers place an unmapped window where it asks only when the hints
    // name a position (any: the window's own place is what counts).
    hints->flags |= PPosition;
    hints->x = hints->y = 0;
  }
  XSetWMNormalHints(display, window, hints);
  XFree(hints);
  if (at) XMoveWindow(display, window, at->first, at->second);
}

// Maps a window, as glfwShowWindow does, without its wait.
// GLFW 3.3 waits up to 0.1 s for the window's VisibilityNotify, but counts the time
// only while no other event is queued: while a window manager still starts up (it
// sends events at once and maps the frame seconds later), the program spun at full
// CPU inside that wait and handled nothing until the frame came. Here the wait has a
// real deadline and sleeps in poll between reads.
void map_window(GLFWwindow* g) {
  Display* display = glfwGetX11Display();
  const ::Window window = glfwGetX11Window(g);
  XMapWindow(display, window);
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  XEvent visible;
  // Reads what has come (other events stay queued for GLFW) and looks for the window's.
  // The drawing thread, waiting for a reply meanwhile, may read the event off the
  // connection between a look and the poll: the poll wakes now and then to look again.
  constexpr int kLookAgainMs = 2;
  while (!XCheckTypedWindowEvent(display, window, VisibilityNotify, &visible)) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    if (poll(&connection, 1, std::min(int(left.count()), kLookAgainMs)) < 0 && errno != EINTR)
      break;
  }
}

// A window manager is asked to activate the window; without one, it takes the input
// focus once it is viewable.
void focus_window(GLFWwindow* g) {
  glfwFocusWindow(g);
}

}  // namespace trellis
