#include "support/window_manager.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/support.hpp"

namespace testsupport {
namespace {

// Openbox's own configuration as the package installs it: with it given explicitly,
// a developer's ~/.config/openbox/rc.xml (key bindings that would swallow the keys a
// test sends, other focus rules) never comes into play.
constexpr const char* kSystemConfig = "/etc/xdg/openbox/rc.xml";

std::optional<::Window> window_property(Display* dpy, ::Window w, Atom property) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, 1, False, XA_WINDOW, &actual, &format, &count, &after,
                         &data) != Success ||
      !data) {
    return std::nullopt;
  }
  std::optional<::Window> out;
  if (actual == XA_WINDOW && format == 32 && count == 1) out = *reinterpret_cast<::Window*>(data);
  XFree(data);
  return out;
}

}  // namespace

std::string window_manager_name(XDisplay& x) {
  auto* dpy = static_cast<Display*>(x.native());
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
  // The root names the check window, and the check window names itself: a property
  // left on the root by a window manager that has gone names a window that no longer
  // exists or lacks it.
  const auto child = window_property(dpy, x.root(), check);
  if (!child || window_property(dpy, *child, check) != child) return {};
  const Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name = "(unnamed)";
  if (XGetWindowProperty(dpy, *child, net_wm_name, 0, 256, False, utf8, &actual, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (actual == utf8 && count > 0) name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

std::string ensure_window_manager() {
  // Started once per test program; later suites find it running.
  static std::string started_name;
  if (!started_name.empty()) return started_name;
  XDisplay x;
  if (std::string running = window_manager_name(x); !running.empty()) return running;

  // A log per display: test programs running at the same time each have their own.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::replace_if(
      display.begin(), display.end(), [](char c) { return c == ':' || c == '/'; }, '-');
  const std::string log = output_dir() + "/openbox" + display + ".log";
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("ensure_window_manager: fork failed");
  if (pid == 0) {
    // Ended by the kernel with the thread that started it, as the X server is.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (access(kSystemConfig, R_OK) == 0) {
      execlp("openbox", "openbox", "--sm-disable", "--config-file", kSystemConfig,
             static_cast<char*>(nullptr));
    } else {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    }
    _exit(127);
  }

  std::optional<int> ended;
  bool up = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!up && !ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      started_name = window_manager_name(x);
      up = !started_name.empty();
    }
  }
  if (ended) {
    throw std::runtime_error("ensure_window_manager: openbox ended with status " +
                             std::to_string(*ended) + " (see " + log + ")");
  }
  if (!up) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("ensure_window_manager: openbox did not take over the display");
  }
  // Named on the root window is not yet managing windows: a window mapped while the
  // window manager still starts up is never framed (openbox misses its map request).
  if (!wait_until_managing(x))
    throw std::runtime_error("ensure_window_manager: openbox frames no window");
  return started_name;
}

bool wait_until_managing(XDisplay& x, int timeout_ms) {
  // A probe window that gets reparented into a frame shows it manages; one that is not
  // framed within a moment is replaced by a fresh one, mapped anew.
  auto* dpy = static_cast<Display*>(x.native());
  const auto map_probe = [&] {
    const Window w = XCreateSimpleWindow(dpy, x.root(), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    return w;
  };
  Window probe = map_probe();
  auto mapped_at = std::chrono::steady_clock::now();
  const auto until = mapped_at + std::chrono::milliseconds(timeout_ms);
  bool framed = false;
  while (!framed && std::chrono::steady_clock::now() < until) {
    Window root = 0, parent_window = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(dpy, probe, &root, &parent_window, &children, &count)) {
      if (children) XFree(children);
      framed = parent_window != root;
    }
    if (framed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() - mapped_at > std::chrono::milliseconds(250)) {
      XDestroyWindow(dpy, probe);
      probe = map_probe();
      mapped_at = std::chrono::steady_clock::now();
    }
  }
  XDestroyWindow(dpy, probe);
  XSync(dpy, False);
  if (framed) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return framed;
}

void activate_window(XDisplay& x, XWindow window) {
  auto* dpy = static_cast<Display*>(x.native());
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // from a pager: the user's own choice, never refused
  ev.xclient.data.l[1] = CurrentTime;
  ev.xclient.data.l[2] = 0;
  XSendEvent(dpy, x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(dpy, False);
}

}  // namespace testsupport
