// The Settings window of the real program, driven from the keyboard: the gear opens
// it, "Large" and "Apply" rescale every window through the settings file, "Quit"
// closes it alone.

#include "vistrel_fixture.hpp"

namespace e2e {
namespace {

TEST_F(VistrelTest, SettingsApplyRescalesAndQuitClosesOnlyIt) {
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(x_->wait_for_size(main, 400, 600));
  x_->key("Tab");  // the gear
  x_->key("space");
  auto settings = x_->wait_for_window("Vistrel Settings", p.pid());
  ASSERT_NE(settings, 0u) << p.stderr_text();
  ASSERT_TRUE(x_->wait_for_size(settings, 480, 480));
  EXPECT_EQ(x_->class_hint(settings)->class_name, "Vistrel Settings");
  x_->wait_for_focus(settings);
  x_->focus(settings);
  testsupport::screenshot(std::string(VISTREL_BUILD_DIR) + "/e2e-settings-1.png", settings);

  // Tiny, Small, Normal, Large: Space; then Huge, the theme selector, Apply: Space.
  for (int i = 0; i < 4; ++i) x_->key("Tab");
  x_->key("space");
  for (int i = 0; i < 3; ++i) x_->key("Tab");
  x_->key("space");
  ASSERT_TRUE(testsupport::wait_until([&] {
    return std::filesystem::exists(settings_file()) &&
           testsupport::read_file(settings_file()) == R"({"theme":"","scale":1.3,"primary_color":""})";
  })) << p.stderr_text();
  EXPECT_TRUE(x_->wait_for_size(settings, 624, 624)) << p.stderr_text();
  EXPECT_TRUE(x_->wait_for_size(main, 520, 780));
  testsupport::screenshot(std::string(VISTREL_BUILD_DIR) + "/e2e-settings-1.3.png", settings);

  x_->focus(settings);
  x_->key("Tab");  // Quit
  x_->key("space");
  EXPECT_TRUE(x_->wait_for_window_gone(settings));
  EXPECT_TRUE(p.running());
  EXPECT_TRUE(x_->viewable(main));
  x_->send_delete_window(main);
  EXPECT_EQ(p.wait_exit(), 0);
  EXPECT_EQ(count("Trellis error:  Failed on saving"), 0u);
}

}  // namespace
}  // namespace e2e
