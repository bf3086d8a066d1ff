// The desktop's font settings as the text system follows them: read from the X
// resources as Xft reads them, and the glyphs rasterised as they say.

#include "toolkit/text/glyph_rendering.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "toolkit/io/x_resources.hpp"
#include "toolkit/paint/display_list.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace {

using H = GlyphRendering::Hinting;
using S = GlyphRendering::Subpixel;
using F = GlyphRendering::LcdFilter;

// Each row gives resource text and the settings it must yield. An expected `{}` is a
// default-constructed GlyphRendering, so those rows check that the text changes nothing. Rows with
// two resources check how they combine: `hintfull` with `Xft.hinting: 0` must give Off, so the
// switch outranks the style.
TEST(GlyphRenderingTest, FromTheXftResources) {
  struct Case {
    const char* resources;
    GlyphRendering expected;
  } cases[] = {
      {"", {}},
      {"Xft.dpi: 96\n", {}},
      {"Xft.antialias: 0\n", {false, H::Slight, S::Grey, F::Default}},
      {"Xft.antialias: true\nXft.hinting: false\n", {true, H::Off, S::Grey, F::Default}},
      {"Xft.hintstyle: hintfull\n", {true, H::Full, S::Grey, F::Default}},
      {"Xft.hintstyle: hintmedium\n", {true, H::Medium, S::Grey, F::Default}},
      {"Xft.hintstyle: hintnone\n", {true, H::Off, S::Grey, F::Default}},
      {"Xft.hintstyle: 3\n", {true, H::Full, S::Grey, F::Default}},
      {"Xft.hintstyle: hintfull\nXft.hinting: 0\n", {true, H::Off, S::Grey, F::Default}},
      {"Xft.rgba: rgb\n", {true, H::Slight, S::Rgb, F::Default}},
      {"Xft.rgba: bgr\nXft.lcdfilter: lcdlight\n", {true, H::Slight, S::Bgr, F::Light}},
      {"Xft.rgba: vrgb\nXft.lcdfilter: lcdnone\n", {true, H::Slight, S::VRgb, F::Off}},
      {"Xft.rgba: vbgr\nXft.lcdfilter: lcdlegacy\n", {true, H::Slight, S::VBgr, F::Legacy}},
      {"Xft.rgba: none\n", {}},
      {"Xft.rgba: sideways\nXft.hintstyle: lots\n", {}},  // not understood: the default
      {"*rgba: bgr\n", {true, H::Slight, S::Bgr, F::Default}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resources);
    const GlyphRendering got = glyph_rendering_from(XResources::parse(c.resources));
    EXPECT_EQ(got, c.expected) << describe(got);
  }
}

// The text system's rendering for the scope, put back after.
struct ScopedRendering {
  // The old settings are copied in the initialiser list, which runs before the body replaces them.
  explicit ScopedRendering(const GlyphRendering& r) : before(TextSystem::shared().rendering()) {
    TextSystem::shared().set_rendering(r);
  }
  // Runs on an early return from a failed ASSERT too, so later tests don't inherit the override.
  // Nested scopes unwind in reverse, each restoring what it found.
  ~ScopedRendering() { TextSystem::shared().set_rendering(before); }
  GlyphRendering before;
};

// Pixels of "Wave 192.168" drawn dark on white through the raster back end.
Image drawn() {
  DisplayList list({120, 24});
  list.text({2, 2}, "Wave 192.168", 14, rgb(0x10, 0x10, 0x10));
  // Paper and ink both have equal channels, so a colour difference in the result comes from the
  // rendering.
  Image img(120, 24, rgb(255, 255, 255));
  render_raster(list, 1, TextSystem::shared(), img);
  return img;
}

// Pixels whose channels differ: the colour fringes of subpixel text.
int coloured(const Image& img) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const Color c = img.at(x, y);
      // The comparison adds 0 or 1: a pixel of (200, 150, 120) spreads 80 and counts, (130, 128,
      // 126) spreads 4 and does not.
      n += std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 24;
    }
  return n;
}

TEST(GlyphRenderingTest, GlyphsAreRasterisedAsTheSettingsSay) {
  const TextSystem& text = TextSystem::shared();
  const uint32_t w = text.layout_line("W", 14).at(0).glyph_id;
  // Asks the text system afresh on each call, so the result follows the rendering in force at that
  // moment.
  const auto glyph = [&] { return text.glyph(TextSystem::kSansFont, w, 14); };
  // A copy of the bitmap, taken before any override, is the reference for the vertical and final
  // checks.
  const auto grey = *glyph();
  ASSERT_FALSE(grey.alpha.empty());
  EXPECT_EQ(coloured(drawn()), 0) << "grey text has no colour";
  {
    ScopedRendering rgb({true, H::Slight, S::Rgb, F::Default});
    const auto lcd = *glyph();
    ASSERT_TRUE(lcd.subpixel());
    EXPECT_TRUE(lcd.alpha.empty());
    EXPECT_GT(coloured(drawn()), 20) << "no colour fringes";
    ScopedRendering bgr({true, H::Slight, S::Bgr, F::Default});
    const auto reversed = *glyph();
    ASSERT_EQ(reversed.lcd.size(), lcd.lcd.size());
    // Steps a pixel at a time, three coverage bytes each: at i = 3, reversed[3] must equal lcd[5].
    // The size check above keeps both indices in range.
    for (size_t i = 0; i < lcd.lcd.size(); i += 3)
      ASSERT_EQ(reversed.lcd[i], lcd.lcd[i + 2]) << "the stripes in the other order";
  }
  {
    ScopedRendering vertical({true, H::Slight, S::VRgb, F::Default});
    const auto v = *glyph();
    ASSERT_TRUE(v.subpixel());
    // Height counts pixel rows, not coverage rows: for a grey height of 10, 8 to 12 passes and 30
    // fails.
    EXPECT_NEAR(v.height, grey.height, 2) << "three rows of coverage a pixel row";
  }
  {
    // Asks for Rgb as well, to check that switching anti-aliasing off overrides it.
    ScopedRendering mono({false, H::Full, S::Rgb, F::Default});
    const auto bm = *glyph();
    ASSERT_FALSE(bm.alpha.empty()) << "without anti-aliasing no subpixels either";
    EXPECT_TRUE(std::all_of(bm.alpha.begin(), bm.alpha.end(),
                            [](uint8_t a) { return a == 0 || a == 255; }));
  }
  {
    ScopedRendering unhinted({true, H::Off, S::Grey, F::Default});
    const auto off = *glyph();
    // Nested inside `unhinted`, whose bitmap is already copied into `off`.
    ScopedRendering full({true, H::Full, S::Grey, F::Default});
    const auto on = *glyph();
    EXPECT_NE(off.alpha, on.alpha) << "hinting changes nothing";
  }
  EXPECT_EQ(glyph()->alpha, grey.alpha) << "the rendering put back";
}

}  // namespace
}  // namespace trellis
