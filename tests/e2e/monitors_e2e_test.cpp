// The real program on a desktop of two monitors (X.Org's dummy driver: real RandR
// outputs, the right one primary) under a window manager: where new windows go, a
// change of resolution while it runs, and the desktop's DPI setting changed live
// through the X resources and through an XSETTINGS manager. And on Xinerama heads
// without RandR monitors.

#include <X11/Xatom.h>

#include <filesystem>
#include <set>

#include "own_x_server.hpp"
#include "own_xorg.hpp"
#include "vistrel_fixture.hpp"

// Xlib after the test headers: its macros (None, Bool) clash with them.
#include <X11/Xlib.h>

namespace e2e {
namespace {

struct Area {
  int x, y, width, height;
};

// The monitors the tests set up: two of 1600x1200 side by side, the right one primary.
constexpr Area kLeft{0, 0, 1600, 1200};
constexpr Area kRight{1600, 0, 1600, 1200};

class MonitorsTest : public VistrelTest {
 protected:
  // Two monitors on an Xorg of this test's own, openbox managing it, and this test's
  // X connection on it.
  // `right`: the primary's mode.
  void bring_up_two_monitors(const std::string& right = "1600x1200") {
    xorg_ = std::make_unique<OwnXorg>();
    ASSERT_TRUE(xorg_->up()) << "Xorg with the dummy driver did not start (run as root; "
                                "scripts/install-deps installs it)";
    for (const auto& mode : std::set<std::string>{"1600x1200", "1024x768", right})
      ASSERT_TRUE(xorg_->xrandr({"--addmode", "DUMMY1", mode}));
    ASSERT_TRUE(
        xorg_->xrandr({"--output", "DUMMY0", "--mode", "1600x1200", "--pos", "0x0", "--output",
                       "DUMMY1", "--mode", right, "--pos", "1600x0", "--primary"}));
    display_ = std::make_unique<testsupport::ScopedEnv>("DISPLAY", xorg_->name());
    x_ = std::make_unique<testsupport::XDisplay>();
    ASSERT_EQ(x_->screen_width(), 1600 + std::stoi(right));
    ASSERT_TRUE(xorg_->start_window_manager(*x_));
  }

  void TearDown() override {
    if (program_ && program_->running()) {
      program_->signal(SIGTERM);
      program_->wait_exit(5000);
    }
    program_.reset();
    x_.reset();
    display_.reset();
    xorg_.reset();
    xvfb_.reset();
  }

  testsupport::Process& start_program() { return start({{"DISPLAY", xorg_->name()}}); }

  // Whether the window's inside is centred on the area (within a few pixels).
  ::testing::AssertionResult centred_on(testsupport::XWindow w, Area a) {
    const auto g = x_->geometry(w);
    if (!g) return ::testing::AssertionFailure() << "no geometry";
    const int cx = g->x + g->width / 2, cy = g->y + g->height / 2;
    const int mx = a.x + a.width / 2, my = a.y + a.height / 2;
    if (std::abs(cx - mx) <= 4 && std::abs(cy - my) <= 4) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << g->width << "x" << g->height << "+" << g->x << "+" << g->y << " is centred at " << cx
           << "," << cy << ", not at " << mx << "," << my;
  }

  // Moves a window as the user dragging it would, and gives it the focus.
  void move_and_activate(testsupport::XWindow w, int x, int y) {
    auto* dpy = static_cast<Display*>(x_->native());
    XMoveWindow(dpy, w, x, y);
    XSync(dpy, False);
    x_->wait_for_geometry(
        w, [&](const auto& g) { return std::abs(g.x - x) < 50; }, 5000);
    testsupport::activate_window(*x_, w);
    ASSERT_TRUE(x_->wait_for_focus(w, 5000));
  }

  void set_resources(const std::string& text) {
    auto* dpy = static_cast<Display*>(x_->native());
    XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    XSync(dpy, False);
  }

  std::unique_ptr<OwnXorg> xorg_;
  std::unique_ptr<OwnXServer> xvfb_;
  std::unique_ptr<testsupport::ScopedEnv> display_;
};

TEST_F(MonitorsTest, NewWindowsCentreOnThePrimaryOrOnTheMonitorOfTheActiveWindow) {
  bring_up_two_monitors();
  auto& p = start_program();
  const auto main = x_->wait_for_window("Vistrel", p.pid());
  ASSERT_NE(main, 0u) << p.stderr_text();
  ASSERT_TRUE(x_->wait_for_size(main, 400, 600));
  // No window of the program was active: the primary, although the left monitor holds
  // the screen's origin.
  EXPECT_TRUE(centred_on(main, kRight));

  struct Case {
    const char* name;
    int main_x;  // where the main window is moved to first
    std::vector<std::string> keys;
    const char* title;
    Area expected;
  } cases[] = {
      {"Settings from the main window on the left monitor",
       200,
       {"Tab", "space"},
       "Vistrel Settings",
       kLeft},
      // The focus is still on the gear: replay, then Connections.
      {"Connections from there", 200, {"Tab", "Tab", "space"}, "Vistrel Connections", kLeft},
      {"Settings from the main window moved back to the primary",
       2000,
       {"S-Tab", "S-Tab", "space"},
       "Vistrel Settings",
       kRight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    move_and_activate(main, c.main_x, 200);
    const auto opened = open_window(c.keys, c.title);
    ASSERT_NE(opened, 0u);
    EXPECT_TRUE(centred_on(opened, c.expected));
  }
}

TEST_F(MonitorsTest, ANewWindowIsCentredOnTheScreenAsItIsAfterAChangeOfResolution) {
  bring_up_two_monitors();
  auto& p = start_program();
  const auto main = x_->wait_for_window("Vistrel", p.pid());
  ASSERT_NE(main, 0u) << p.stderr_text();
  ASSERT_TRUE(x_->wait_for_size(main, 400, 600));
  ASSERT_TRUE(xorg_->xrandr({"--output", "DUMMY1", "--mode", "1024x768"}));
  // The main window, on the primary monitor that is now smaller, opens Settings there.
  move_and_activate(main, 1700, 50);
  const auto settings = open_window({"Tab", "space"}, "Vistrel Settings");
  ASSERT_NE(settings, 0u);
  EXPECT_TRUE(centred_on(settings, {1600, 0, 1024, 768}));
}

// A monitor that shrinks under an open window: the window, too large for it now, is
// made to fit within its work area, and Settings' Apply, below its edge now, is
// reached with the wheel and pressed with a click. A window that still fits stays as
// it is; one whose monitor goes is brought onto the one left.
TEST_F(MonitorsTest, OpenWindowsAreMadeToFitAMonitorThatShrinks) {
  bring_up_two_monitors("1920x1080");
  // Scale 2 from the environment: no settings file until Apply writes one.
  auto& p = start({{"DISPLAY", xorg_->name()}, {"TRELLIS_SCALE", "2"}});
  const auto main = x_->wait_for_window("Vistrel", p.pid());
  ASSERT_NE(main, 0u) << p.stderr_text();
  move_and_activate(main, 1700, 50);
  const auto settings = open_window({"Tab", "space"}, "Vistrel Settings");
  ASSERT_NE(settings, 0u);
  ASSERT_TRUE(x_->wait_for_size(settings, 960, 960)) << p.stderr_text();
  // A window of the left monitor, which does not change: it stays as it is.
  move_and_activate(main, 300, 20);
  const auto left_before = x_->geometry(main);
  ASSERT_TRUE(left_before);

  ASSERT_TRUE(xorg_->xrandr({"--output", "DUMMY1", "--mode", "1024x768"}));
  const Area shrunk{1600, 0, 1024, 768};
  const auto within = [&](const testsupport::XDisplay::Geometry& g) {
    return g.x >= shrunk.x && g.y >= shrunk.y && g.x + g.width <= shrunk.x + shrunk.width &&
           g.y + g.height <= shrunk.y + shrunk.height;
  };
  const auto fitted = x_->wait_for_geometry(settings, within, 10000);
  ASSERT_TRUE(fitted && within(*fitted)) << p.stderr_text();
  EXPECT_EQ(fitted->width, 960) << "as wide as it was: that fits";
  const auto left_after = x_->geometry(main);
  ASSERT_TRUE(left_after);
  EXPECT_EQ(left_after->width, left_before->width);
  EXPECT_EQ(left_after->height, left_before->height);
  EXPECT_EQ(left_after->x, left_before->x);

  testsupport::activate_window(*x_, settings);
  ASSERT_TRUE(x_->wait_for_focus(settings, 5000));
  EXPECT_TRUE(wheel_to_apply_and_click(settings, fitted->x + fitted->width / 2,
                                       fitted->y + fitted->height / 2))
      << p.stderr_text();

  // The left monitor goes (xrandr moves the one left to the screen's origin): the main
  // window, on no monitor now, is brought onto the one left and made to fit it.
  ASSERT_TRUE(xorg_->xrandr({"--output", "DUMMY0", "--off"}));
  const auto alone = [](const testsupport::XDisplay::Geometry& g) {
    return g.x >= 0 && g.y >= 0 && g.x + g.width <= 1024 && g.y + g.height <= 768;
  };
  const auto back = x_->wait_for_geometry(main, alone, 10000);
  EXPECT_TRUE(back && alone(*back)) << p.stderr_text();
  EXPECT_EQ(p.stderr_text().find("Trellis error"), std::string::npos) << p.stderr_text();
}

// A window the screen cannot hold at the scale of the settings file is held to its
// monitor's work area, frame included (the window manager takes its frame off too);
// at a scale where it fits again, it has its size in units back.
TEST_F(MonitorsTest, AWindowHeldToTheScreenHasItsSizeBackWhereItFits) {
  bring_up_two_monitors();
  ASSERT_TRUE(xorg_->xrandr({"--output", "DUMMY1", "--mode", "1024x768"}));
  write_config("settings.json", R"({"theme":"","scale":2,"primary_color":""})");
  auto& p = start_program();
  const auto main = x_->wait_for_window("Vistrel", p.pid());
  ASSERT_NE(main, 0u) << p.stderr_text();
  // 800 x 1200 wanted: as wide, and as high as the monitor holds with the frame.
  const auto held = x_->wait_for_geometry(
      main, [](const auto& g) { return g.width == 800 && g.height < 768; }, 10000);
  ASSERT_TRUE(held && held->width == 800 && held->height < 768) << p.stderr_text();
  EXPECT_GE(held->y, 0);
  EXPECT_GE(held->x, 1600);
  EXPECT_LE(held->x + held->width, 1600 + 1024);
  write_config("settings.json", R"({"theme":"","scale":1,"primary_color":""})");
  EXPECT_TRUE(x_->wait_for_size(main, 400, 600)) << p.stderr_text();
}

// The bytes of an XSETTINGS property holding one setting, Xft/DPI (1024 × dpi).
std::vector<unsigned char> xsettings_with_dpi(int dpi, uint32_t serial) {
  std::vector<unsigned char> b;
  auto card32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  b = {0, 0, 0, 0};  // least significant byte first
  card32(serial);
  card32(1);
  b.insert(b.end(), {0, 0, 7, 0});  // an integer, its name 7 bytes long
  for (char c : std::string("Xft/DPI\0", 8)) b.push_back(uint8_t(c));
  card32(serial);
  card32(uint32_t(dpi * 1024));
  return b;
}

// An XSETTINGS manager of the test's own, as a desktop's settings daemon is.
class SettingsManager {
 public:
  SettingsManager(Display* dpy, int dpi) : dpy_(dpy) {
    const ::Window root = DefaultRootWindow(dpy);
    window_ = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
    settings_ = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    set_dpi(dpi);
    const Atom selection = XInternAtom(dpy, "_XSETTINGS_S0", False);
    XSetSelectionOwner(dpy, selection, window_, CurrentTime);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = root;
    e.xclient.message_type = XInternAtom(dpy, "MANAGER", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = long(selection);
    e.xclient.data.l[2] = long(window_);
    XSendEvent(dpy, root, False, StructureNotifyMask, &e);
    XSync(dpy, False);
  }
  ~SettingsManager() {
    XDestroyWindow(dpy_, window_);
    XSync(dpy_, False);
  }
  void set_dpi(int dpi) {
    const auto bytes = xsettings_with_dpi(dpi, ++serial_);
    XChangeProperty(dpy_, window_, settings_, settings_, 8, PropModeReplace, bytes.data(),
                    int(bytes.size()));
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
  ::Window window_ = 0;
  Atom settings_ = 0;
  uint32_t serial_ = 0;
};

// The desktop's DPI changed while the program runs re-scales the open windows, and
// new windows open at it: through the X resources (xrdb) and, where an XSETTINGS
// manager runs, through its setting, which wins while it runs.
TEST_F(MonitorsTest, TheDesktopsDpiIsFollowedLive) {
  bring_up_two_monitors();
  set_resources("Xft.dpi:\t144\n");
  auto& p = start_program();
  const auto main = x_->wait_for_window("Vistrel", p.pid());
  ASSERT_NE(main, 0u) << p.stderr_text();
  EXPECT_TRUE(x_->wait_for_size(main, 600, 900)) << p.stderr_text();

  auto* dpy = static_cast<Display*>(x_->native());
  std::unique_ptr<SettingsManager> manager;
  struct Step {
    const char* name;
    std::function<void()> change;
    int width, height;  // of the main window, 400 x 600 units
  } steps[] = {
      {"Xft.dpi 96", [&] { set_resources("Xft.dpi:\t96\n"); }, 400, 600},
      {"Xft.dpi 120: exactly 1.25", [&] { set_resources("Xft.dpi:\t120\n"); }, 500, 750},
      {"a settings manager starts with 144",
       [&] { manager = std::make_unique<SettingsManager>(dpy, 144); }, 600, 900},
      {"its setting changes to 168", [&] { manager->set_dpi(168); }, 700, 1050},
      {"the manager ends: Xft.dpi again", [&] { manager.reset(); }, 500, 750},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    EXPECT_TRUE(x_->wait_for_size(main, s.width, s.height)) << p.stderr_text();
  }
  // A window opened now opens at the setting of now: 480 units at 1.25.
  move_and_activate(main, 1700, 50);
  const auto settings = open_window({"Tab", "space"}, "Vistrel Settings");
  ASSERT_NE(settings, 0u);
  EXPECT_TRUE(x_->wait_for_size(settings, 600, 600)) << p.stderr_text();
  EXPECT_EQ(p.stderr_text().find("Trellis error"), std::string::npos) << p.stderr_text();
}

// Heads that only Xinerama describes (no RandR monitors): centred on the first head,
// not across the seam of the whole desktop.
TEST_F(MonitorsTest, XineramaHeadsWithoutRandrMonitors) {
  xvfb_ = std::make_unique<OwnXServer>(
      std::vector<std::string>{"+xinerama", "-screen", "1", "1600x1200x24"}, "1600x1200x24");
  ASSERT_TRUE(xvfb_->up());
  display_ = std::make_unique<testsupport::ScopedEnv>("DISPLAY", xvfb_->name());
  x_ = std::make_unique<testsupport::XDisplay>();
  auto& p = start({{"DISPLAY", xvfb_->name()}});
  const auto main = x_->wait_for_window("Vistrel", p.pid());
  ASSERT_NE(main, 0u) << p.stderr_text();
  ASSERT_TRUE(x_->wait_for_size(main, 400, 600));
  EXPECT_TRUE(centred_on(main, kLeft)) << "screen " << x_->screen_width();
  x_->send_delete_window(main);
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

}  // namespace
}  // namespace e2e
