/*
 * A plain colour value, opaque black by default, with helpers usable in constant expressions.
 */
#pragma once
// An 8-bit RGBA colour, not premultiplied.

#include <cstdint>

namespace trellis {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;

  // Replaces the alpha rather than scaling it; this colour stays unchanged.
  constexpr Color with_alpha(uint8_t alpha) const { return {r, g, b, alpha}; }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) {
  return {r, g, b, 255};
}
constexpr Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {r, g, b, a};
}

}  // namespace trellis
