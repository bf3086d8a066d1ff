#include "toolkit/platform/glfw/window_placement.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "toolkit/platform/glfw/glfw_platform.hpp"
#include "toolkit/platform/glfw/glfw_x11.hpp"

namespace trellis {

std::array<long, 4> frame_extents(App::Impl& app, GLFWwindow* g) {
  Display* display = glfwGetX11Display();
  const Atom atom = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
  if (atom == None) return {};
  auto read = [&](GLFWwindow* of) -> std::optional<std::array<long, 4>> {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::array<long, 4>> out;
    if (XGetWindowProperty(display, glfwGetX11Window(of), atom, 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 4) {
      const long* v = reinterpret_cast<const long*>(data);  // format 32 comes as longs
      out = std::array<long, 4>{v[0], v[1], v[2], v[3]};
    }
    if (data) XFree(data);
    return out;
  };
  if (g) {
    if (auto own = read(g)) return *own;
  }
  for (const auto& w : app.window_snapshot()) {
    GLFWwindow* other = glfw_window_of(*w);
    if (other && other != g) {
      if (auto e = read(other)) return *e;
    }
  }
  return {};
}

namespace {

// Where the program's active window is: one of its windows other than `except` that
// has the keyboard focus.
std::optional<ScreenRect> active_window_rect(App::Impl& app, const AppWindow& except) {
  std::vector<std::shared_ptr<AppWindow>> others;
  for (const auto& w : app.window_snapshot()) {
    if (w.get() != &except && glfw_window_of(*w) && !w->closed()) others.push_back(w);
  }
  if (others.empty()) return std::nullopt;
  // The server is asked once for all of them (glfwGetWindowAttrib asks for each).
  ::Window focused = 0;
  int revert = 0;
  XGetInputFocus(glfwGetX11Display(), &focused, &revert);
  for (const auto& w : others) {
    if (glfwGetX11Window(glfw_window_of(*w)) != focused) continue;
    const PixelSize px = w->pixel_size();
    return ScreenRect{w->pos_x.load(), w->pos_y.load(), px.width, px.height};
  }
  return std::nullopt;
}

}  // namespace

// The largest inside a window may have on the monitor: its work area less the
// window manager's frame. Unbounded where no monitor is known.
PixelSize fit_limit(App::Impl& app, GLFWwindow* g, const MonitorInfo& m) {
  if (m.work_width <= 0 || m.work_height <= 0) return {kMaxWindowPixels, kMaxWindowPixels};
  const auto f = frame_extents(app, g);
  const auto side = [](long area, long frame) {
    return int(std::clamp<long>(area - std::clamp<long>(frame, 0, area / 4), 1, kMaxWindowPixels));
  };
  return {side(m.work_width, f[0] + f[1]), side(m.work_height, f[2] + f[3])};
}

PixelSize fitted(PixelSize size, PixelSize limit) {
  return {std::min(size.width, limit.width), std::min(size.height, limit.height)};
}

// The monitor the window is on now (mostly).
std::optional<MonitorInfo> monitor_now(AppWindow& w) {
  const PixelSize px = w.pixel_size();
  std::lock_guard lock(w.app().mutex);
  const MonitorInfo* m =
      monitor_of(w.app().monitors, {w.pos_x.load(), w.pos_y.load(), px.width, px.height});
  return m ? std::optional<MonitorInfo>(*m) : std::nullopt;
}

// The monitor a new window goes to (none known: a monitor of nothing, factor 1).
MonitorInfo monitor_for_new(App::Impl& app, const AppWindow& window) {
  const std::optional<ScreenRect> active = active_window_rect(app, window);
  std::lock_guard lock(app.mutex);
  const MonitorInfo* m = monitor_for_new_window(app.monitors, active);
  return m ? *m : MonitorInfo{};
}

}  // namespace trellis
