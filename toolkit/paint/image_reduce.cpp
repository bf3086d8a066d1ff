/*
 * Shrinks a picture in one pass over square blocks of source pixels, summing in 64-bit integers
 * and dividing once per output pixel.
 */
#include "toolkit/paint/image_reduce.hpp"

#include <algorithm>
#include <cstdint>

namespace trellis {

Image reduce_to_fit(const Image& image, int max_side) {
  const int longest = std::max(image.width, image.height);
  if (max_side <= 0 || longest <= max_side) return image;
  // Rounds up: 1000 pixels with a limit of 300 give 4, hence 250.
  const int f = (longest + max_side - 1) / max_side;
  Image out;
  out.width = (image.width + f - 1) / f;
  out.height = (image.height + f - 1) / f;
  out.pixels.assign(size_t(out.width) * out.height * 4, 0);
  for (int oy = 0; oy < out.height; ++oy) {
    for (int ox = 0; ox < out.width; ++ox) {
      uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
      // Blocks at the right and bottom edges may be cut short, so n counts the pixels really read;
      // it is at least 1.
      for (int y = oy * f; y < std::min(image.height, (oy + 1) * f); ++y) {
        const uint8_t* p = &image.pixels[(size_t(y) * image.width + size_t(ox) * f) * 4];
        for (int x = ox * f; x < std::min(image.width, (ox + 1) * f); ++x, p += 4) {
          r += uint64_t(p[0]) * p[3];
          g += uint64_t(p[1]) * p[3];
          b += uint64_t(p[2]) * p[3];
          a += p[3];
          ++n;
        }
      }
      uint8_t* q = &out.pixels[(size_t(oy) * out.width + ox) * 4];
      // A wholly transparent block keeps its zeros, avoiding division by zero.
      if (a > 0) {
        q[0] = uint8_t((r + a / 2) / a);
        q[1] = uint8_t((g + a / 2) / a);
        q[2] = uint8_t((b + a / 2) / a);
      }
      q[3] = uint8_t((a + n / 2) / n);
    }
  }
  return out;
}

}  // namespace trellis
