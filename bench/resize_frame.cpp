// Full frame after a resize: the time from a resize of a window, made from outside as a
// border being dragged, to the program's whole new frame reaching the X server, for the
// toolkit's software presenter and a GTK 3 window (when it was built), at scales 1, 2
// and 3, on the same X display (Xvfb when DISPLAY is unset), taking turns.
//
//   bench_resize_frame [rounds] [other toolkit demo binary...]
//
// Each round drags the window's corner out by 24 steps of 8 pixels times the scale and
// back again, 40 ms apart; a step counts once the server reports a drawing that covers
// the whole window at its new size, as far as it lies on the screen (XDamage, raw
// rectangles), which the server's own painting of the newly exposed strips never does. Medians of
// all steps. Other demo binaries given (an earlier build, say) are measured in the same run, as
// "toolkit <n>".
//
// Target: the toolkit at or under GTK 3's median at each scale.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness/damage_watch.hpp"
#include "support/process.hpp"
#include "support/support.hpp"
#include "support/x11.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Process;

struct Subject {
  std::string name;
  std::vector<std::string> args;
  std::string title;
  // The environment for a scale.
  std::vector<std::pair<std::string, std::optional<std::string>>> (*env)(int scale);
};

std::vector<std::pair<std::string, std::optional<std::string>>> toolkit_env(int scale) {
  return {{"TRELLIS_RENDERER", "software"},
          {"TRELLIS_SCALE", std::to_string(scale)},
          {"RESOURCE_NAME", std::nullopt}};
}

std::vector<std::pair<std::string, std::optional<std::string>>> gtk_env(int scale) {
  return {{"GDK_SCALE", std::to_string(scale)}, {"NO_AT_BRIDGE", "1"}};
}

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

// Milliseconds of each resize step of one run of the subject at the scale; empty on
// failure.
std::vector<double> run(const Subject& s, int scale, Display* dpy, int damage_event) {
  std::vector<std::string> args = s.args;
  Process p({.args = args, .env = s.env(scale)});
  testsupport::XDisplay x;
  const testsupport::XWindow w = x.wait_for_window(s.title, p.pid(), 20000);
  if (!w) {
    std::fprintf(stderr, "%s: no window; it wrote:\n%s\n", s.name.c_str(), p.stderr_text().c_str());
    return {};
  }
  // Its first frames drawn and done with.
  testsupport::eventually([] { return false; }, std::chrono::milliseconds(700));
  auto g = x.geometry(w);
  if (!g) return {};
  const Damage damage = XDamageCreate(dpy, w, XDamageReportRawRectangles);
  XSync(dpy, False);
  std::vector<double> steps;
  const int step = 8 * scale, count = 24;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 1; i <= count; ++i) sizes.push_back({g->width + i * step, g->height + i * step});
  for (int i = count - 1; i >= 0; --i) sizes.push_back({g->width + i * step, g->height + i * step});
  for (auto [width, height] : sizes) {
    // A drag moves at a pace a person's hand has, not a frame on top of another (a
    // toolkit that paces its frames would otherwise be measured waiting for its clock).
    testsupport::eventually([] { return false; }, std::chrono::milliseconds(40));
    // The server reports drawing on the screen only: the part of the window off its
    // edges is never seen drawn.
    const int seen_w = std::min(width, x.screen_width() - g->x);
    const int seen_h = std::min(height, x.screen_height() - g->y);
    // What came before the step is not its drawing.
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
    const auto start = Clock::now();
    XResizeWindow(dpy, w, unsigned(width), unsigned(height));
    XFlush(dpy);
    std::optional<Clock::time_point> whole;
    const auto give_up = start + std::chrono::seconds(5);
    while (!whole && Clock::now() < give_up) {
      while (!whole && XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type != damage_event + XDamageNotify) continue;
        const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
        if (d.area.x <= 0 && d.area.y <= 0 && d.area.x + d.area.width >= seen_w &&
            d.area.y + d.area.height >= seen_h)
          whole = Clock::now();
      }
      if (!whole) {
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, 5);
      }
    }
    if (!whole) {
      std::fprintf(stderr, "%s at scale %d: no whole frame at %dx%d\n", s.name.c_str(), scale,
                   width, height);
      break;
    }
    steps.push_back(std::chrono::duration<double, std::milli>(*whole - start).count());
  }
  XDamageDestroy(dpy, damage);
  XSync(dpy, False);
  x.send_delete_window(w);
  if (!p.wait_exit(5000)) {
    p.signal(SIGKILL);
    p.wait_exit(5000);
  }
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  testsupport::ensure_display();
  Display* dpy = XOpenDisplay(nullptr);
  int damage_event = 0, damage_error = 0;
  if (!dpy || !XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    std::fprintf(stderr, "no display with XDamage\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);

  std::vector<Subject> subjects = {
      {"toolkit", {TRELLIS_DEMO_BINARY, "--single"}, "Trellis Demo", toolkit_env}};
  for (int i = 2; i < argc; ++i) {
    subjects.push_back(
        {"toolkit " + std::to_string(i - 1), {argv[i], "--single"}, "Trellis Demo", toolkit_env});
  }
#ifdef GTK_HELLO_BINARY
  subjects.push_back({"GTK 3", {GTK_HELLO_BINARY, "400", "600"}, "GTK hello", gtk_env});
#endif

  std::printf("%-12s %6s %10s %10s %8s\n", "subject", "scale", "median ms", "p90 ms", "steps");
  bool ok = true;
  for (int scale : {1, 2, 3}) {
    std::map<std::string, std::vector<double>> all;
    for (int r = 0; r < rounds; ++r) {
      for (const auto& s : subjects) {
        auto steps = run(s, scale, dpy, damage_event);
        if (steps.empty()) ok = false;
        all[s.name].insert(all[s.name].end(), steps.begin(), steps.end());
      }
    }
    for (const auto& s : subjects) {
      const auto& v = all[s.name];
      std::printf("%-12s %6d %10.2f %10.2f %8zu\n", s.name.c_str(), scale, benchsupport::median(v),
                  benchsupport::percentile(v, 90), v.size());
    }
    std::fflush(stdout);
  }
  XCloseDisplay(dpy);
  return ok ? 0 : 1;
}
