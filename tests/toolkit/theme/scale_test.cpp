#include "toolkit/theme/scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trellis {
namespace {

TEST(WindowScaleFactorTest, Table) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float user, display, expected;
  } cases[] = {
      {1.3f, 1.0f, 1.3f},
      {1.25f, 1.0f, 1.3f},  // a half rounds away from zero
      {0.5f, 1.0f, 0.5f},
      {1.3f, 0.5f, 1.3f},  // a display factor below 1 counts as 1
      {1.3f, 2.0f, 2.6f},
      {1.0f, 1.25f, 1.25f},  // 120 dpi: the display factor is not rounded
      {1.3f, 1.25f, 1.625f},
      {1.25f, 1.25f, 1.625f},       // the user factor is, first
      {1.0f, 1.0417f, 100 / 96.f},  // to whole dots per inch
      {1.0f, 1.0f, 1.0f},
      {1.8f, 1.0f, 1.8f},
      {1.05f, 1.0f, 1.1f},  // 1.05f is 1.0499999...: still a half
      {0.35f, 1.0f, 0.4f},
      {1.24f, 1.0f, 1.2f},
      {1.0f, 1.0004f, 1.0f},  // 96-dpi monitor whose millimetres are rounded
      {1.0f, 1.7f, 163 / 96.f},
      {1.5f, 1.5f, 2.25f},
      {0.01f, 1.0f, 0.1f},  // never zero: sizes must stay convertible to units
      {0.000001f, 1.0f, 0.1f},
      {1.0f, inf, 1.0f},
      // Absurd factors stay within what windows and glyphs can take.
      {70.0f, 1.0f, 10.0f},
      {123456789.0f, 1.0f, 10.0f},
      {1e20f, 1.0f, 10.0f},
      {6.0f, 2.0f, 10.0f},
      {9.94f, 1.0f, 9.9f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(window_scale_factor(c.user, c.display), c.expected)
        << c.user << " x " << c.display;
  }
}

TEST(UnitsToPixelsTest, RoundsKeepsTheMinimumAndStaysWithinTheWindowSystemsBounds) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float units, min_units, scale;
    int expected;
  } cases[] = {
      {400, 0, 1, 400},
      {400, 0, 1.3f, 520},
      {400, 0, 0.8f, 320},
      {100, 250, 1, 250},  // never below the content's minimum
      {100, 250.4f, 1.5f, 376},
      {0, 0, 1, 1},                       // at least a pixel
      {400, 0, 1e20f, kMaxWindowPixels},  // no float-to-int overflow
      {1e30f, 1e30f, 10, kMaxWindowPixels},
      {inf, 0, 1, kMaxWindowPixels},
      {nan, 0, 1, 1},
      {400, nan, 1, 400},
      {-50, 0, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(units_to_pixels(c.units, c.min_units, c.scale), c.expected)
        << c.units << " units, min " << c.min_units << ", scale " << c.scale;
  }
}

TEST(DisplayFactorTest, FromDensityOrContentScale) {
  struct Case {
    MonitorDensity monitor;
    float expected;
  } cases[] = {
      {{2560, 677, 1.0f}, 1.0f},                     // the size GLFW makes up for a 96-dpi screen
      {{2560, 339, 1.0f}, 2560 * 25.4f / 339 / 96},  // Xvfb -dpi 192: a size of its own, 2.0
      {{3840, 597, 1.0f}, 3840 * 25.4f / 597 / 96},  // 27-inch 4K: 1.70
      {{1920, 600, 1.0f}, 1.0f},                     // 81 dpi: never below 1
      {{1920, 0, 2.0f}, 2.0f},                       // no physical size: the desktop's setting
      {{3840, 597, 2.0f}, 2.0f},  // Xft.dpi 192 on the 4K monitor: the desktop's setting wins
      {{2560, 677, 2.0f}, 2.0f},  // Xft.dpi 192 on a server that reports no size
      {{1920, 0, 0.5f}, 1.0f},
      {{0, 0, 1.0f}, 1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(display_factor(c.monitor), c.expected, 1e-4)
        << c.monitor.width_px << "px " << c.monitor.width_mm << "mm " << c.monitor.content_scale;
  }
  // At -dpi 96 the window scale is the user's factor unchanged.
  EXPECT_FLOAT_EQ(window_scale_factor(1.0f, display_factor({2560, 677, 1.0f})), 1.0f);
}

}  // namespace
}  // namespace trellis
