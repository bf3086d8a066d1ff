// The real program on X servers that lack what a GPU desktop has: no GLX at all (many
// VNC servers, Xvfb without it), no MIT-SHM (a server that cannot share memory with
// the program, as over ssh -X). Its windows come up drawn and work.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "own_x_server.hpp"
#include "vistrel_fixture.hpp"

// Xlib after the test headers: its macros (None, Bool) clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

// Whether the window shows more than one colour: it has been drawn.
bool drawn(testsupport::XDisplay& x, testsupport::XWindow w) {
  auto g = x.geometry(w);
  if (!g) return false;
  const auto px = x.pixels(g->x, g->y, g->width, g->height);
  std::set<uint32_t> colours(px.begin(), px.end());
  return colours.size() > 8 && !colours.contains(0u);
}

class XServersTest : public VistrelTest {
 protected:
  // Connects to the display DISPLAY names as the test's and, with `resources`, sets
  // the root window's RESOURCE_MANAGER to them (as xrdb does) before the program
  // starts.
  void connect(const char* resources) {
    x_ = std::make_unique<testsupport::XDisplay>();
    if (!resources) return;
    auto* dpy = static_cast<Display*>(x_->native());
    const std::string text = resources;
    XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    XSync(dpy, False);
  }
};

TEST_F(XServersTest, WindowsComeUpDrawnAndWorkWithoutGlxOrSharedMemory) {
  struct Case {
    const char* name;
    std::vector<std::string> server_args;
  } cases[] = {
      {"no GLX", {"-extension", "GLX"}},
      {"no MIT-SHM", {"-extension", "MIT-SHM"}},
      {"neither", {"-extension", "GLX", "-extension", "MIT-SHM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnXServer server(c.server_args);
    ASSERT_TRUE(server.up());
    testsupport::ScopedEnv display("DISPLAY", server.name());
    x_ = std::make_unique<testsupport::XDisplay>();
    fresh_config();
    // The program picks its presenter itself here (no override).
    auto& p = start({{"DISPLAY", server.name()}, {"TRELLIS_RENDERER", std::nullopt}});
    auto main = main_window();
    ASSERT_NE(main, 0u) << p.stderr_text();
    ASSERT_TRUE(x_->wait_for_size(main, 400, 600));
    EXPECT_TRUE(
        testsupport::eventually([&] { return drawn(*x_, main); }, std::chrono::milliseconds(5000)));

    // Connections: type an address and submit it.
    for (int i = 0; i < 3; ++i) x_->key("Tab");
    x_->key("space");
    auto connections = x_->wait_for_window("Vistrel Connections", p.pid());
    ASSERT_NE(connections, 0u) << p.stderr_text();
    x_->wait_for_focus(connections);
    x_->focus(connections);
    EXPECT_TRUE(testsupport::eventually([&] { return drawn(*x_, connections); },
                                        std::chrono::milliseconds(5000)));
    x_->key("Tab");  // the IP address's help, then its entry
    x_->key("Tab");
    x_->type_text("10.0.0.7");
    x_->key("Return");
    EXPECT_TRUE(wait_for_message("TvIp='' Now '10.0.0.7'")) << p.stderr_text();
    x_->send_delete_window(connections);
    ASSERT_TRUE(x_->wait_for_window_gone(connections));

    // Settings (the focus is still on "Connections": back over replay to the gear):
    // Large, then Apply rescales the main window.
    x_->focus(main);
    x_->key("Tab", {"Shift_L"});
    x_->key("Tab", {"Shift_L"});
    x_->key("space");
    const auto settings = x_->wait_for_window("Vistrel Settings", p.pid());
    ASSERT_NE(settings, 0u) << p.stderr_text();
    x_->wait_for_focus(settings);
    x_->focus(settings);
    EXPECT_TRUE(testsupport::eventually([&] { return drawn(*x_, settings); },
                                        std::chrono::milliseconds(5000)));
    for (int i = 0; i < 4; ++i) x_->key("Tab");  // Tiny, Small, Normal, Large
    x_->key("space");
    for (int i = 0; i < 3; ++i) x_->key("Tab");  // Huge, theme, Apply
    x_->key("space");
    EXPECT_TRUE(x_->wait_for_size(main, 520, 780)) << p.stderr_text();
    EXPECT_TRUE(
        testsupport::eventually([&] { return drawn(*x_, main); }, std::chrono::milliseconds(5000)));

    EXPECT_EQ(p.stderr_text().find("X Error"), std::string::npos) << p.stderr_text();
    EXPECT_EQ(p.stderr_text().find("Trellis error"), std::string::npos) << p.stderr_text();
    x_->send_delete_window(settings);
    x_->send_delete_window(main);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
    x_.reset();
  }
}

// The desktop's DPI setting (Xft.dpi, as desktops set it through xrdb) or the screen's
// own density doubles the windows at user scale 1.
TEST_F(XServersTest, TheDesktopsDpiScalesTheWindows) {
  struct Case {
    const char* name;
    std::vector<std::string> server_args;
    const char* resources;  // the root window's RESOURCE_MANAGER, or none
    int width, height;
  } cases[] = {
      {"96 dpi", {}, nullptr, 400, 600},
      {"Xft.dpi 192", {}, "Xft.dpi:\t192\n", 800, 1200},
      {"Xvfb -dpi 192", {"-dpi", "192"}, nullptr, 800, 1200},
      {"Xft.dpi 144 on a 192 dpi screen: the setting wins",
       {"-dpi", "192"},
       "Xft.dpi:\t144\n",
       600,
       900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnXServer server(c.server_args);
    ASSERT_TRUE(server.up());
    testsupport::ScopedEnv display("DISPLAY", server.name());
    connect(c.resources);
    fresh_config();
    auto& p = start({{"DISPLAY", server.name()}});
    auto main = main_window();
    ASSERT_NE(main, 0u) << p.stderr_text();
    EXPECT_TRUE(x_->wait_for_size(main, c.width, c.height)) << p.stderr_text();
    x_->send_delete_window(main);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
    x_.reset();
  }
}

// The desktop's subpixel setting (Xft.rgba, through xrdb): set before the program
// starts, its text shows coloured fringes, where without it every text pixel is grey;
// set while it runs, the open window is drawn anew with them, and cleared again,
// without; a hinting style set while it runs gives its glyphs new shapes. The log says
// what it follows.
TEST_F(XServersTest, TheDesktopsSubpixelSettingColoursTheTextsEdges) {
  const char* const kRgb = "Xft.rgba:\trgb\nXft.lcdfilter:\tlcddefault\n";
  const char* const kSaid =
      "Font rendering from the desktop's settings: antialias on, hinting slight, subpixel rgb, "
      "lcd filter default";
  // The main window drawn and settled: the same picture twice, half a second apart.
  const auto settled = [&](unsigned long main) {
    Picture last;
    testsupport::eventually(
        [&] {
          Picture now = capture(main);
          const bool same = !now.empty() && now == last;
          last = std::move(now);
          if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(500));
          return same;
        },
        std::chrono::milliseconds(15000));
    return last;
  };
  // The root window's resources as xrdb leaves them: replaced, or removed.
  const auto set_resources = [&](const char* resources) {
    auto* dpy = static_cast<Display*>(x_->native());
    if (resources) {
      const std::string text = resources;
      XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                      int(text.size()));
    } else {
      XDeleteProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER);
    }
    XSync(dpy, False);
  };
  struct Run {
    const char* resources;
    Picture picture, live_set, live_cleared, live_hinted;
    std::string log;
  } runs[] = {{nullptr, {}, {}, {}, {}, {}}, {kRgb, {}, {}, {}, {}, {}}};
  for (auto& r : runs) {
    SCOPED_TRACE(r.resources ? r.resources : "no setting");
    OwnXServer server({});
    ASSERT_TRUE(server.up());
    testsupport::ScopedEnv display("DISPLAY", server.name());
    connect(r.resources);
    fresh_config();
    auto& p = start({{"DISPLAY", server.name()}});
    auto main = main_window();
    ASSERT_NE(main, 0u) << p.stderr_text();
    r.picture = settled(main);
    if (!r.resources) {
      const Picture before = r.picture;
      set_resources(kRgb);
      testsupport::eventually([&] { return capture(main) != before; },
                              std::chrono::milliseconds(10000));
      r.live_set = settled(main);
      set_resources(nullptr);
      testsupport::eventually([&] { return capture(main) == before; },
                              std::chrono::milliseconds(10000));
      r.live_cleared = settled(main);
      set_resources("Xft.hintstyle:\thintfull\n");
      testsupport::eventually([&] { return capture(main) != before; },
                              std::chrono::milliseconds(10000));
      r.live_hinted = settled(main);
    }
    r.log = p.stderr_text();
    x_->send_delete_window(main);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
    x_.reset();
  }
  const Picture& grey = runs[0].picture;
  const Picture& lcd = runs[1].picture;
  ASSERT_FALSE(grey.empty());
  ASSERT_EQ(compare(grey, lcd).same_size, true);
  EXPECT_NE(runs[1].log.find(kSaid), std::string::npos) << runs[1].log;
  // Without the setting at start nothing is said until it is set.
  const std::string& live_log = runs[0].log;
  EXPECT_EQ(live_log.find("Font rendering from"), live_log.find(kSaid)) << live_log;
  EXPECT_NE(live_log.find(kSaid), std::string::npos) << live_log;
  EXPECT_NE(live_log.find("Font rendering from the desktop's settings: antialias on, hinting "
                          "slight, subpixel none"),
            std::string::npos)
      << live_log;
  // Set while running, the window is drawn as it is when the setting was there from
  // the start; cleared, as it was before.
  EXPECT_TRUE(runs[0].live_set == lcd) << compare(runs[0].live_set, lcd);
  EXPECT_TRUE(runs[0].live_cleared == grey) << compare(runs[0].live_cleared, grey);
  EXPECT_NE(live_log.find("Font rendering from the desktop's settings: antialias on, hinting "
                          "full, subpixel none"),
            std::string::npos)
      << live_log;
  EXPECT_GT(compare(runs[0].live_hinted, grey).pixels, 100) << "no glyph drawn anew when hinted";
  // Where the pictures differ is the text's edges: coloured with the setting (its
  // channels apart), grey without.
  const auto spread = [](uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return std::max({r, g, b}) - std::min({r, g, b});
  };
  long fringes = 0, coloured_without = 0, differ = 0;
  for (size_t i = 0; i < grey.rgb.size(); ++i) {
    if (grey.rgb[i] == lcd.rgb[i]) continue;
    ++differ;
    if (spread(lcd.rgb[i]) > 40 && spread(grey.rgb[i]) < 12) ++fringes;
    if (spread(grey.rgb[i]) > 40 && spread(lcd.rgb[i]) < 12) ++coloured_without;
  }
  EXPECT_GT(fringes, 100) << differ << " pixels differ";
  EXPECT_LT(coloured_without, fringes / 20) << differ << " pixels differ";
  if (HasFailure()) {
    write_picture(grey, rendertest::picture_dir() + "/e2e-xft-rgba-none.png");
    write_picture(lcd, rendertest::picture_dir() + "/e2e-xft-rgba-rgb.png");
    if (!runs[0].live_set.empty())
      write_picture(runs[0].live_set, rendertest::picture_dir() + "/e2e-xft-rgba-set-live.png");
  }
}

// A window manager that frames a new window only seconds after it was asked to (as one
// still starting up with the session does) while it already sends the window events:
// the program waits for it without using the CPU, and its window comes up when the
// manager maps it.
TEST_F(XServersTest, AWindowManagerThatMapsLateLeavesTheProgramIdle) {
  OwnXServer server({});
  ASSERT_TRUE(server.up());
  Display* wm = XOpenDisplay(server.name().c_str());
  ASSERT_NE(wm, nullptr);
  const ::Window root = DefaultRootWindow(wm);
  XSelectInput(wm, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(wm, False);
  const Atom seen = XInternAtom(wm, "_TEST_WM_SEEN", False);

  fresh_config();
  auto& p = start({{"DISPLAY", server.name()}});
  // The manager's loop: configure requests granted at once, the map request answered
  // with a property change on the window (an event for the program) and, after a
  // wait, the map itself.
  ::Window asked = 0;
  std::optional<double> cpu_when_asked;
  std::chrono::steady_clock::time_point asked_at;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  const auto delay = std::chrono::seconds(2);
  bool mapped = false;
  while (!mapped && std::chrono::steady_clock::now() < give_up) {
    while (XPending(wm)) {
      XEvent e;
      XNextEvent(wm, &e);
      if (e.type == ConfigureRequest) {
        XWindowChanges c{e.xconfigurerequest.x,
                         e.xconfigurerequest.y,
                         e.xconfigurerequest.width,
                         e.xconfigurerequest.height,
                         e.xconfigurerequest.border_width,
                         e.xconfigurerequest.above,
                         e.xconfigurerequest.detail};
        XConfigureWindow(wm, e.xconfigurerequest.window, unsigned(e.xconfigurerequest.value_mask),
                         &c);
      } else if (e.type == MapRequest && !asked) {
        asked = e.xmaprequest.window;
        asked_at = std::chrono::steady_clock::now();
        const long value = 1;
        XChangeProperty(wm, asked, seen, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        if (auto stats = testsupport::read_process_stats(p.pid()))
          cpu_when_asked = stats->cpu_seconds;
      }
    }
    if (asked && std::chrono::steady_clock::now() - asked_at >= delay) {
      const auto stats = testsupport::read_process_stats(p.pid());
      ASSERT_TRUE(stats && cpu_when_asked) << p.stderr_text();
      EXPECT_LT(stats->cpu_seconds - *cpu_when_asked, 0.3)
          << "CPU seconds used while the window manager had not mapped the window";
      XMapWindow(wm, asked);
      mapped = true;
    }
    XFlush(wm);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(mapped) << "no map request; stderr:\n" << p.stderr_text();
  XSync(wm, False);

  testsupport::ScopedEnv display("DISPLAY", server.name());
  x_ = std::make_unique<testsupport::XDisplay>();
  const auto main = x_->wait_for_window("Vistrel", p.pid());
  ASSERT_NE(main, 0u) << p.stderr_text();
  EXPECT_TRUE(
      testsupport::eventually([&] { return drawn(*x_, main); }, std::chrono::milliseconds(5000)));
  x_->send_delete_window(main);
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  x_.reset();
  XCloseDisplay(wm);
}

}  // namespace
}  // namespace e2e
