// Redrawing only what changed between two frames must give the picture a full redraw
// gives: the software presenter draws each window's frame that way.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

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

// A window laid out for its size: a background (or none, the presenter's clear under
// it), a card and an entry that stretch with its width (or keep theirs), a long text
// clipped to the window's width, a caret at the entry's end, a plain panel that follows
// the right edge and grows with the height, and a button kept at the bottom right.
DisplayList sized_frame(Size s, bool background, bool stretch) {
  DisplayList l(s);
  if (background) l.fill_rect({0, 0, s.w, s.h}, kBackground);
  const float card = stretch ? s.w - 16 : 120;
  l.fill_rect({8, 8, card, 40}, rgb(0x30, 0x30, 0x38), 6);
  l.text({14, 16}, "Connections", 14, rgb(0xee, 0xee, 0xee));
  l.fill_rect({8, 60, card, 28}, rgb(0x28, 0x28, 0x2c));
  l.stroke_rect({8, 60, card, 28}, rgb(0x90, 0x90, 0x98), 1, 4);
  l.fill_rect({card, 64, 1.5f, 20}, rgb(255, 255, 255));
  l.push_clip({10, 92, s.w - 90, 24});
  l.text({12, 95}, "192.168.1.2 and a long tail of text that runs past the window", 14,
         rgb(0xee, 0xee, 0xee));
  l.pop_clip();
  l.fill_rect({s.w - 70, 20, 20, s.h - 60}, rgb(0x40, 0x48, 0x40));
  l.fill_rect({s.w - 60, s.h - 36, 52, 28}, rgb(0x50, 0x60, 0xd0), 4);
  l.icon({s.w - 44, s.h - 32, 20, 20}, 0xE8B8, rgb(0xee, 0xee, 0xee));
  return l;
}

// A resized window's image keeps its last frame where it was: drawing only the damage
// of the frame at the new size over it gives the full frame at that size, whatever the
// image held beyond the last frame.
TEST(DamageTest, RedrawingOnlyTheDamageAfterAResizeGivesTheFullFrame) {
  struct Case {
    const char* name;
    Size before, after;
  } cases[] = {
      {"grows", {200, 140}, {208, 148}},           {"shrinks", {208, 148}, {200, 140}},
      {"wider_and_lower", {200, 140}, {260, 130}}, {"jumps", {140, 130}, {300, 200}},
      {"same_size", {200, 140}, {200, 140}},
  };
  for (const bool background : {true, false}) {
    for (const bool stretch : {true, false}) {
      for (float scale : {1.0f, 1.8f, 3.0f}) {
        for (const auto& c : cases) {
          SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) +
                       (background ? "" : ", no background") + (stretch ? ", stretching" : ""));
          const int bw = int(c.before.w * scale), bh = int(c.before.h * scale);
          const int w = int(c.after.w * scale), h = int(c.after.h * scale);
          const int iw = std::max(bw, w) + 5, ih = std::max(bh, h) + 3;  // with room
          const DisplayList before = sized_frame({bw / scale, bh / scale}, background, stretch);
          const DisplayList after = sized_frame({w / scale, h / scale}, background, stretch);

          // The image: stale pixels of another picture, the earlier frame over them.
          Image image(iw, ih, rgb(0xff, 0x00, 0xff));
          const PixelTarget earlier{image.pixels.data(), bw, bh, size_t(iw) * 4};
          fill_pixels(earlier, {0, 0, bw, bh}, kBackground);
          render_raster(before, scale, TextSystem::shared(), earlier, {0, 0, bw, bh});
          const auto damage =
              damage_after_resize(before, bw, bh, after, scale, TextSystem::shared(), w, h);
          int64_t drawn = 0;
          const PixelTarget target{image.pixels.data(), w, h, size_t(iw) * 4};
          for (const PixelRect& r : damage) {
            EXPECT_FALSE(r.empty());
            EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= w && r.y1 <= h);
            fill_pixels(target, r, kBackground);
            render_raster(after, scale, TextSystem::shared(), target, r);
            drawn += int64_t(r.x1 - r.x0) * (r.y1 - r.y0);
          }
          Image expected(w, h, kBackground);
          render_raster(after, scale, TextSystem::shared(), expected);
          size_t differing = 0;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) differing += !(image.at(x, y) == expected.at(x, y));
          EXPECT_EQ(differing, 0u);
          // A step of a border dragged draws what stretched, moved or came into view,
          // not the whole window.
          if (!stretch && (c.name == std::string("grows") || c.name == std::string("shrinks"))) {
            EXPECT_LT(drawn, int64_t(w) * h / 3);
          }
          if (c.name == std::string("same_size")) {
            EXPECT_TRUE(damage.empty());
          }
        }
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
