// Redrawing only what changed between two frames must give the picture a full redraw
// gives: the software presenter draws each window's frame that way.

#include <gtest/gtest.h>

#include <functional>

#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace {

constexpr Color kBackground = rgb(0x20, 0x20, 0x24);

// A small window: a card, a button, a label (with colour emoji, where a colour font
// is installed) and an entry with its caret.
DisplayList frame(const std::function<void(DisplayList&)>& change = {}) {
  DisplayList l(Size{200, 120});
  l.fill_rect({0, 0, 200, 120}, kBackground);
  l.fill_rect({8, 8, 184, 40}, rgb(0x30, 0x30, 0x38), 6);
  l.text({14, 16}, "Connections", 14, rgb(0xee, 0xee, 0xee));
  l.text({110, 16}, "\U0001F600 \U0001F1E9\U0001F1EA", 14, rgb(0xee, 0xee, 0xee));
  l.fill_rect({8, 60, 184, 28}, rgb(0x28, 0x28, 0x2c));
  l.stroke_rect({8, 60, 184, 28}, rgb(0x90, 0x90, 0x98), 1, 4);
  l.push_clip({10, 62, 180, 24});
  l.text({12, 65}, "192.168.1.2", 14, rgb(0xee, 0xee, 0xee));
  l.pop_clip();
  l.icon({170, 14, 20, 20}, 0xE8B8, rgb(0xee, 0xee, 0xee));
  if (change) change(l);
  return l;
}

Image full(const DisplayList& l, float scale) {
  // The size must be worked out just as w and h are in the damage test, which indexes this image
  // with w and compares it byte by byte with another.
  Image img(int(200 * scale), int(120 * scale), kBackground);
  render_raster(l, scale, TextSystem::shared(), img);
  return img;
}

TEST(DamageTest, RedrawingOnlyTheDamageGivesTheFullRedraw) {
  struct Case {
    const char* name;
    std::function<void(DisplayList&)> before, after;
    // Whether damage_between must report no damage at all.
    bool empty;
  } cases[] = {
      {"nothing changed", {}, {}, true},
      {"caret appears",
       {},
       [](DisplayList& l) {
         l.fill_rect({90, 64, 1.5f, 20}, rgb(255, 255, 255));
       },
       false},
      {"caret goes",
       [](DisplayList& l) {
         l.fill_rect({90, 64, 1.5f, 20}, rgb(255, 255, 255));
       },
       {},
       false},
      {"caret moves",
       [](DisplayList& l) {
         l.fill_rect({60, 64, 1.5f, 20}, rgb(255, 255, 255));
       },
       [](DisplayList& l) {
         l.fill_rect({120, 64, 1.5f, 20}, rgb(255, 255, 255));
       },
       false},
      {"popup over everything",
       {},
       [](DisplayList& l) {
         l.fill_rect({20, 20, 100, 90}, rgb(0xff, 0xff, 0xff), 8);
         l.text({28, 30}, "light", 14, rgb(0, 0, 0));
       },
       false},
      {"translucent overlay",
       {},
       [](DisplayList& l) {
         l.fill_rect({0, 0, 200, 120}, Color{0, 0, 0, 0x99});
       },
       false},
  };
  // At 1.8 edges fall between pixels (8 * 1.8 = 14.4), so the damage has to take in partly covered
  // pixels too.
  for (float scale : {1.0f, 1.8f}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
      const DisplayList before = frame(c.before), after = frame(c.after);
      const int w = int(200 * scale), h = int(120 * scale);
      const PixelRect damage = damage_between(before, after, scale, TextSystem::shared(), w, h);
      EXPECT_EQ(damage.empty(), c.empty);

      // The previous frame, then only the damage cleared and drawn again.
      Image partial = full(before, scale);
      // Without damage nothing is redrawn, so the old frame itself has to equal the new one.
      if (!damage.empty()) {
        // x1 and y1 lie just outside the damage, hence the strict comparisons here and the plain
        // differences in the area check below.
        for (int y = damage.y0; y < damage.y1; ++y)
          for (int x = damage.x0; x < damage.x1; ++x) {
            // Resets the pixel to the colour that full starts from. Rows have no padding, so pixel
            // (x, y) begins at byte (y * w + x) * 4.
            uint8_t* p = &partial.pixels[(size_t(y) * w + x) * 4];
            p[0] = kBackground.r, p[1] = kBackground.g, p[2] = kBackground.b, p[3] = 255;
          }
        // The whole list is passed, with damage as the region to draw. Pixels outside it keep the
        // old frame, so a change that the damage missed is counted below.
        render_raster(after, scale, TextSystem::shared(),
                      PixelTarget{partial.pixels.data(), w, h, size_t(w) * 4}, damage);
      }
      const Image expected = full(after, scale);
      // Counts bytes, not pixels, and allows no rounding difference.
      size_t differing = 0;
      for (size_t i = 0; i < expected.pixels.size(); ++i)
        differing += expected.pixels[i] != partial.pixels[i];
      EXPECT_EQ(differing, 0u);
      // A small change stays small.
      if (std::string(c.name).starts_with("caret")) {
        // Damage covering the whole window would pass the equality check, so this bounds it. At
        // scale 1 the limit is 200 * 120 / 4 = 6000 pixels, while a rectangle around both
        // positions of the moving caret is about 62 * 20 = 1240.
        EXPECT_LT((damage.x1 - damage.x0) * (damage.y1 - damage.y0), w * h / 4);
      }
    }
  }
}

TEST(DamageTest, BgraTargetsHoldTheSamePixelsWithRedAndBlueSwapped) {
  const DisplayList l = frame();
  const Image rgba = full(l, 1.5f);
  // Red and blue are swapped in the clear colour as well, so that the background bytes are in BGRA
  // order before anything is drawn.
  Image bgra(rgba.width, rgba.height, Color{kBackground.b, kBackground.g, kBackground.r, 255});
  render_raster(l, 1.5f, TextSystem::shared(),
                PixelTarget{bgra.pixels.data(), bgra.width, bgra.height, size_t(bgra.width) * 4,
                            ChannelOrder::Bgra},
                {0, 0, bgra.width, bgra.height});
  for (size_t i = 0; i < rgba.pixels.size(); i += 4) {
    // An ASSERT stops at the first mismatch; a wrong channel order could otherwise report a
    // failure for each of the 300 * 180 pixels.
    ASSERT_EQ(rgba.pixels[i], bgra.pixels[i + 2]) << i;
    ASSERT_EQ(rgba.pixels[i + 1], bgra.pixels[i + 1]) << i;
    ASSERT_EQ(rgba.pixels[i + 2], bgra.pixels[i]) << i;
  }
}

}  // namespace
}  // namespace trellis
