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
  testsupport::screenshot(testsupport::output_dir() + "/e2e-settings-1.png", settings);

  // Tiny, Small, Normal, Large: Space; then Huge, the theme selector, Apply: Space.
  for (int i = 0; i < 4; ++i) x_->key("Tab");
  x_->key("space");
  for (int i = 0; i < 3; ++i) x_->key("Tab");
  x_->key("space");
  ASSERT_TRUE(testsupport::eventually([&] {
    return std::filesystem::exists(settings_file()) &&
           testsupport::read_file(settings_file()) ==
               R"({"theme":"","scale":1.3,"primary_color":""})";
  })) << p.stderr_text();
  EXPECT_TRUE(x_->wait_for_size(settings, 624, 624)) << p.stderr_text();
  EXPECT_TRUE(x_->wait_for_size(main, 520, 780));
  testsupport::screenshot(testsupport::output_dir() + "/e2e-settings-1.3.png", settings);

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

// Finds a pixel of `rgb` (0xRRGGBB) inside the window, scanning its middle rows.
std::optional<std::pair<int, int>> find_colour(testsupport::XDisplay& x, testsupport::XWindow w,
                                               uint32_t rgb) {
  auto g = x.geometry(w);
  if (!g) return std::nullopt;
  for (int y = g->y + 4; y < g->y + g->height * 2 / 3; y += 3) {
    for (int xx = g->x + 4; xx < g->x + g->width - 4; xx += 3) {
      if (x.pixel(xx, y) == rgb) return std::make_pair(xx, y);
    }
  }
  return std::nullopt;
}

// The swatch with the pointer, the theme selector with the keyboard (open, cancel,
// open, move, choose), then Apply: the file holds the choices and the look follows.
TEST_F(VistrelTest, SettingsSelectorByKeysAndSwatchByPointer) {
  write_config("settings.json", R"({"theme":"dark","scale":1,"primary_color":"blue"})");
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  x_->key("Tab");  // the gear
  x_->key("space");
  auto settings = x_->wait_for_window("Vistrel Settings", p.pid());
  ASSERT_NE(settings, 0u) << p.stderr_text();
  ASSERT_TRUE(x_->wait_for_size(settings, 480, 480));
  x_->wait_for_focus(settings);
  x_->focus(settings);

  std::optional<std::pair<int, int>> purple;
  ASSERT_TRUE(testsupport::eventually([&] {
    return (purple = find_colour(*x_, settings, 0x9c27b0)).has_value();
  })) << "no purple swatch on screen";
  x_->click(purple->first, purple->second);

  for (int i = 0; i < 6; ++i) x_->key("Tab");  // five scale buttons, then the selector
  x_->key("space");
  x_->key("Down");
  x_->key("Escape");  // closes the list, nothing chosen
  x_->key("Tab");     // Apply
  x_->key("space");
  ASSERT_TRUE(testsupport::eventually([&] {
    return testsupport::read_file(settings_file()) ==
           R"({"theme":"dark","scale":1,"primary_color":"purple"})";
  })) << testsupport::read_file(settings_file())
      << "\n"
      << p.stderr_text();
  x_->key("Tab", {"Shift_L"});  // back to the selector
  x_->key("space");
  x_->key("Down");
  x_->key("Return");  // "light"
  x_->key("Tab");
  x_->key("space");
  ASSERT_TRUE(testsupport::eventually([&] {
    return testsupport::read_file(settings_file()) ==
           R"({"theme":"light","scale":1,"primary_color":"purple"})";
  })) << testsupport::read_file(settings_file())
      << "\n"
      << p.stderr_text();

  // The watch re-applies the look: the main window turns light.
  auto g = x_->geometry(main);
  ASSERT_TRUE(g);
  EXPECT_TRUE(testsupport::eventually([&] {
    uint32_t px = x_->pixel(g->x + g->width - 6, g->y + g->height - 6);
    return ((px >> 16) & 255) > 200 && ((px >> 8) & 255) > 200 && (px & 255) > 200;
  }));
  testsupport::screenshot(testsupport::output_dir() + "/e2e-settings-light.png", settings);
}

}  // namespace
}  // namespace e2e
