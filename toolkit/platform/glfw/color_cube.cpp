/*
 * Maps RGB colours to pixel values of an X colour map. The constructor fills the cube and grey
 * tables once, so pixel() needs only arithmetic and a lookup, with no request to the server.
 * shown_as() and pixel() repeat the same comparison and must stay in step, or the reported colour
 * would differ from the drawn one.
 */
#include "toolkit/platform/glfw/color_cube.hpp"

#include <X11/Xlib.h>

#include <limits>

namespace trellis {

namespace {

long distance(Color a, Color b) {
  const long dr = long(a.r) - b.r, dg = long(a.g) - b.g, db = long(a.b) - b.b;
  return dr * dr + dg * dg + db * db;
}

Color cube_color(Color c) {
  return rgb(ColorCube::value_of(ColorCube::level_of(c.r)),
             ColorCube::value_of(ColorCube::level_of(c.g)),
             ColorCube::value_of(ColorCube::level_of(c.b)));
}

Color grey_color(Color c) {
  const uint8_t v = ColorCube::grey_value_of(ColorCube::grey_level_of(c));
  return rgb(v, v, v);
}

}  // namespace

// A tie goes to the cube. For 40,40,40 the cube offers 51 (distance 363) and the ramp 44 (distance
// 48), so the grey wins.
Color ColorCube::shown_as(Color c) {
  const Color cube = cube_color(c), grey = grey_color(c);
  return distance(grey, c) < distance(cube, c) ? grey : cube;
}

unsigned long ColorCube::pixel(Color c) const {
  const Color cube = cube_color(c), grey = grey_color(c);
  return distance(grey, c) < distance(cube, c) ? greys_[size_t(grey_level_of(c))]
                                               : pixels_[size_t(cell_of(c))];
}

ColorCube::ColorCube(Display* display, unsigned long colormap, int entries)
    : display_(display), colormap_(colormap) {
  std::vector<uint32_t> palette;  // the map's colours, read only when a cell is refused
  auto allocate = [&](Color want) -> unsigned long {
    XColor c{};
    // X channels have 16 bits: times 257 takes 255 to exactly 65535.
    c.red = uint16_t(want.r * 257);
    c.green = uint16_t(want.g * 257);
    c.blue = uint16_t(want.b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display_, colormap_, &c)) {
      allocated_.push_back(c.pixel);
      return c.pixel;
    }
    // Read at the first refusal and reused for later ones. With no entries the palette stays empty
    // and the fallback is pixel 0.
    if (palette.empty() && entries > 0) {
      std::vector<XColor> cells(static_cast<size_t>(entries));
      for (int i = 0; i < entries; ++i) cells[size_t(i)].pixel = static_cast<unsigned long>(i);
      XQueryColors(display_, colormap_, cells.data(), entries);
      for (const XColor& x : cells)
        palette.push_back(uint32_t(x.red >> 8) << 16 | uint32_t(x.green >> 8) << 8 |
                          uint32_t(x.blue >> 8));
    }
    // Entry i was queried as pixel i, so the index is the pixel value. It is not added to
    // allocated_, as this client was not granted the cell here.
    return nearest_in_palette(palette, want);
  };
  // Red slowest, matching the index cell_of() computes.
  for (int r = 0; r < kLevels; ++r) {
    for (int g = 0; g < kLevels; ++g) {
      for (int b = 0; b < kLevels; ++b)
        pixels_[size_t((r * kLevels + g) * kLevels + b)] =
            allocate(rgb(value_of(r), value_of(g), value_of(b)));
    }
  }
  for (int i = 0; i < kGreys; ++i) {
    const uint8_t v = grey_value_of(i);
    greys_[size_t(i)] = allocate(rgb(v, v, v));
  }
}

// The display must still be open here.
ColorCube::~ColorCube() {
  if (!allocated_.empty())
    XFreeColors(display_, colormap_, allocated_.data(), int(allocated_.size()), 0);
}

size_t nearest_in_palette(const std::vector<uint32_t>& palette, Color c) {
  size_t best = 0;
  long best_distance = std::numeric_limits<long>::max();
  for (size_t i = 0; i < palette.size(); ++i) {
    const long dr = long(palette[i] >> 16 & 0xff) - c.r;
    const long dg = long(palette[i] >> 8 & 0xff) - c.g;
    const long db = long(palette[i] & 0xff) - c.b;
    const long d = dr * dr + dg * dg + db * db;
    // Strictly less: among equals the lowest index wins.
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace trellis
