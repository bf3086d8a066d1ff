// A change of scale while several windows are open, under the window manager: every
// window is drawn again at the new scale, whole and at its new size, as a program
// started at that scale draws it. The fault this guards against was a race: one
// window drawn with another's viewport, magnified and cut off at the right; so each
// case runs several rounds.

#include <tuple>

#include "desktop_fixture.hpp"

namespace e2e {
namespace {

// Which window lies on top, and so is compared.
enum class Top { settings, connections, main };

struct RescaleCase {
  const char* name;
  std::optional<std::string> from;  // scale in the settings file at start; none: no file
  std::string to;
  double to_factor;
  Top top;
};

std::ostream& operator<<(std::ostream& out, const RescaleCase& c) {
  return out << c.name;
}

class RescaleTest : public DesktopTest, public ::testing::WithParamInterface<RescaleCase> {
 protected:
  static constexpr int kRounds = 5;

  struct Windows {
    testsupport::XWindow main = 0, connections = 0, settings = 0;
  };

  // Starts the program with `file_scale` in the settings file and opens the other two
  // windows from the main window with the keyboard, in the order that leaves `top` on
  // top.
  Windows start_with_windows(const std::optional<std::string>& file_scale, Top top) {
    fresh_config();
    if (file_scale) write_scale(*file_scale);
    start();
    Windows w;
    w.main = main_window();
    if (!w.main) return w;
    if (top == Top::connections) {
      // Focus order in the main window: gear, replay, Connections, Debug.
      w.settings = open_window({"Tab", "space"}, "Vistrel Settings");
      EXPECT_TRUE(activate(w.main));
      w.connections = open_window({"Tab", "Tab", "space"}, "Vistrel Connections");
    } else {
      w.connections = open_window({"Tab", "Tab", "Tab", "space"}, "Vistrel Connections");
      EXPECT_TRUE(activate(w.main));
      w.settings = open_window({"S-Tab", "S-Tab", "space"}, "Vistrel Settings");
      if (top == Top::main) {
        // Past the gear's tap flash first, so that the redraw on activation shows
        // the main window without it.
        sleep_ms(500);
        EXPECT_TRUE(activate(w.main));
      }
    }
    return w;
  }

  // Waits until all three windows have their size at `factor`.
  bool wait_for_sizes(const Windows& w, double factor) {
    const int main_w = int(400 * factor + 0.5), main_h = int(600 * factor + 0.5);
    const int side = int(480 * factor + 0.5);
    bool ok = true;
    for (auto [win, width, height] :
         {std::tuple{w.main, main_w, main_h}, std::tuple{w.connections, side, side},
          std::tuple{w.settings, side, side}}) {
      auto g = x_->wait_for_size(win, width, height);
      EXPECT_TRUE(g && g->width == width && g->height == height)
          << "window " << x_->title(win) << " is " << (g ? g->width : 0) << "x"
          << (g ? g->height : 0) << ", not " << width << "x" << height;
      ok = ok && g && g->width == width && g->height == height;
    }
    return ok;
  }

  static testsupport::XWindow top_window(const Windows& w, Top top) {
    switch (top) {
      case Top::settings:
        return w.settings;
      case Top::connections:
        return w.connections;
      case Top::main:
        return w.main;
    }
    return 0;
  }
};

TEST_P(RescaleTest, TopWindowLooksAsWhenStartedAtTheNewScale) {
  const RescaleCase& c = GetParam();

  // The reference: a program started at the new scale.
  Windows ref = start_with_windows(c.to, c.top);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(wait_for_sizes(ref, c.to_factor));
  sleep_ms(1500);
  // The window manager may have stacked another window over it meanwhile.
  EXPECT_TRUE(activate(top_window(ref, c.top)));
  sleep_ms(300);
  const Picture expected = settled_capture(top_window(ref, c.top));
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(close_program(), 0) << program_->stderr_text();

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Windows w = start_with_windows(c.from, c.top);
    ASSERT_FALSE(HasFailure());
    write_scale(c.to);
    ASSERT_TRUE(wait_for_sizes(w, c.to_factor)) << program_->stderr_text();
    sleep_ms(1500);
    EXPECT_TRUE(activate(top_window(w, c.top)));
    sleep_ms(300);
    const Picture got = settled_capture(top_window(w, c.top));
    const PictureDiff d = compare(got, expected);
    std::cerr << c.name << " round " << round << ": " << d << "\n";
    if (c.top == Top::settings) {
      // The panel keeps its own working copy of the scale, so its scale buttons
      // highlight the old choice: differences are allowed in that one row only.
      EXPECT_LE(d.rows(), expected.height / 8) << d;
      EXPECT_LE(d.pixels, long(expected.rgb.size()) / 20) << d;
    } else {
      EXPECT_EQ(d.pixels, 0) << d;
    }
    if (HasFailure()) {
      save_picture(got, "round" + std::to_string(round) + "-window");
      save_picture(expected, "expected-window");
      save_screen("round" + std::to_string(round) + "-screen");
    }
    ASSERT_EQ(close_program(), 0) << program_->stderr_text();
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, RescaleTest,
    ::testing::Values(
        RescaleCase{"SettingsOnTop_1_to_1_3", std::nullopt, "1.3", 1.3, Top::settings},
        RescaleCase{"ConnectionsOnTop_0_8_to_1_3", "0.8", "1.3", 1.3, Top::connections},
        RescaleCase{"ConnectionsOnTop_1_3_to_0_8", "1.3", "0.8", 0.8, Top::connections},
        // Raised over the Settings window: it must draw what the other one covered.
        RescaleCase{"MainOnTop_1_3_to_0_8", "1.3", "0.8", 0.8, Top::main}),
    [](const ::testing::TestParamInfo<RescaleCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace e2e
