#pragma once
// Where drawing commands land in pixels. Both back ends place shapes, glyphs and
// clips through here, so they come out at the same pixels in each.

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
  int phase = 0;  // quarters of a pixel the glyph was rasterised moved right by
  int x = 0, y = 0;
  std::shared_ptr<const GlyphBitmap> bitmap;
};

// A clip rectangle in whole pixels, inside a target of `width` × `height`.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Appends the glyphs of `cmd` at `scale` (units × scale = pixels) to `out`, of a long
// line only those that can show inside `clip`. The pen follows the unhinted layout:
// each glyph lands at the nearest quarter of a pixel across the line (a bitmap made
// for that position within the pixel), the baseline on a whole pixel.
void place_text(const TextCmd& cmd, float scale, const TextSystem& text,
                std::vector<PlacedBitmap>& out, const PixelRect* clip = nullptr);
// Appends the icon glyph of `cmd`, centred in its rectangle at the square's size.
void place_icon(const IconCmd& cmd, float scale, const TextSystem& text,
                std::vector<PlacedBitmap>& out);

PixelRect pixel_clip(const Rect& clip, float scale, int width, int height);

// A rounded box in pixels: centre, half extents, corner radius. Shapes are covered by
// clamp(0.5 - d) where d is the signed distance from a pixel's centre to the box.
struct PixelBox {
  float cx = 0, cy = 0, hw = 0, hh = 0, radius = 0;
  bool empty() const { return hw <= 0 || hh <= 0; }
};

// `r` in pixels with its radius limited to half the shorter side. Each edge is snapped
// to the nearest whole pixel, so straight edges come out crisp at any scale and shapes
// that share an edge in units share it in pixels; a side of a few pixels (a caret, an
// underline) instead keeps its rounded thickness wherever it stands, and a rectangle
// that has a size in units keeps at least one pixel each way. Edges far outside `clip` are pulled
// in to `margin` pixels beyond it (plus the radius), which changes no visible pixel and keeps the
// distance arithmetic precise for huge rectangles. `margin` must exceed whatever is drawn inside
// the edge (a stroke's width).
PixelBox pixel_box(const Rect& r, float radius, float scale, const PixelRect& clip, float margin);

// The width in pixels of an outline `units` wide: whole pixels, at least one, so a
// snapped outline never smears over a column of half-covered pixels.
float stroke_pixels(float units, float scale);

// The inner edge of an outline `width` pixels wide inside `outer`.
PixelBox inner_box(const PixelBox& outer, float width);

// Whether a picture has all the pixels its size promises (others are not drawn).
inline bool complete(const Image& img) {
  return img.width > 0 && img.height > 0 && img.pixels.size() >= size_t(img.width) * img.height * 4;
}

// The pixels a box can touch (one pixel of anti-aliasing around it), inside `clip`.
PixelRect touched_pixels(const PixelBox& b, const PixelRect& clip);

}  // namespace trellis
