/*
 * Draws the settings panel once per configuration and window scale and saves the results as PNG
 * files. The assertions check only that each file was written, so a wrong look does not fail the
 * test.
 */
#include <gtest/gtest.h>

#include "settings/settings_fixture.hpp"
#include "support/png_writer.hpp"
#include "toolkit/theme/theme.hpp"

namespace settingstest {
namespace {

// Renders the panel window in both variants at scales 1 and 1.8 into the build's
// picture folder, for a person to look at.
TEST(SettingsLookTest, RendersBothVariants) {
  for (const char* file : {R"({"theme":"dark","scale":1,"primary_color":"purple"})",
                           R"({"theme":"light","scale":1.3,"primary_color":"green"})"}) {
    ConfigDir config;
    config.write_settings(file);
    const auto settings = config.settings();
    // The variant is read back from the JSON text itself, so "light" must appear only in the light
    // case.
    const bool light = std::string(file).find("light") != std::string::npos;
    for (float scale : {1.f, 1.8f}) {
      PanelWindow w(config.look(), scale);
      w.core.set_theme(trellis::resolve_theme(
          trellis::builtin_theme(), light ? trellis::Variant::Light : trellis::Variant::Dark,
          light ? vistrel::primary_color_for("green") : vistrel::primary_color_for("purple")));
      const std::string name = rendertest::picture_dir() + "/settings-" +
                               (light ? "light" : "dark") + "-" + (scale == 1.f ? "1" : "1.8") +
                               ".png";
      EXPECT_TRUE(rendertest::write_png(name, w.picture(scale)));
      // The preview's file name carries no scale, so the 1.8 pass replaces the picture written at
      // scale 1.
      auto pic = w.panel->preview_picture()->image();
      EXPECT_TRUE(rendertest::write_png(
          rendertest::picture_dir() + "/preview-" + (light ? "light" : "dark") + ".png", *pic));
    }
  }
}

}  // namespace
}  // namespace settingstest
