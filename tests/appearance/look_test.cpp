#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "appearance/settings_fixture.hpp"
#include "support/png_writer.hpp"
#include "toolkit/theme/theme.hpp"

namespace settingstest {
namespace {

// The panel drawn into pixels in both variants at scales 1 and 1.8: the outlined
// swatch shows its ring in the primary colour apart from its fill, highlighted
// buttons are filled with the primary colour, the rest sits on the theme's colours.
// The pictures are kept in the build's picture folder for a person to look at.
TEST(SettingsRenderedTest, PanelInBothVariants) {
  struct Case {
    const char* name;
    const char* file;
    trellis::Variant variant;
    const char* primary;
    size_t outlined, highlighted;
  } cases[] = {
      {"dark", R"({"theme":"dark","scale":1,"primary_color":"purple"})", trellis::Variant::Dark,
       "purple", 5, 2},
      {"light", R"({"theme":"light","scale":1.3,"primary_color":"green"})", trellis::Variant::Light,
       "green", 3, 3},
  };
  for (const Case& c : cases) {
    for (float scale : {1.f, 1.8f}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
      ConfigDir config;
      config.write_settings(c.file);
      PanelWindow w(config.look(), scale);
      const trellis::Theme theme = trellis::resolve_theme(trellis::builtin_theme(), c.variant,
                                                          vistrel::primary_color_for(c.primary));
      w.core.set_theme(theme);
      const trellis::Image image = w.picture(scale);
      rendertest::write_png(rendertest::picture_dir() + "/settings-" + c.name + "-" +
                                (scale == 1.f ? "1" : "1.8") + ".png",
                            image);
      auto at = [&](float x, float y) { return image.at(int(x * scale), int(y * scale)); };

      const trellis::Rect s = w.panel->swatch(c.outlined)->rect();
      EXPECT_EQ(at(s.x + 2, s.y + s.h / 2), theme.primary) << "the ring";
      EXPECT_EQ(at(s.x + 6, s.y + s.h / 2), theme.colors.surface) << "the gap";
      EXPECT_EQ(at(s.x + 8, s.y + 8), vistrel::kColorTable[c.outlined].color) << "the fill";
      // Every fill is one size: the plain swatches keep the outline's place clear.
      const trellis::Rect plain = w.panel->swatch(c.outlined == 0 ? 1 : 0)->rect();
      EXPECT_EQ(at(plain.x + 2, plain.y + plain.h / 2), theme.colors.surface);
      EXPECT_EQ(at(plain.x + 8, plain.y + plain.h / 2),
                w.panel->swatch(c.outlined == 0 ? 1 : 0)->fill());

      for (const trellis::Button* b :
           {w.panel->apply_button(), w.panel->scale_button(c.highlighted)}) {
        const trellis::Rect r = b->rect();
        EXPECT_EQ(at(r.x + 3, r.y + r.h / 2), theme.primary) << b->text();
      }
      const trellis::Rect ordinary = w.panel->scale_button(c.highlighted == 0 ? 1 : 0)->rect();
      EXPECT_EQ(at(ordinary.x + 3, ordinary.y + ordinary.h / 2), theme.colors.button);
      EXPECT_EQ(at(470, 470), theme.colors.background);

      if (scale == 1.f) {
        rendertest::write_png(rendertest::picture_dir() + "/settings-preview-" + c.name + ".png",
                              *w.panel->preview_picture()->image());
      }
    }
  }
}

}  // namespace
}  // namespace settingstest
