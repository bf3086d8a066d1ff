// Extra windows in the real program, under each presenter: from the main window,
// Space on "Connections" opens 1, 10 and 50 Connections windows one after another (a
// fresh program for each count); each is timed from the key press to the window mapped
// and to its first drawing (XDamage). Resident memory is read before, with all open,
// and after WM_DELETE_WINDOW has closed them all. The floors do the same: a raw Xlib
// program ("xlib") and an FLTK one ("fltk"), whose main window opens a window of the
// Connections window's size on Space.
//
//   bench_windows_open_close [gl|software|xlib|fltk]...     (default: all)
//
// Targets (software presenter, 50 windows, scale 1): an extra window drawn within
// 10 ms of the press (median) and costing at most 1.5 MB; after closing them all,
// resident memory within 2 MB of what it was before.

#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness/damage_watch.hpp"
#include "harness/vistrel.hpp"

namespace {

using namespace benchsupport;

struct Row {
  std::string renderer;
  int count = 0;
  std::vector<double> mapped, painted;
  double before = 0, open = 0, closed = 0;
  double per_window() const { return (open - before) / count; }
};

// Lets frames, tap animations and the freeing of memory settle before a reading.
void settle() {
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

// A floor program: its main window, focused, opens a window on each Space.
class Floor {
 public:
  Floor(const std::string& binary, const std::string& title, DamageWatch& watch,
        testsupport::XDisplay& x)
      : process_({.args = {binary}}), watch_(watch), x_(x) {
    const auto started = Clock::now();
    main_ = x_.wait_for_window(title, 0);
    if (!main_ || !watch_.wait_damage(main_, started))
      throw std::runtime_error(binary + " drew no main window:\n" + process_.stderr_text());
    watch_.focus(main_);
  }
  ~Floor() {
    process_.signal(SIGTERM);
    process_.wait_exit(10000);
  }
  testsupport::Process& process() { return process_; }
  double rss_mb() {
    const auto stats = testsupport::read_process_stats(process_.pid());
    return stats ? double(stats->rss_kb) / 1024 : 0;
  }
  Opened open_connections() { return open_by_space(watch_, main_, opened_); }
  bool close_connections() { return close_all(x_, opened_); }

 private:
  testsupport::Process process_;
  DamageWatch& watch_;
  testsupport::XDisplay& x_;
  XWindow main_ = 0;
  std::vector<XWindow> opened_;
};

template <class Program>
bool measure_with(Program& v, Row& row) {
  settle();
  row.before = v.rss_mb();
  for (int i = 0; i < row.count; ++i) {
    const auto opened = v.open_connections();
    if (!opened.window) {
      std::fprintf(stderr, "%s: window %d did not come up; it wrote:\n%s\n", row.renderer.c_str(),
                   i + 1, v.process().stderr_text().c_str());
      return false;
    }
    row.mapped.push_back(opened.mapped_ms);
    row.painted.push_back(opened.painted_ms);
  }
  settle();
  row.open = v.rss_mb();
  if (!v.close_connections()) {
    std::fprintf(stderr, "%s: windows still open after WM_DELETE_WINDOW\n", row.renderer.c_str());
    return false;
  }
  settle();
  row.closed = v.rss_mb();
  return true;
}

bool measure(Row& row, DamageWatch& watch, testsupport::XDisplay& x) {
  if (row.renderer == "xlib") {
    Floor f(FLOOR_XLIB_WINDOW_BINARY, "Xlib floor", watch, x);
    return measure_with(f, row);
  }
  if (row.renderer == "fltk") {
#ifdef FLOOR_FLTK_WINDOW_BINARY
    Floor f(FLOOR_FLTK_WINDOW_BINARY, "FLTK floor", watch, x);
    return measure_with(f, row);
#else
    std::fprintf(stderr, "fltk: built without FLTK's development files\n");
    return false;
#endif
  }
  Vistrel v(row.renderer, watch, x);
  return measure_with(v, row);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> renderers(argv + 1, argv + argc);
  if (renderers.empty()) renderers = {"gl", "software", "xlib", "fltk"};
  testsupport::ensure_display();
  DamageWatch watch;
  testsupport::XDisplay x;

  std::vector<Row> rows;
  for (const auto& r : renderers) {
    for (int n : {1, 10, 50}) {
      rows.push_back({.renderer = r, .count = n});
      if (!measure(rows.back(), watch, x)) return 1;
    }
  }

  std::printf("%-9s %7s  %-17s  %-26s  %s\n", "", "", "press->mapped ms", "press->drawn ms",
              "resident memory, MB");
  std::printf("%-9s %7s  %8s %8s  %8s %8s %8s  %8s %8s %10s %8s %13s\n", "presenter", "windows",
              "median", "max", "median", "p90", "max", "before", "all open", "per window", "closed",
              "closed-before");
  for (const Row& r : rows) {
    std::printf("%-9s %7d  %8.1f %8.1f  %8.1f %8.1f %8.1f  %8.1f %8.1f %10.2f %8.1f %+13.2f\n",
                r.renderer.c_str(), r.count, median(r.mapped), percentile(r.mapped, 100),
                median(r.painted), percentile(r.painted, 90), percentile(r.painted, 100), r.before,
                r.open, r.per_window(), r.closed, r.closed - r.before);
  }

  for (const Row& r : rows) {
    if (r.renderer != "software" || r.count != 50) continue;
    std::printf("\ntargets, software presenter, 50 windows at scale 1:\n");
    std::printf("  %-44s %8.1f ms   <= 10 ms   %s\n", "extra window, press -> drawn (median)",
                median(r.painted), verdict(median(r.painted) <= 10));
    std::printf("  %-44s %8.2f MB   <= 1.5 MB  %s\n", "extra window, resident memory",
                r.per_window(), verdict(r.per_window() <= 1.5));
    std::printf("  %-44s %+8.2f MB   <= 2 MB    %s\n", "after closing all 50, against before",
                r.closed - r.before, verdict(r.closed - r.before <= 2));
  }
  return 0;
}
