#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "settings_fixture.hpp"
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

// The lowest contrast of any pixel in `r` (units) with `c`, and the highest.
std::pair<float, float> contrast_range(const trellis::Image& img, const trellis::Rect& r,
                                       float scale, trellis::Color c) {
  float low = 21, high = 1;
  for (int y = int(std::ceil(r.y * scale)); y < int(r.bottom() * scale); ++y)
    for (int x = int(std::ceil(r.x * scale)); x < int(r.right() * scale); ++x) {
      const float ratio = trellis::contrast_ratio(img.at(x, y), c);
      low = std::min(low, ratio);
      high = std::max(high, ratio);
    }
  return {low, high};
}

// The marked swatch shows its mark whichever colour is in effect, its own included:
// the outline stands outside its fill apart by a gap, and the check mark on the fill
// reads at 4.5:1 or more; the fills of the other swatches are plain and of one size.
TEST(SettingsRenderedTest, MarkedSwatchStandsOutInEveryColour) {
  for (trellis::Variant variant : {trellis::Variant::Dark, trellis::Variant::Light}) {
    for (size_t marked = 0; marked < vistrel::kColorTable.size(); ++marked) {
      const auto& named = vistrel::kColorTable[marked];
      SCOPED_TRACE(std::string(named.name) +
                   (variant == trellis::Variant::Light ? " light" : " dark"));
      ConfigDir config;
      config.write_settings(R"({"primary_color":")" + std::string(named.name) + R"("})");
      PanelWindow w(config.look());
      const trellis::Theme theme =
          trellis::resolve_theme(trellis::builtin_theme(), variant, named.color);
      w.core.set_theme(theme);
      const trellis::Image image = w.picture();
      const float inset = vistrel::kSwatchOutlineWidth + vistrel::kSwatchOutlineGap;
      for (size_t i = 0; i < vistrel::kColorTable.size(); ++i) {
        const trellis::Rect cell = w.panel->swatch(i)->rect();
        const trellis::Rect fill = cell.inset(inset);
        EXPECT_GE(fill.w, 20);
        EXPECT_GE(fill.h, 20);
        const auto [low, high] = contrast_range(image, fill, 1, vistrel::kColorTable[i].color);
        EXPECT_EQ(low, 1.f) << "swatch " << i << " shows its colour";
        if (i == marked) {
          EXPECT_GE(high, 4.5f) << "the check mark";
          EXPECT_EQ(image.at(int(cell.x + 2), int(cell.y + cell.h / 2)), theme.primary);
          EXPECT_EQ(image.at(int(cell.x + 6), int(cell.y + cell.h / 2)), theme.colors.surface);
        } else {
          EXPECT_EQ(high, 1.f) << "swatch " << i << " is plain";
          EXPECT_EQ(image.at(int(cell.x + 2), int(cell.y + cell.h / 2)), theme.colors.surface);
        }
      }
    }
  }
}

// The five preview letters, of five sizes, stand on one baseline: the lowest row of
// each letter's ink is the same.
TEST(SettingsRenderedTest, PreviewLettersShareABaseline) {
  for (float scale : {1.f, 1.8f}) {
    SCOPED_TRACE(scale);
    ConfigDir config;
    PanelWindow w(config.look(), scale);
    const trellis::Theme theme = w.core.theme();
    const trellis::Image image = w.picture(scale);
    std::vector<int> bottoms;
    for (size_t i = 0; i < vistrel::kScaleChoices.size(); ++i) {
      const trellis::Rect r = w.panel->scale_preview(i)->rect();
      int bottom = -1;
      for (int y = int(r.y * scale); y < int(r.bottom() * scale); ++y)
        for (int x = int(r.x * scale); x < int(r.right() * scale); ++x)
          if (trellis::contrast_ratio(image.at(x, y), theme.colors.surface) > 2) bottom = y;
      bottoms.push_back(bottom);
    }
    for (int b : bottoms) EXPECT_EQ(b, bottoms.front()) << "letters' lowest ink rows";
  }
}

}  // namespace
}  // namespace settingstest
