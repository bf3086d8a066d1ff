// Absurd scales, from the override variable at start or written into the settings
// file while the program runs: the program keeps running and drawing, the X server
// refuses none of its requests, and once a sane scale comes back every window has its
// size in units again.

#include "desktop_fixture.hpp"

namespace e2e {
namespace {

struct AbsurdScaleCase {
  const char* name;
  std::optional<std::string> scale_variable;  // TRELLIS_SCALE
  std::vector<std::string> written;           // scales written one after another
};

TEST_F(DesktopTest, AbsurdScalesKeepTheProgramRunningAndWindowsTheirSize) {
  const AbsurdScaleCase cases[] = {
      {"override 100 at start", "100", {}},
      {"huge scales written, then 1", std::nullopt, {"70", "123456789", "1e20", "1"}},
      {"tiny scale written, then 1", std::nullopt, {"0.000001", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_config();
    auto& p = start({{"TRELLIS_SCALE", c.scale_variable}});
    auto main = main_window();
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(poll_until([&] { return drawn(main); })) << p.stderr_text();
    auto connections = open_window({"Tab", "Tab", "Tab", "space"}, "Vistrel Connections");
    ASSERT_NE(connections, 0u);

    for (size_t i = 0; i < c.written.size(); ++i) {
      SCOPED_TRACE("scale " + c.written[i]);
      const auto before = x_->geometry(main);
      ASSERT_TRUE(before);
      write_scale(c.written[i]);
      if (i == 0) {
        // The first one changes the size: the file was read.
        EXPECT_TRUE(x_->wait_for_geometry(main, [&](const testsupport::XDisplay::Geometry& g) {
          return g.width != before->width || g.height != before->height;
        }));
      } else {
        sleep_ms(1500);
      }
      ASSERT_TRUE(p.running()) << p.stderr_text();
    }

    if (!c.written.empty()) {
      auto g = x_->wait_for_size(main, 400, 600);
      EXPECT_TRUE(g && g->width == 400 && g->height == 600)
          << "main window " << (g ? g->width : 0) << "x" << (g ? g->height : 0);
      g = x_->wait_for_size(connections, 480, 480);
      EXPECT_TRUE(g && g->width == 480 && g->height == 480)
          << "Connections window " << (g ? g->width : 0) << "x" << (g ? g->height : 0);
    }
    EXPECT_TRUE(poll_until([&] { return drawn(main) && drawn(connections); }));
    EXPECT_TRUE(p.running());
    if (HasFailure()) save_screen("absurd-scale");
    EXPECT_EQ(close_program(), 0) << p.stderr_text();
    // Neither Xlib's own report of a refused request nor the program's.
    EXPECT_EQ(p.stderr_text().find("X Error"), std::string::npos) << p.stderr_text();
    EXPECT_EQ(p.stderr_text().find("X protocol error"), std::string::npos) << p.stderr_text();
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace e2e
