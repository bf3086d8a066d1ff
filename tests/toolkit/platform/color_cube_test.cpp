#include "toolkit/platform/glfw/color_cube.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace trellis {
namespace {

int largest_difference(Color a, Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The themes' greys stay apart (a step of the cube would merge a button with its
// window), colours go to the cube, and nothing is further off than half a cube step.
TEST(ColorCubeTest, GreysTakeTheRampAndColoursTheCube) {
  struct Case {
    Color in;
    Color shown;
  } cases[] = {
      {rgb(0x1e, 0x1f, 0x22), rgb(0x21, 0x21, 0x21)},  // dark background: a grey
      {rgb(0x2b, 0x2d, 0x31), rgb(0x2c, 0x2c, 0x2c)},  // a dark button, apart from it
      {rgb(0x21, 0x96, 0xf3), rgb(0x33, 0x99, 0xff)},  // the blue: the cube
      {rgb(0, 0, 0), rgb(0, 0, 0)},
      {rgb(255, 255, 255), rgb(255, 255, 255)},
      {rgb(0xf4, 0x43, 0x36), rgb(0xff, 0x33, 0x33)},
  };
  for (const auto& c : cases) {
    const Color shown = ColorCube::shown_as(c.in);
    EXPECT_EQ(shown, c.shown) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
  }
  for (int v = 0; v < 256; v += 5) {
    for (const Color c : {rgb(uint8_t(v), 0, 0), rgb(uint8_t(v), uint8_t(v), uint8_t(v)),
                          rgb(uint8_t(v), uint8_t(255 - v), 128)}) {
      EXPECT_LE(largest_difference(ColorCube::shown_as(c), c), 26);
    }
  }
}

TEST(ColorCubeTest, NearestInAPaletteOfWhatTheMapHolds) {
  const std::vector<uint32_t> palette = {0x000000, 0xffffff, 0x3399ff, 0x808080};
  EXPECT_EQ(nearest_in_palette(palette, rgb(0x21, 0x96, 0xf3)), 2u);
  EXPECT_EQ(nearest_in_palette(palette, rgb(0x70, 0x70, 0x70)), 3u);
  EXPECT_EQ(nearest_in_palette(palette, rgb(10, 10, 10)), 0u);
  EXPECT_EQ(nearest_in_palette({}, rgb(10, 10, 10)), 0u);
}

}  // namespace
}  // namespace trellis
