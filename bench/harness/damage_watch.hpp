#pragma once
// Watching, from outside, when a program's windows appear and are drawn into: a
// connection of its own selects the root window's structure events and puts an XDamage
// object on every top-level window as soon as it is created; a thread of its own stamps
// each map and each drawing at the moment the server reports it. Also sends key presses
// through XTest, stamped as they go out.
//
//   benchsupport::DamageWatch watch;
//   const auto t0 = watch.tap("space");
//   auto w = watch.wait_new_window(t0, known);
//   auto painted = watch.wait_damage(w, t0);

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace benchsupport {

using Clock = std::chrono::steady_clock;
using XWindow = unsigned long;

class DamageWatch {
 public:
  // Opens the display named by DISPLAY; throws std::runtime_error without it or
  // without the XDamage extension.
  DamageWatch();
  ~DamageWatch();
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  // Presses and releases a key by its keysym name, without XTest's delay, at least 5 ms
  // after the last tap; returns when the press went out.
  Clock::time_point tap(const std::string& keysym);
  // Gives the window the keyboard focus without raising it (raising would have it
  // redraw what the windows above it covered).
  void focus(XWindow window);

  // A top-level window first mapped at or after `since` that is not in `known`; 0
  // after the timeout.
  XWindow wait_new_window(Clock::time_point since, const std::vector<XWindow>& known,
                          int timeout_ms = 10000);
  // When the window was first mapped.
  std::optional<Clock::time_point> mapped_at(XWindow window);
  // The first drawing into the window at or after `since`; nullopt after the timeout.
  std::optional<Clock::time_point> wait_damage(XWindow window, Clock::time_point since,
                                               int timeout_ms = 10000);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<Clock::time_point> last_tap_;
};

// The median and a higher percentile of `v` (0 for an empty one).
double median(std::vector<double> v);
double percentile(std::vector<double> v, double p);
inline double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}
inline const char* verdict(bool met) {
  return met ? "MET" : "MISSED";
}

}  // namespace benchsupport
