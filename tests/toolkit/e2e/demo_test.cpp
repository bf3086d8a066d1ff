// End-to-end: the toolkit's demo program on a real X server (Xvfb, 2560x1600, 96 dpi,
// no window manager), inspected and driven from outside as a user and a window
// manager would.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/support.hpp"
#include "support/x11.hpp"

namespace {

using testsupport::Process;
using testsupport::XDisplay;
using testsupport::XWindow;

constexpr const char* kMain = "Trellis Demo";
constexpr const char* kSecond = "Trellis Demo Two";
// Generous: sanitizer builds under a loaded machine start and draw slowly.
constexpr int kPatienceMs = 60000;
constexpr uint32_t kDarkBackground = 0x1e1f22;
constexpr uint32_t kLightBackground = 0xf4f4f6;

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa". The needle must not be empty, or every position would count.
size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
    ++n;
  return n;
}

class DemoTest : public ::testing::Test {
 protected:
  // Runs once before the first fixture object is built, so the display is there before any x_ is
  // constructed.
  static void SetUpTestSuite() { testsupport::ensure_display(); }

  // Starts the demo and waits until it has drawn the first frame of `windows` windows.
  std::unique_ptr<Process> start(std::vector<std::string> args, Env env = {}, size_t windows = 2) {
    // The program path has to come first in the argument list. The waits in these tests count the
    // frame lines that the program writes to standard error.
    args.insert(args.begin(), {TRELLIS_DEMO_BINARY, "--report-frames"});
    // Removes a scale set in the surrounding environment, which would otherwise change the window
    // sizes that the tests expect.
    env.push_back({"TRELLIS_SCALE", std::nullopt});
    auto p = std::make_unique<Process>(Process::Options{.args = args, .env = env});
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void. After a timeout the test therefore goes on with the process it has.
    EXPECT_TRUE(p->wait_for_stderr(
        [windows](const std::string& s) { return count_of(s, "first frame: ") >= windows; },
        kPatienceMs))
        << p->stderr_text();
    return p;
  }

  XWindow window(const Process& p, const char* title) {
    const XWindow w = x_.wait_for_window(title, p.pid(), kPatienceMs);
    EXPECT_NE(w, 0u) << title;
    // The program asks for the focus for each window it shows, after showing it: once
    // it has answered a ping, a focus the test gives stays where the test put it.
    if (w) {
      EXPECT_TRUE(x_.ping(w, kPatienceMs)) << title;
    }
    return w;
  }

  // Waits until the pixel at window coordinates has the colour.
  bool wait_for_pixel(XWindow w, int x, int y, uint32_t rgb) {
    // The window's position is read afresh on each attempt and added to the offset, because pixels
    // are addressed on the screen. A 400 by 600 window centred on 2560 by 1600 starts at (1080,
    // 500), so its point (200, 590) is read at (1280, 1090). A window without geometry counts as
    // not ready yet.
    return testsupport::eventually(
        [&] {
          auto g = x_.geometry(w);
          return g && x_.pixel(g->x + x, g->y + y) == rgb;
        },
        std::chrono::milliseconds(kPatienceMs));
  }

  static std::string shot_path(const std::string& name) {
    const std::string dir = testsupport::output_dir() + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
  }

  XDisplay x_;
};

TEST_F(DemoTest, ClassIsTheTitleAndInstanceIsResourceNameOrTheTitle) {
  struct Case {
    std::optional<std::string> resource_name;
    std::optional<std::string> instance;  // expected; nullopt: the title
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"companion", "companion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource_name ? "RESOURCE_NAME=\"" + *c.resource_name + "\""
                                 : "RESOURCE_NAME unset");
    // Covers three states of the variable: removed, set but empty, and set to a name. Empty is
    // expected to behave like removed.
    auto p = start({}, {{"RESOURCE_NAME", c.resource_name}});
    for (const char* title : {kMain, kSecond}) {
      auto hint = x_.class_hint(window(*p, title));
      ASSERT_TRUE(hint);
      EXPECT_EQ(hint->class_name, title);
      // Without a resource name the expected instance differs between the two windows, as each
      // falls back to its own title.
      EXPECT_EQ(hint->instance, c.instance.value_or(title));
    }
  }
}

TEST_F(DemoTest, WindowsOpenAtSizeTimesScaleCentredOnTheMonitor) {
  // The sizes are 400 by 600 and 360 by 240 times the factor: at 1.3 they become 520 by 780 and
  // 468 by 312.
  struct Case {
    const char* scale;
    int main_w, main_h, second_w, second_h;
  } cases[] = {
      {"1", 400, 600, 360, 240},
      {"1.3", 520, 780, 468, 312},
      {"1.8", 720, 1080, 648, 432},
      {"1.25", 520, 780, 468, 312},  // the factor is taken to the nearest tenth: 1.3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("scale ") + c.scale);
    auto p = start({"--scale", c.scale});
    struct Expect {
      const char* title;
      int w, h;
    } expects[] = {{kMain, c.main_w, c.main_h}, {kSecond, c.second_w, c.second_h}};
    for (const auto& e : expects) {
      auto g = x_.geometry(window(*p, e.title));
      ASSERT_TRUE(g);
      EXPECT_EQ(g->width, e.w) << e.title;
      EXPECT_EQ(g->height, e.h) << e.title;
      // At scale 1.3 the main window is 520 wide on a screen of 2560, so its left edge is expected
      // at (2560 - 520) / 2 = 1020.
      EXPECT_EQ(g->x, (x_.screen_width() - e.w) / 2) << e.title;
      EXPECT_EQ(g->y, (x_.screen_height() - e.h) / 2) << e.title;
    }
  }
}

TEST_F(DemoTest, ClosingOneWindowLeavesTheOtherAndTheLastEndsTheProgram) {
  // Both orders are tried, so neither window may be the one whose closing ends the program.
  struct Case {
    const char* first;
    const char* second;
  } cases[] = {{kSecond, kMain}, {kMain, kSecond}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("closing ") + c.first + " first");
    auto p = start({});
    const XWindow first = window(*p, c.first), second = window(*p, c.second);
    x_.send_delete_window(first);
    ASSERT_TRUE(x_.wait_for_window_gone(first, kPatienceMs));
    // Here nullopt is the wanted result: the process is still running after half a second. This
    // wait is short because it always runs to its end when the test passes.
    EXPECT_EQ(p->wait_exit(500), std::nullopt) << "the program ended with a window open";
    EXPECT_TRUE(x_.viewable(second));
    // The remaining window still works: it redraws when resized.
    const auto before = count_of(p->stderr_text(), "frame: " + std::string(c.second));
    // The count above is taken before the resize, so frames reported earlier cannot satisfy the
    // wait below.
    x_.resize(second, 500, 700);
    EXPECT_TRUE(p->wait_for_stderr(
        [&](const std::string& s) {
          return count_of(s, "frame: " + std::string(c.second)) > before;
        },
        kPatienceMs));
    x_.send_delete_window(second);
    EXPECT_EQ(p->wait_exit(kPatienceMs), 0) << p->stderr_text();
  }
}

TEST_F(DemoTest, KeyboardFocusAndSpaceWorkThroughTheWindowSystem) {
  auto p = start({});
  const XWindow main = window(*p, kMain), second = window(*p, kSecond);
  // Each focus move shows as a new frame of the window.
  auto frames = [&](const char* title) {
    return count_of(p->stderr_text(), "frame: " + std::string(title));
  };
  auto tab_and_wait = [&](const char* title, std::vector<std::string> mods) {
    // The count must be read before the key is sent; a frame drawn quickly could otherwise be
    // included in it, and the wait would then run until it times out.
    const size_t before = frames(title);
    x_.key("Tab", mods);
    return p->wait_for_stderr(
        [&](const std::string& s) { return count_of(s, "frame: " + std::string(title)) > before; },
        kPatienceMs);
  };
  // Tab moves through gear, replay, Open, Close; Space on Close closes the window.
  x_.focus(main);
  // A key press names no window and goes to whichever has the focus, so the focus must have
  // arrived before the first Tab.
  ASSERT_TRUE(x_.wait_for_focus(main, kPatienceMs));
  // Waiting for a frame after each Tab keeps the steps apart. Four of them lead from nothing
  // focused to the fourth button, Close.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(tab_and_wait(kMain, {})) << "Tab " << i;
  x_.key("space");
  ASSERT_TRUE(x_.wait_for_window_gone(main, kPatienceMs));
  EXPECT_TRUE(x_.viewable(second));
  // Shift+Tab from nothing focused wraps to the last button: the second window's Close.
  x_.focus(second);
  ASSERT_TRUE(x_.wait_for_focus(second, kPatienceMs));
  ASSERT_TRUE(tab_and_wait(kSecond, {"Shift_L"}));
  x_.key("space");
  EXPECT_EQ(p->wait_exit(kPatienceMs), 0) << p->stderr_text();
}

TEST_F(DemoTest, UserResizeLaysTheContentOutAgain) {
  // Only one window opens here, so the helper is told to wait for one first frame; its default of
  // two would never be reached.
  auto p = start({"--single"}, {}, 1);
  const XWindow main = window(*p, kMain);
  // The point (780, 880) checked below lies outside the 400 by 600 that the window has at scale 1,
  // so it shows the background only if the enlarged area was really drawn.
  x_.resize(main, 800, 900);
  auto g = x_.wait_for_size(main, 800, 900, kPatienceMs);
  ASSERT_TRUE(g);
  // The new area is drawn with the background, and the full-width Close button
  // (primary colour) now reaches across the wider window.
  EXPECT_TRUE(wait_for_pixel(main, 780, 880, kDarkBackground));
  EXPECT_TRUE(testsupport::eventually(
      [&] {
        auto geo = x_.geometry(main);
        const uint32_t right = x_.pixel(geo->x + 780, geo->y + 100),
                       left = x_.pixel(geo->x + 20, geo->y + 100);
        // Samples 20 pixels in from either edge of the 800 wide window. Comparing the two with
        // each other spares the test from knowing the button's colour; the second condition rules
        // out a row that is background at both ends.
        return right == left && right != kDarkBackground;
      },
      std::chrono::milliseconds(kPatienceMs)))
      << "the Close button row did not stretch";
  x_.screenshot(shot_path("dark-resized"), main);
  x_.send_delete_window(main);
  EXPECT_EQ(p->wait_exit(kPatienceMs), 0);
}

TEST_F(DemoTest, DarkAndLightVariantsAtScaleOneAndOnePointEight) {
  struct Case {
    const char* name;
    bool light;
    const char* scale;
    uint32_t background;
  } cases[] = {
      {"dark-1.0", false, "1", kDarkBackground},
      {"light-1.0", true, "1", kLightBackground},
      {"dark-1.8", false, "1.8", kDarkBackground},
      {"light-1.8", true, "1.8", kLightBackground},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--scale", c.scale};
    if (c.light) args.push_back("--light");
    auto p = start(args);
    const XWindow main = window(*p, kMain), second = window(*p, kSecond);
    auto g = x_.geometry(main);
    ASSERT_TRUE(g);
    // The empty lower part of the main window shows the variant's background.
    EXPECT_TRUE(wait_for_pixel(main, g->width / 2, g->height - 10, c.background));
    EXPECT_TRUE(x_.screenshot(shot_path(std::string(c.name) + "-main"), main));
    EXPECT_TRUE(x_.screenshot(shot_path(std::string(c.name) + "-second"), second));
  }
}

TEST_F(DemoTest, SwitchingTheVariantRedrawsEveryWindowAndKeepsSizes) {
  auto p = start({"--scale", "1.3"});
  const XWindow main = window(*p, kMain), second = window(*p, kSecond);
  // Taken before the switch, as the reference for the sizes at the end and for the points to
  // sample.
  const auto main_before = x_.geometry(main), second_before = x_.geometry(second);
  ASSERT_TRUE(main_before && second_before);
  // The gear is the first button: Tab, Space.
  x_.focus(main);
  ASSERT_TRUE(x_.wait_for_focus(main, kPatienceMs));
  x_.key("Tab");
  x_.key("space");
  EXPECT_TRUE(
      wait_for_pixel(main, main_before->width / 2, main_before->height - 10, kLightBackground));
  // The keys went to the main window alone, so a light background here shows that the variant is
  // shared by all windows of the program.
  EXPECT_TRUE(wait_for_pixel(second, second_before->width / 2, second_before->height - 10,
                             kLightBackground));
  EXPECT_EQ(x_.geometry(main)->width, main_before->width);
  EXPECT_EQ(x_.geometry(second)->height, second_before->height);
  x_.screenshot(shot_path("switched-to-light-1.3"), main);
}

TEST_F(DemoTest, FailuresOfTheWindowSystemEndTheProgramWithAReport) {
  struct Case {
    const char* name;
    Env env;
    std::vector<std::string> report;
  } cases[] = {
      {"no such display",
       {{"DISPLAY", ":987"}},
       {"Trellis error:  Cannot open display :987", "  Cause: X11: Failed to open display :987"}},
      {"no display at all",
       {{"DISPLAY", std::nullopt}},
       {"Trellis error:  Cannot open display: DISPLAY is not set"}},
      // GL asked for, and the driver refuses the OpenGL 3.3 core context it needs.
      {"window creation refused",
       {{"MESA_GL_VERSION_OVERRIDE", "3.0"}, {"TRELLIS_RENDERER", "gl"}},
       {"Trellis error:  window creation error", "  Cause: GLX: Failed to create context"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Started directly and not through start(), which would wait for first frames that a failing
    // program does not draw.
    Process p({.args = {TRELLIS_DEMO_BINARY}, .env = c.env});
    // The program has to end by itself with status 1; a crash or a hang would not give that
    // result.
    EXPECT_EQ(p.wait_exit(kPatienceMs), 1);
    const std::string err = p.stderr_text();
    for (const auto& line : c.report) EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find("first frame"), std::string::npos);
  }
}

}  // namespace
