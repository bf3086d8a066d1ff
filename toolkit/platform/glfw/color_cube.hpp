#pragma once
// Colours on a colour-mapped (PseudoColor) visual: a cube of six levels a channel and a
// finer ramp of greys (the themes are mostly greys, a step of the cube apart would
// merge a button with its window) are allocated in the colour map once, and every
// colour is drawn as the nearest of the two candidates. A cell the map cannot give
// (other programs hold the cells) takes the nearest colour the map already has.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/paint/color.hpp"

typedef struct _XDisplay Display;

namespace trellis {

class ColorCube {
 public:
  static constexpr int kLevels = 6;
  static constexpr int kCells = kLevels * kLevels * kLevels;
  static constexpr int kGreys = 24;

  // The level nearest to an 8-bit channel value, and that level's value.
  static int level_of(uint8_t v) { return (v * (kLevels - 1) + 127) / 255; }
  static uint8_t value_of(int level) { return uint8_t(level * 255 / (kLevels - 1)); }

  // The cell of the cube that stands for `c`, by its levels (red slowest).
  static int cell_of(Color c) {
    return (level_of(c.r) * kLevels + level_of(c.g)) * kLevels + level_of(c.b);
  }

  // Allocates the cube in `colormap` (which has `entries` cells). Frees what it holds
  // when it goes.
  ColorCube(Display* display, unsigned long colormap, int entries);
  ~ColorCube();
  ColorCube(const ColorCube&) = delete;
  ColorCube& operator=(const ColorCube&) = delete;

  static int grey_level_of(Color c) { return ((c.r + c.g + c.b) * (kGreys - 1) + 382) / 765; }
  static uint8_t grey_value_of(int level) { return uint8_t(level * 255 / (kGreys - 1)); }

  // The colour `c` is drawn as: the nearer of its cube cell and its grey.
  static Color shown_as(Color c);

  // The pixel value to draw `c` with.
  unsigned long pixel(Color c) const;

 private:
  Display* display_;
  unsigned long colormap_;
  std::array<unsigned long, kCells> pixels_{};
  std::array<unsigned long, kGreys> greys_{};
  std::vector<unsigned long> allocated_;  // what this cube holds in the map
};

// The index in `palette` (0xRRGGBB entries) of the colour nearest to `c`, by the sum
// of squared channel differences; 0 for an empty palette.
std::size_t nearest_in_palette(const std::vector<uint32_t>& palette, Color c);

}  // namespace trellis
