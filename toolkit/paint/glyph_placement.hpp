#pragma once
// Where the glyphs of a text run or an icon land in pixels. Both back ends place
// glyphs through here, so text and icons come out at the same pixels in each.

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/paint/display_list.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {

// One glyph bitmap at its place: (x, y) is the bitmap's top-left pixel.
struct PlacedBitmap {
  uint32_t font = 0;
  uint32_t glyph_id = 0;
  int pixel_size = 0;
  int x = 0, y = 0;
  std::shared_ptr<const GlyphBitmap> bitmap;
};

// Appends the glyphs of `cmd` at `scale` (units × scale = pixels) to `out`. The pen
// follows the unhinted layout; each glyph and the baseline snap to whole pixels.
void place_text(const TextCmd& cmd, float scale, const TextSystem& text,
                std::vector<PlacedBitmap>& out);
// Appends the icon glyph of `cmd`, centred in its rectangle at the square's size.
void place_icon(const IconCmd& cmd, float scale, const TextSystem& text,
                std::vector<PlacedBitmap>& out);

// A clip rectangle in whole pixels, inside a target of `width` × `height`.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
PixelRect pixel_clip(const Rect& clip, float scale, int width, int height);

}  // namespace trellis
