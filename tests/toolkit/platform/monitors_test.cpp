/*
 * Checks the geometry that decides where windows go, using plain rectangles and no display. One
 * test gives monitors their work areas, and the others choose a monitor for a new window, centre a
 * window in a work area, and reposition open windows after the monitors change. The primary
 * monitor is the first in each list, and here it stands to the right of the other, so list order
 * and left-to-right order differ.
 */
#include "toolkit/platform/glfw/monitors.hpp"

#include <gtest/gtest.h>

namespace trellis {
namespace {

// The work area starts as the whole monitor; tests that need a panel narrow it afterwards.
MonitorInfo monitor(int x, int y, int width, int height) {
  MonitorInfo m;
  m.x = m.work_x = x;
  m.y = m.work_y = y;
  m.width = m.work_width = width;
  m.height = m.work_height = height;
  return m;
}

ScreenRect work_of(const MonitorInfo& m) {
  return {m.work_x, m.work_y, m.work_width, m.work_height};
}

// Two monitors side by side, the right one primary (first), as RandR lists them.
const std::vector<MonitorInfo> kPair = {monitor(1920, 0, 1920, 1080), monitor(0, 0, 1920, 1080)};

TEST(WorkAreasTest, EachMonitorGetsItsOwnPartOfWhatTheWindowManagerLeaves) {
  // The desktop area spans both monitors, so each gets its overlap with it: {0, 30, 3840, 1050}
  // leaves the right one {1920, 30, 1920, 1050}. An empty overlap leaves the monitor whole. The
  // per-monitor areas are listed left first, against the order of kPair, so they have to be
  // matched by position and not by index.
  struct Case {
    const char* name;
    std::optional<ScreenRect> desktop;
    std::vector<ScreenRect> per_monitor;
    ScreenRect right, left;
  } cases[] = {
      {"no work area: the whole monitors",
       std::nullopt,
       {},
       {1920, 0, 1920, 1080},
       {0, 0, 1920, 1080}},
      {"a panel along the top of the desktop's area",
       ScreenRect{0, 30, 3840, 1050},
       {},
       {1920, 30, 1920, 1050},
       {0, 30, 1920, 1050}},
      {"per-monitor areas win: the panel on the left monitor only",
       ScreenRect{0, 30, 3840, 1050},
       {{0, 30, 1920, 1050}, {1920, 0, 1920, 1080}},
       {1920, 0, 1920, 1080},
       {0, 30, 1920, 1050}},
      {"a desktop area that misses a monitor leaves it whole",
       ScreenRect{0, 0, 1920, 1080},
       {},
       {1920, 0, 1920, 1080},
       {0, 0, 1920, 1080}},
      {"an empty desktop area",
       ScreenRect{0, 0, 0, 0},
       {},
       {1920, 0, 1920, 1080},
       {0, 0, 1920, 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, since set_work_areas changes the monitors in place.
    std::vector<MonitorInfo> monitors = kPair;
    set_work_areas(monitors, c.desktop, c.per_monitor);
    EXPECT_EQ(work_of(monitors[0]), c.right);
    EXPECT_EQ(work_of(monitors[1]), c.left);
  }
}

TEST(PlacementTest, ANewWindowGoesToTheActiveWindowsMonitorElseThePrimary) {
  // The window's centre decides first: across the seam it is at 1500 + 300 = 1800, left of 1920.
  // At {-300, 1000, 500, 400} the centre is (-50, 1200), on no monitor, but a 200 by 80 part still
  // overlaps the left one.
  struct Case {
    const char* name;
    std::optional<ScreenRect> active;
    int expected_x;  // the monitor's left edge
  } cases[] = {
      {"no active window: the primary", std::nullopt, 1920},
      {"active on the left monitor", ScreenRect{100, 100, 400, 600}, 0},
      {"active on the primary", ScreenRect{2000, 100, 400, 600}, 1920},
      {"across the seam, its centre on the left", ScreenRect{1500, 0, 600, 600}, 0},
      {"its centre off every monitor: where most of it is", ScreenRect{-300, 1000, 500, 400}, 0},
      {"wholly off every monitor: the primary", ScreenRect{-3000, -3000, 100, 100}, 1920},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MonitorInfo* m = monitor_for_new_window(kPair, c.active);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->x, c.expected_x);
  }
  // With no monitors there is not even a primary to fall back on, so callers must be ready for
  // null.
  EXPECT_EQ(monitor_for_new_window({}, std::nullopt), nullptr);
}

TEST(PlacementTest, CentredInTheWorkAreaAndNeverAboveOrLeftOfIt) {
  MonitorInfo m = monitor(1920, 0, 1920, 1080);
  m.work_y = 30;
  m.work_height = 1050;
  // Half the spare room goes on each side: (1920 - 400) / 2 = 760 and (1050 - 600) / 2 = 225. For
  // 2500 wide that would be -290, which is held at 0 so that the top-left corner stays in view.
  struct Case {
    int width, height;
    std::pair<int, int> expected;
  } cases[] = {
      {400, 600, {1920 + 760, 30 + 225}},
      {1920, 1050, {1920, 30}},
      {2500, 2000, {1920, 30}},  // larger than the area: its top-left corner
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centred_in_work_area(m, c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

// Open windows once the monitors changed (the primary, on the right, now 1024x768
// with a panel of 30 at the top; the frame 2, 2, 20, 2).
TEST(PlacementTest, AfterAChangeWindowsOffEveryMonitorComeBackAndShrunkOnesStayWithin) {
  MonitorInfo primary = monitor(1920, 0, 1024, 768);
  primary.work_y = 30;
  // 768 less the panel's 30, so the work area still ends at the monitor's bottom edge.
  primary.work_height = 738;
  const std::vector<MonitorInfo> monitors = {primary, monitor(0, 0, 1920, 1080)};
  const std::array<long, 4> frame = {2, 2, 20, 2};
  // A window is moved only if its size changes or it is off every monitor. The 716 high one just
  // fits: top 30 + 20 = 50, bottom 50 + 716 + 2 = 768. Sideways, 2400 + 960 + 2 passes the right
  // edge at 2944, so x becomes 1982, while 1940 + 960 + 2 = 2902 fits and x stays.
  struct Case {
    const char* name;
    ScreenRect window;
    int width, height;  // the size it has from now on
    std::optional<std::pair<int, int>> expected;
  } cases[] = {
      {"fits, where it was", {2000, 100, 400, 600}, 400, 600, std::nullopt},
      {"fits, partly beyond the shrunk edge: left as it is",
       {2800, 100, 400, 600},
       400,
       600,
       std::nullopt},
      {"made smaller: moved as little as keeps it and its frame within",
       {2400, 60, 960, 960},
       960,
       716,
       std::pair{1920 + 1024 - 2 - 960, 30 + 20}},
      {"made smaller where it lies within sideways: moved up only",
       {1940, 60, 960, 960},
       960,
       716,
       std::pair{1940, 50}},
      {"off every monitor: centred on the primary",
       {3500, 100, 400, 600},
       400,
       600,
       std::pair{1920 + 312, 30 + 69}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(position_after_change(monitors, c.window, c.width, c.height, frame), c.expected);
  }
  // Without monitors there is nowhere to move a window to, so it is left where it is.
  EXPECT_EQ(position_after_change({}, {0, 0, 10, 10}, 10, 10, frame), std::nullopt);
}

}  // namespace
}  // namespace trellis
