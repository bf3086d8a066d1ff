#include "toolkit/paint/placement.hpp"

#include <algorithm>
#include <cmath>

namespace trellis {
namespace {

// Positions may lie far outside any target (a list's default bounds are huge), so
// they are clamped before they become whole pixels.
int round_px(float v) {
  return static_cast<int>(std::lround(std::clamp(v, -1e8f, 1e8f)));
}

// A glyph with its pen at `pen_x` (pixels): at the nearest quarter pixel, the whole
// pixel and the phase within it, or, for a colour glyph (made at whole pixels only),
// at the nearest whole pixel.
void place(uint32_t font, uint32_t glyph_id, int pixel_size, float pen_x, int baseline,
           const TextSystem& text, std::vector<PlacedBitmap>& out) {
  const int quarters = round_px(pen_x * kGlyphPhases);
  int whole = quarters >= 0 ? quarters / kGlyphPhases : -((-quarters + 3) / kGlyphPhases);
  int phase = quarters - whole * kGlyphPhases;
  auto bitmap = text.glyph(font, glyph_id, pixel_size, phase);
  if (bitmap->colour() && phase != 0) {
    whole = round_px(pen_x);
    phase = 0;
    bitmap = text.glyph(font, glyph_id, pixel_size, 0);
  }
  const int pen = whole;
  if (bitmap->width == 0 || bitmap->height == 0) return;
  out.push_back({font, glyph_id, pixel_size, phase, pen + bitmap->left, baseline - bitmap->top,
                 std::move(bitmap)});
}

}  // namespace

void place_text(const TextCmd& cmd, float scale, const TextSystem& text,
                std::vector<PlacedBitmap>& out, const PixelRect* clip) {
  const float size = cmd.size * scale;
  const int pixel_size = round_px(size);
  if (pixel_size <= 0) return;
  const float x0 = cmd.origin.x * scale;
  const int baseline = round_px(cmd.origin.y * scale + text.ascent_px(size));
  const float left = clip ? float(clip->x0) - x0 : -1e30f;
  const float right = clip ? float(clip->x1) - x0 : 1e30f;
  for (const PlacedGlyph& g : text.layout_line(cmd.text, size, cmd.weight, left, right))
    place(g.font, g.glyph_id, pixel_size, x0 + g.x, baseline + round_px(g.y), text, out);
}

void place_icon(const IconCmd& cmd, float scale, const TextSystem& text,
                std::vector<PlacedBitmap>& out) {
  const int pixel_size = round_px(std::min(cmd.rect.w, cmd.rect.h) * scale);
  if (pixel_size <= 0) return;
  const int left = round_px(cmd.rect.x * scale + (cmd.rect.w * scale - float(pixel_size)) / 2);
  const int top = round_px(cmd.rect.y * scale + (cmd.rect.h * scale - float(pixel_size)) / 2);
  const PlacedGlyph g = text.icon_glyph(cmd.codepoint, float(pixel_size));
  if (g.glyph_id == 0) return;  // not an icon of the font: draw nothing rather than a box
  place(g.font, g.glyph_id, pixel_size, float(left + round_px(g.x)), top + round_px(g.y), text,
        out);
}

PixelRect pixel_clip(const Rect& clip, float scale, int width, int height) {
  return {std::max(0, round_px(clip.x * scale)), std::max(0, round_px(clip.y * scale)),
          std::min(width, round_px(clip.right() * scale)),
          std::min(height, round_px(clip.bottom() * scale))};
}

namespace {

// Below this many pixels a span is a line (a caret, an underline, a separator): it
// keeps its thickness wherever it stands. Wider spans keep their edges, so areas laid
// side by side stay edge to edge.
constexpr float kLinePixels = 4;

// The whole-pixel edges of the span [lo, hi) in units; a span with any extent keeps at
// least one pixel.
bool snap_span(float lo, float hi, float scale, float& out_lo, float& out_hi) {
  if (!(hi > lo)) return false;
  out_lo = float(round_px(lo * scale));
  const float size = (hi - lo) * scale;
  if (size < kLinePixels) {
    out_hi = out_lo + std::max(1.f, std::round(size));
  } else {
    out_hi = std::max(out_lo + 1, float(round_px(hi * scale)));
  }
  return true;
}

}  // namespace

PixelBox pixel_box(const Rect& r, float radius, float scale, const PixelRect& clip, float margin) {
  float left, top, right, bottom;
  if (!snap_span(r.x, r.right(), scale, left, right) ||
      !snap_span(r.y, r.bottom(), scale, top, bottom))
    return {};
  const float rad = std::clamp(radius * scale, 0.f, std::min(right - left, bottom - top) / 2);
  const float m = margin + rad + 2;
  left = std::max(left, float(clip.x0) - m);
  top = std::max(top, float(clip.y0) - m);
  right = std::min(right, float(clip.x1) + m);
  bottom = std::min(bottom, float(clip.y1) + m);
  if (!(right > left) || !(bottom > top)) return {};
  return {(left + right) / 2, (top + bottom) / 2, (right - left) / 2, (bottom - top) / 2, rad};
}

float stroke_pixels(float units, float scale) {
  if (!(units > 0)) return 0;
  return std::max(1.f, float(round_px(units * scale)));
}

PixelBox inner_box(const PixelBox& outer, float width) {
  return {outer.cx, outer.cy, outer.hw - width, outer.hh - width,
          std::max(0.f, outer.radius - width)};
}

PixelRect touched_pixels(const PixelBox& b, const PixelRect& clip) {
  if (b.empty()) return {};
  return {std::max(clip.x0, round_px(std::floor(b.cx - b.hw - 1))),
          std::max(clip.y0, round_px(std::floor(b.cy - b.hh - 1))),
          std::min(clip.x1, round_px(std::ceil(b.cx + b.hw + 1))),
          std::min(clip.y1, round_px(std::ceil(b.cy + b.hh + 1)))};
}

}  // namespace trellis
