// The real program on displays of every kind of colour (depths 16, 24, 30 and a
// colour-mapped 8), on a display that goes away under it, and what every window
// carries for the desktop (its icon).

#include <filesystem>
#include <map>
#include <set>

#include "own_x_server.hpp"
#include "vistrel_fixture.hpp"

// Xlib after the test headers: its macros (None, Bool) clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {
namespace {

class XDisplaysTest : public VistrelTest {
 protected:
  // Starts the program on `server`, with this test's connection there (DISPLAY names
  // it until the next start); its main window once it is on screen.
  testsupport::XWindow start_on(const OwnXServer& server, Env env = {}) {
    display_.reset();
    display_ = std::make_unique<testsupport::ScopedEnv>("DISPLAY", server.name());
    x_ = std::make_unique<testsupport::XDisplay>();
    fresh_config();
    env.push_back({"DISPLAY", server.name()});
    start(env);
    return main_window();
  }

  // Starts the program on `server` and waits for its main window to be drawn and to
  // stop changing; its picture (empty when it never came up).
  Picture start_and_capture(const OwnXServer& server, Env env = {}) {
    const auto main = start_on(server, std::move(env));
    if (!main) return {};
    EXPECT_TRUE(x_->wait_for_size(main, 400, 600)) << program_->stderr_text();
    Picture last;
    testsupport::eventually(
        [&] {
          Picture now = capture(main);
          std::set<uint32_t> colours(now.rgb.begin(), now.rgb.end());
          const bool settled = colours.size() > 8 && now == last;
          last = std::move(now);
          return settled;
        },
        std::chrono::milliseconds(10000));
    return last;
  }

  void close_main() {
    if (!program_) return;
    for (auto w : x_->find_windows("Vistrel", program_->pid())) x_->send_delete_window(w);
    EXPECT_EQ(program_->wait_exit(), 0) << program_->stderr_text();
  }

  std::unique_ptr<testsupport::ScopedEnv> display_;
};

// The largest difference of one channel between two pictures of the same size.
int largest_channel_difference(const Picture& a, const Picture& b) {
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) {
    for (int shift : {16, 8, 0}) {
      const int d = int(a.rgb[i] >> shift & 0xff) - int(b.rgb[i] >> shift & 0xff);
      worst = std::max(worst, std::abs(d));
    }
  }
  return worst;
}

// Every depth shows the colours of depth 24, as near as its channels can: within a step
// of the coarsest channel (5 bits: 255/31; GL drivers truncate where the software
// presenter rounds), a 10-bit channel gives the same 8 bits within one, and the colour
// map of depth 8 holds a cube of six levels a channel (half a step: 26) with a finer
// ramp of greys. Colour maps are drawn by the software presenter only.
TEST_F(XDisplaysTest, EveryDepthShowsTheColoursOfDepth24) {
  Picture reference;
  {
    OwnXServer server({}, "1280x1024x24");
    ASSERT_TRUE(server.up());
    reference = start_and_capture(server);
    ASSERT_FALSE(reference.empty()) << program_->stderr_text();
    close_main();
    x_.reset();
  }
  struct Case {
    const char* screen;
    int tolerance;
    Env env;
  } cases[] = {
      {"1280x1024x16", 8, {}},
      {"1280x1024x30", 1, {}},
      {"1280x1024x8", 26, {{"TRELLIS_RENDERER", "software"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    OwnXServer server({}, c.screen);
    ASSERT_TRUE(server.up());
    const Picture p = start_and_capture(server, c.env);
    ASSERT_EQ(p.width, reference.width) << program_->stderr_text();
    ASSERT_EQ(p.height, reference.height);
    EXPECT_LE(largest_channel_difference(p, reference), c.tolerance);
    // Not one colour for all: the buttons stand apart from the window's background.
    const std::set<uint32_t> colours(p.rgb.begin(), p.rgb.end());
    EXPECT_GT(colours.size(), 8u);
    EXPECT_EQ(program_->stderr_text().find("Trellis error"), std::string::npos)
        << program_->stderr_text();
    close_main();
    x_.reset();
  }
}

// A display whose only colours are a fixed grey scale cannot show the program's
// colours: the window is refused with a report saying why, and the program ends with
// status 1. With either presenter: the GL finds a true-colour visual of its own there,
// but the screen would show it grey.
TEST_F(XDisplaysTest, AGreyScaleDisplayIsRefusedWithAReport) {
  for (const char* renderer : {"software", "gl"}) {
    SCOPED_TRACE(renderer);
    OwnXServer server({"-cc", "0"}, "1280x1024x8");  // StaticGray
    ASSERT_TRUE(server.up());
    fresh_config();
    auto& p = start({{"DISPLAY", server.name()}, {"TRELLIS_RENDERER", renderer}});
    EXPECT_EQ(p.wait_exit(), 1) << p.stderr_text();
    EXPECT_EQ(count("Trellis error:  window creation error"), 1u) << p.stderr_text();
    EXPECT_NE(p.stderr_text().find("StaticGray visual of depth 8 is not supported"),
              std::string::npos)
        << p.stderr_text();
  }
}

// The X server goes away while the program runs (the session ends, a remote display's
// network goes): the program logs it in its own form and ends with status 1, with
// both presenters.
TEST_F(XDisplaysTest, TheServerGoingAwayIsLoggedAndEndsTheProgram) {
  for (const char* renderer : {"software", "gl"}) {
    SCOPED_TRACE(renderer);
    OwnXServer server({});
    ASSERT_TRUE(server.up());
    ASSERT_NE(start_on(server, {{"TRELLIS_RENDERER", renderer}}), 0u) << program_->stderr_text();
    x_.reset();
    server.kill();
    EXPECT_EQ(program_->wait_exit(5000), 1) << program_->stderr_text();
    EXPECT_EQ(count("Trellis error:  X connection lost"), 1u) << program_->stderr_text();
    const auto lines = messages();
    // Only the program's own lines: each starts with its date and time.
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("X connection to"), std::string::npos) << line;
      EXPECT_EQ(line.find("XIO:"), std::string::npos) << line;
    }
  }
}

// The sizes of the icons a window's _NET_WM_ICON holds (width × height each).
std::vector<std::pair<long, long>> icon_sizes(testsupport::XDisplay& x, testsupport::XWindow w) {
  auto* dpy = static_cast<Display*>(x.native());
  const Atom icon = XInternAtom(dpy, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::pair<long, long>> sizes;
  if (XGetWindowProperty(dpy, w, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) != Success ||
      !data)
    return sizes;
  const long* v = reinterpret_cast<const long*>(data);  // format 32 comes as longs
  for (unsigned long i = 0; i + 2 <= count;) {
    const long width = v[i], height = v[i + 1];
    if (width <= 0 || height <= 0 || i + 2 + size_t(width * height) > count) break;
    // Something is drawn in it: not every pixel clear.
    bool painted = false;
    for (long k = 0; k < width * height; ++k) painted = painted || (v[i + 2 + k] >> 24 & 0xff);
    if (painted) sizes.push_back({width, height});
    i += 2 + size_t(width * height);
  }
  XFree(data);
  return sizes;
}

// Every window of the program carries the program's icon at every size, for the
// window manager's title bars and task switcher.
TEST_F(XDisplaysTest, EveryWindowCarriesTheIconAtEverySize) {
  const std::vector<std::pair<long, long>> expected = {
      {16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
  auto& p = start();
  const auto main = main_window();
  ASSERT_NE(main, 0u);
  EXPECT_EQ(icon_sizes(*x_, main), expected);
  for (int i = 0; i < 3; ++i) x_->key("Tab");  // gear, replay, Connections
  x_->key("space");
  const auto connections = x_->wait_for_window("Vistrel Connections", p.pid());
  ASSERT_NE(connections, 0u) << p.stderr_text();
  EXPECT_EQ(icon_sizes(*x_, connections), expected);
  // The new window asks for the focus once it is shown; taken back before that, the
  // focus would go to it again under the keys below.
  ASSERT_TRUE(x_->wait_for_focus(connections, 10000));
  x_->focus(main);
  ASSERT_TRUE(x_->wait_for_focus(main));
  x_->key("Tab", {"Shift_L"});  // back to the gear
  x_->key("Tab", {"Shift_L"});
  x_->key("space");
  const auto settings = x_->wait_for_window("Vistrel Settings", p.pid());
  ASSERT_NE(settings, 0u) << p.stderr_text();
  EXPECT_EQ(icon_sizes(*x_, settings), expected);
  for (auto w : {connections, settings, main}) x_->send_delete_window(w);
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

// A window made larger from outside than any frame can be (a client resizing it with
// no window manager to hold it to its limits) does not end the program: it comes back
// within bounds and is drawn again, with both presenters.
TEST_F(XDisplaysTest, AWindowResizedBeyondAnyFrameComesBackWithinBounds) {
  for (const char* renderer : {"gl", "software"}) {
    SCOPED_TRACE(renderer);
    OwnXServer server({});
    ASSERT_TRUE(server.up());
    const auto main = start_on(server, {{"TRELLIS_RENDERER", renderer}});
    auto& p = *program_;
    ASSERT_NE(main, 0u) << p.stderr_text();
    x_->resize(main, 32767, 32767);
    const auto g = x_->wait_for_geometry(
        main, [](const auto& now) { return now.width == 8192 && now.height == 8192; });
    EXPECT_TRUE(g && g->width == 8192 && g->height == 8192) << p.stderr_text();
    EXPECT_TRUE(p.running()) << p.stderr_text();
    x_->send_delete_window(main);
    // A frame of 8192x8192 drawn in software may still be on its way when the close
    // comes, and takes seconds on a loaded machine.
    EXPECT_EQ(p.wait_exit(60000), 0) << p.stderr_text();
    x_.reset();
  }
}

// On a screen of 800x600 at scale 2 the windows want more than the screen has: each
// is held to the screen, and what does not fit scrolls. Settings' Apply, below the
// screen's edge at first, is reached with the wheel and pressed with a click.
TEST_F(XDisplaysTest, OnASmallScreenWindowsFitAndApplyIsReachedByAClick) {
  OwnXServer server({}, "800x600x24");
  ASSERT_TRUE(server.up());
  const auto main = start_on(server, {{"TRELLIS_SCALE", "2"}});
  auto& p = *program_;
  auto within_screen = [&](testsupport::XWindow w) {
    const auto g = x_->geometry(w);
    return g && g->x >= 0 && g->y >= 0 && g->x + g->width <= 800 && g->y + g->height <= 600;
  };
  ASSERT_NE(main, 0u) << p.stderr_text();
  EXPECT_TRUE(x_->wait_for_size(main, 800, 600)) << "800 x 1200 wanted, held to the screen";
  EXPECT_TRUE(within_screen(main));
  x_->key("Tab");  // the gear
  x_->key("space");
  const auto settings = x_->wait_for_window("Vistrel Settings", p.pid());
  ASSERT_NE(settings, 0u) << p.stderr_text();
  EXPECT_TRUE(x_->wait_for_size(settings, 800, 600)) << "960 x 960 wanted";
  EXPECT_TRUE(within_screen(settings));

  EXPECT_TRUE(wheel_to_apply_and_click(settings, 400, 300)) << p.stderr_text();
  for (auto w : {settings, main}) x_->send_delete_window(w);
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  x_.reset();
}

}  // namespace
}  // namespace e2e
