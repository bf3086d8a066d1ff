/*
 * Records when top-level windows are mapped and drawn into, and sends key presses whose times can
 * be compared with those records. A reader thread takes events from one X connection and stamps
 * them with the local steady clock into a map guarded by a mutex. Callers wait on a condition
 * variable until the map holds what they ask for, and send input over a second connection. The
 * helpers at the end reduce lists of measurements to a median or percentile.
 */
#include "damage_watch.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace benchsupport {
namespace {

// Windows go away while they are watched; an error about one must not end the bench.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

Display* open_display() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw std::runtime_error("DamageWatch: cannot open the display");
  return d;
}

}  // namespace

// Once the reader runs, `watch` belongs to it alone until it is joined; callers reach its results
// only through `windows`, under `mutex`.
struct DamageWatch::Impl {
  struct Seen {
    std::optional<Clock::time_point> mapped;
    std::vector<Clock::time_point> damage;
  };

  Display* watch = nullptr;  // the reader thread's
  Display* input = nullptr;  // the caller's, for XTest
  int damage_event = 0;
  int stop_pipe[2] = {-1, -1};
  std::mutex mutex;
  std::condition_variable changed;
  std::map<XWindow, Seen> windows;
  std::thread reader;

  // Raw rectangles make the server report each drawing without the damage having to be subtracted
  // first.
  void track(::Window w) { XDamageCreate(watch, w, XDamageReportRawRectangles); }

  void handle(const XEvent& ev, Clock::time_point now) {
    std::lock_guard lock(mutex);
    if (ev.type == CreateNotify) {
      track(ev.xcreatewindow.window);
      windows[ev.xcreatewindow.window];
    } else if (ev.type == MapNotify) {
      auto& seen = windows[ev.xmap.window];
      // Only the first map counts; unmapping and mapping again keeps the old time.
      if (!seen.mapped) seen.mapped = now;
    } else if (ev.type == DestroyNotify) {
      windows.erase(ev.xdestroywindow.window);
    } else if (ev.type == damage_event + XDamageNotify) {
      const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
      windows[d.drawable].damage.push_back(now);
    }
    changed.notify_all();
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(watch), POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    for (;;) {
      // Drain Xlib's own queue before polling: events already read into it no longer make the
      // socket readable. XPending also flushes the damage requests that handle() has queued.
      while (XPending(watch)) {
        XEvent ev;
        XNextEvent(watch, &ev);
        handle(ev, Clock::now());
      }
      poll(fds, 2, -1);
      if (fds[1].revents) return;
    }
  }

  // `pred` runs with the mutex held and is tested before sleeping, so an event recorded before the
  // call counts too.
  template <class Pred>
  bool wait(Pred pred, int timeout_ms) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
  }
};

DamageWatch::DamageWatch() : impl_(std::make_unique<Impl>()) {
  // The handler is process-wide, so it covers every Xlib connection in the program.
  XSetErrorHandler(ignore_x_errors);
  Impl& m = *impl_;
  m.watch = open_display();
  m.input = open_display();
  int error_base = 0;
  if (!XDamageQueryExtension(m.watch, &m.damage_event, &error_base))
    throw std::runtime_error("DamageWatch: the X server has no XDamage");
  int major = 1, minor = 1;
  XDamageQueryVersion(m.watch, &major, &minor);
  const ::Window root = DefaultRootWindow(m.watch);
  // Selected before the tree is read, so that a window created in between is still reported.
  XSelectInput(m.watch, root, SubstructureNotifyMask);
  ::Window root_ret = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(m.watch, root, &root_ret, &parent, &children, &n)) {
    // Windows already viewable get this moment as their map time, so a `since` taken later passes
    // over them.
    const auto now = Clock::now();
    for (unsigned i = 0; i < n; ++i) {
      m.track(children[i]);
      XWindowAttributes a{};
      if (XGetWindowAttributes(m.watch, children[i], &a) && a.map_state == IsViewable)
        m.windows[children[i]].mapped = now;
    }
    if (children) XFree(children);
  }
  // The server has handled all requests above before the reader takes over the connection.
  XSync(m.watch, False);
  if (pipe(m.stop_pipe) != 0) throw std::runtime_error("DamageWatch: no pipe");
  m.reader = std::thread([&m] { m.run(); });
}

DamageWatch::~DamageWatch() {
  Impl& m = *impl_;
  const char stop = 1;
  (void)!write(m.stop_pipe[1], &stop, 1);
  // The byte in the pipe ends poll(); joining comes before closing because the reader uses both
  // the pipe and `watch`.
  m.reader.join();
  close(m.stop_pipe[0]);
  close(m.stop_pipe[1]);
  XCloseDisplay(m.watch);
  XCloseDisplay(m.input);
}

Clock::time_point DamageWatch::tap(const std::string& keysym) {
  // Only this key is pressed, with no modifier, so "A" gives the same press as "a".
  const KeyCode code = XKeysymToKeycode(impl_->input, XStringToKeysym(keysym.c_str()));
  if (!code) throw std::runtime_error("DamageWatch: no key for " + keysym);
  // GLFW drops a key press that carries the same server time (milliseconds) as the
  // last press of that key in the window, as an input method's duplicate: presses
  // come a few milliseconds apart, as no hand could press them closer.
  if (last_tap_) std::this_thread::sleep_until(*last_tap_ + std::chrono::milliseconds(5));
  XTestFakeKeyEvent(impl_->input, code, True, 0);
  XTestFakeKeyEvent(impl_->input, code, False, 0);
  // Stamped before the flush, so that whatever the press causes is recorded later than `t`.
  const auto t = Clock::now();
  XFlush(impl_->input);
  last_tap_ = t;
  return t;
}

void DamageWatch::focus(XWindow window) {
  XSetInputFocus(impl_->input, window, RevertToPointerRoot, CurrentTime);
  XSync(impl_->input, False);
}

XWindow DamageWatch::wait_new_window(Clock::time_point since, const std::vector<XWindow>& known,
                                     int timeout_ms) {
  XWindow found = 0;
  // On a timeout `found` stays 0. If several windows qualify at once, the lowest id wins, not the
  // earliest map.
  impl_->wait(
      [&] {
        for (const auto& [w, seen] : impl_->windows) {
          if (seen.mapped && *seen.mapped >= since &&
              std::find(known.begin(), known.end(), w) == known.end()) {
            found = w;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

std::optional<Clock::time_point> DamageWatch::mapped_at(XWindow window) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->windows.find(window);
  return it == impl_->windows.end() ? std::nullopt : it->second.mapped;
}

std::optional<Clock::time_point> DamageWatch::wait_damage(XWindow window, Clock::time_point since,
                                                          int timeout_ms) {
  std::optional<Clock::time_point> at;
  impl_->wait(
      [&] {
        auto it = impl_->windows.find(window);
        // An unknown window is not a failure: its events may still arrive before the timeout.
        if (it == impl_->windows.end()) return false;
        // Times are stored in order of arrival, so the first match is the earliest.
        for (auto t : it->second.damage) {
          if (t >= since) {
            at = t;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return at;
}

double median(std::vector<double> v) {
  return percentile(std::move(v), 50);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Nearest rank, and the mean of the two middle values for the median of an even count.
  if (p == 50 && v.size() % 2 == 0) return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  // For 7 values and p = 90, 6.3 rounds up to rank 7, index 6. The lower bound makes p = 0 give
  // the smallest value.
  const size_t rank = size_t(std::max(1.0, std::ceil(p / 100 * double(v.size()))));
  return v[std::min(rank, v.size()) - 1];
}

}  // namespace benchsupport
