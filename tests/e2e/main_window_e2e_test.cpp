// The real program under Xvfb: start-up line, the main window's identity, geometry and
// keyboard and pointer use, and how the run ends.

#include "vistrel_fixture.hpp"

namespace e2e {
namespace {

// The messages logged after the first `skip` ones.
std::vector<std::string> after(const std::vector<std::string>& all, size_t skip) {
  // Clamping `skip` keeps the start iterator inside the list, so a count beyond the end gives an
  // empty result; with five messages and a skip of 2, the last three come back.
  return {all.begin() + std::min(skip, all.size()), all.end()};
}

TEST_F(VistrelTest, FirstStartLogsVersionAndSeedsPreferences) {
  auto& p = start();
  // The awaited text ends in a newline, so the first line is complete before it is cut out below.
  // On a partial line `find` would return npos, and npos + 1 wraps to 0, leaving an empty string.
  ASSERT_TRUE(p.wait_for_stderr("Vistrel v1.0-dev wol=false\n")) << p.stderr_text();
  // The whole first line: local date and time, one space, the message.
  std::string first = p.stderr_text().substr(0, p.stderr_text().find('\n') + 1);
  EXPECT_TRUE(testsupport::has_log_prefix(first)) << first;
  EXPECT_EQ(testsupport::strip_log_prefix(first), "Vistrel v1.0-dev wol=false") << first;
  EXPECT_EQ(testsupport::read_file(prefs_file()), "{\"version\":\"1.0-dev\"}\n");
  main_window();
  EXPECT_TRUE(p.running());
}

TEST_F(VistrelTest, MainWindowIdentityAndGeometry) {
  struct Case {
    std::optional<std::string> resource_name;
    std::string instance;
  } cases[] = {{std::nullopt, "Vistrel"}, {"", "Vistrel"}, {"vistrel-test", "vistrel-test"}};
  // Each case runs its own program and closes it before the next starts. An empty RESOURCE_NAME
  // must give the same instance name as none, while the class name stays the same throughout.
  for (const auto& c : cases) {
    auto& p = start({{"RESOURCE_NAME", c.resource_name}});
    auto w = main_window();
    ASSERT_NE(w, 0u);
    auto hint = x_->class_hint(w);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->class_name, "Vistrel");
    EXPECT_EQ(hint->instance, c.instance);
    auto g = x_->wait_for_size(w, 400, 600);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 400);
    EXPECT_EQ(g->height, 600);
    // Centred on the screen: at a screen width of 1280, x is (1280 - 400) / 2 = 440.
    EXPECT_EQ(g->x, (x_->screen_width() - 400) / 2);
    EXPECT_EQ(g->y, (x_->screen_height() - 600) / 2);
    x_->send_delete_window(w);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
}

TEST_F(VistrelTest, KeyboardActivatesDebugAndRefresh) {
  struct Case {
    const char* prefs;  // nullptr: no file
    const char* version_line;
    const char* refresh_line;
  } cases[] = {
      {nullptr, "Vistrel v1.0-dev wol=false", "WOL disabled"},
      {R"({"version":"2.3","wake_on_lan":true})", "Vistrel v2.3 wol=true",
       "Requested refresh of status"},
  };
  for (const auto& c : cases) {
    // A start writes preferences when there are none, so each case needs a clean configuration or
    // the previous run's file would decide its version line.
    fresh_config();
    if (c.prefs) write_config("vistrel/preferences.json", c.prefs);
    auto& p = start();
    auto w = main_window();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_for_message(c.version_line));
    // Counted only once the start-up line is in, or that line would pass for the first of the
    // three report lines.
    size_t before = messages().size();
    // Tab order: gear, replay, Connections, Debug.
    for (int i = 0; i < 4; ++i) x_->key("Tab");
    x_->key("space");
    ASSERT_TRUE(testsupport::eventually([&] { return messages().size() >= before + 3; }));
    // Only the report's first line varies with the preferences; the other two are the same in both
    // cases.
    EXPECT_EQ(after(messages(), before),
              (std::vector<std::string>{c.version_line, kFirstReport[1], kFirstReport[2]}));
    // Shift+Tab twice from Debug lands on replay.
    before = messages().size();
    x_->key("Tab", {"Shift_L"});
    x_->key("Tab", {"Shift_L"});
    x_->key("space");
    ASSERT_TRUE(wait_for_message(c.refresh_line));
    EXPECT_EQ(after(messages(), before), (std::vector<std::string>{c.refresh_line}));
    x_->send_delete_window(w);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
}

// Finds the Debug button: the only widget that reaches the window's right edge.
std::optional<std::pair<int, int>> debug_button_centre(testsupport::XDisplay& x,
                                                       const testsupport::XDisplay::Geometry& g) {
  // Scans one column, 8 pixels in from the right edge, for the first run of rows that differ from
  // the background, and returns its middle. With a button from row 84 up to 120, `top` is 84, the
  // scan stops at 120 and the centre is row 102. A run that never ends before the window does
  // gives nullopt.
  const int column = g.x + g.width - 8;
  const uint32_t background = x.pixel(column, g.y + 1);
  int top = -1;
  for (int y = g.y + 1; y < g.y + g.height; ++y) {
    bool differs = x.pixel(column, y) != background;
    if (top < 0 && differs) top = y;
    if (top >= 0 && !differs) return std::make_pair(g.x + g.width / 2, (top + y) / 2);
  }
  return std::nullopt;
}

TEST_F(VistrelTest, PointerClickOnDebugWritesTheReport) {
  auto& p = start();
  auto w = main_window();
  ASSERT_NE(w, 0u);
  auto g = x_->wait_for_size(w, 400, 600);
  ASSERT_TRUE(g);
  ASSERT_TRUE(wait_for_message(kFirstReport[0]));
  // Give the first frame time to reach the screen before reading pixels.
  ASSERT_TRUE(testsupport::eventually([&] { return debug_button_centre(*x_, *g).has_value(); }));
  // Dereferencing is allowed because the wait above has already found the button.
  auto [cx, cy] = *debug_button_centre(*x_, *g);
  size_t before = messages().size();
  x_->click(cx, cy);
  ASSERT_TRUE(testsupport::eventually([&] { return messages().size() >= before + 3; }));
  EXPECT_EQ(after(messages(), before), kFirstReport);
  x_->send_delete_window(w);
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

TEST_F(VistrelTest, ArgumentsChangeNothing) {
  auto& p = start({}, {"--help", "-v", "settings.json", "--scale=3"});
  auto w = main_window();
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(wait_for_message(kFirstReport[0]));
  auto g = x_->wait_for_size(w, 400, 600);
  // A scale of 3 taken from the arguments would show here as 1200x1800.
  EXPECT_TRUE(g && g->width == 400 && g->height == 600);
  // Compares the whole log, so one extra message caused by an argument fails the test.
  EXPECT_EQ(messages(), (std::vector<std::string>{kFirstReport[0]}));
  x_->send_delete_window(w);
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

}  // namespace
}  // namespace e2e
