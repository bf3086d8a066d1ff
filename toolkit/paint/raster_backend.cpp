#include "toolkit/paint/raster_backend.hpp"

#include <algorithm>
#include <cmath>

#include "toolkit/paint/placement.hpp"
#include "toolkit/text/text_system.hpp"

// Shapes are anti-aliased by coverage from a signed distance: a pixel is covered by
// clamp(0.5 - d) where d is the distance from its centre to the shape's edge. The
// OpenGL back end's shader uses the same formula, so both draw the same edges.
// Texel counts per pixel (tx, ty) above one mean a picture is shrunk.
// Images are scaled bilinearly; when shrunk, several bilinear samples per pixel are
// averaged (the OpenGL back end uses mipmaps there).

namespace trellis {
namespace {

float coverage(const PixelBox& b, float px, float py) {
  if (b.empty()) return 0;
  const float qx = std::abs(px - b.cx) - b.hw + b.radius;
  const float qy = std::abs(py - b.cy) - b.hh + b.radius;
  const float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
  const float inside = std::min(std::max(qx, qy), 0.f);
  return std::clamp(0.5f - (outside + inside - b.radius), 0.f, 1.f);
}

// Source-over of a straight-alpha colour onto a straight-alpha pixel, the source's
// alpha multiplied by `cover` (0..1).
void blend(uint8_t* d, float r, float g, float b, float a, float cover) {
  const float sa = a * cover;
  if (sa <= 0) return;
  const float da = d[3] * (1.f / 255);
  const float keep = da * (1 - sa);
  const float oa = sa + keep;
  const float inv = 1.f / oa;
  d[0] = static_cast<uint8_t>((r * sa + d[0] * keep) * inv + 0.5f);
  d[1] = static_cast<uint8_t>((g * sa + d[1] * keep) * inv + 0.5f);
  d[2] = static_cast<uint8_t>((b * sa + d[2] * keep) * inv + 0.5f);
  d[3] = static_cast<uint8_t>(oa * 255 + 0.5f);
}

class Rasteriser {
 public:
  Rasteriser(Image& target, float scale, const TextSystem& text)
      : target_(target), scale_(scale), text_(text) {}

  void draw(const DrawCommand& cmd) {
    clip_ = pixel_clip(cmd.clip, scale_, target_.width, target_.height);
    if (clip_.empty()) return;
    std::visit([this](const auto& op) { draw_op(op); }, cmd.op);
  }

 private:
  uint8_t* pixel(int x, int y) { return &target_.pixels[(size_t(y) * target_.width + x) * 4]; }

  // Calls `cover(px, py)` for every pixel the box may touch and blends `c` by it.
  template <typename Cover>
  void shade(const PixelBox& b, Color c, Cover&& cover) {
    const PixelRect area = touched_pixels(b, clip_);
    for (int y = area.y0; y < area.y1; ++y) {
      for (int x = area.x0; x < area.x1; ++x) {
        const float v = cover(x + 0.5f, y + 0.5f);
        if (v > 0) blend(pixel(x, y), c.r, c.g, c.b, c.a * (1.f / 255), v);
      }
    }
  }

  void draw_op(const FillRectCmd& cmd) {
    const PixelBox box = pixel_box(cmd.rect, cmd.radius, scale_, clip_, 0);
    shade(box, cmd.color, [&](float x, float y) { return coverage(box, x, y); });
  }

  void draw_op(const StrokeRectCmd& cmd) {
    const float width = cmd.width * scale_;
    const PixelBox outer = pixel_box(cmd.rect, cmd.radius, scale_, clip_, width);
    const PixelBox inner = inner_box(outer, width);
    shade(outer, cmd.color, [&](float x, float y) {
      return std::max(0.f, coverage(outer, x, y) - coverage(inner, x, y));
    });
  }

  void draw_glyphs(Color c) {
    for (const PlacedBitmap& p : placed_) {
      const GlyphBitmap& bm = *p.bitmap;
      const int x0 = std::max(clip_.x0, p.x), x1 = std::min(clip_.x1, p.x + bm.width);
      const int y0 = std::max(clip_.y0, p.y), y1 = std::min(clip_.y1, p.y + bm.height);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = &bm.alpha[size_t(y - p.y) * bm.width];
        for (int x = x0; x < x1; ++x) {
          const uint8_t a = row[x - p.x];
          if (a) blend(pixel(x, y), c.r, c.g, c.b, c.a * (1.f / 255), a * (1.f / 255));
        }
      }
    }
  }

  void draw_op(const TextCmd& cmd) {
    placed_.clear();
    place_text(cmd, scale_, text_, placed_);
    draw_glyphs(cmd.color);
  }

  void draw_op(const IconCmd& cmd) {
    placed_.clear();
    place_icon(cmd, scale_, text_, placed_);
    draw_glyphs(cmd.color);
  }

  void draw_op(const ImageCmd& cmd) {
    const Image& img = *cmd.image;
    if (!complete(img)) return;
    // Texture coordinates follow the whole rectangle, not the part near the clip.
    const Rect& r = cmd.rect;
    const float left = r.x * scale_, top = r.y * scale_;
    const float tx = img.width / (r.w * scale_), ty = img.height / (r.h * scale_);
    const PixelBox box = pixel_box(r, 0, scale_, clip_, 0);
    if (box.empty()) return;
    const int nx = static_cast<int>(std::clamp(std::ceil(tx), 1.f, 8.f));
    const int ny = static_cast<int>(std::clamp(std::ceil(ty), 1.f, 8.f));
    const PixelRect area = touched_pixels(box, clip_);
    for (int y = area.y0; y < area.y1; ++y) {
      for (int x = area.x0; x < area.x1; ++x) {
        const float cover = coverage(box, x + 0.5f, y + 0.5f);
        if (cover <= 0) continue;
        float sum[4] = {0, 0, 0, 0};
        for (int sy = 0; sy < ny; ++sy) {
          const float v = (y + (sy + 0.5f) / ny - top) * ty - 0.5f;
          for (int sx = 0; sx < nx; ++sx) {
            const float u = (x + (sx + 0.5f) / nx - left) * tx - 0.5f;
            sample_bilinear(img, u, v, sum);
          }
        }
        const float n = 1.f / float(nx * ny);
        blend(pixel(x, y), sum[0] * n, sum[1] * n, sum[2] * n, sum[3] * n * (1.f / 255), cover);
      }
    }
  }

  // Adds the bilinear sample at texel coordinates (u, v) (texel centres at whole
  // numbers), edges clamped, to `sum`.
  static void sample_bilinear(const Image& img, float u, float v, float sum[4]) {
    u = std::clamp(u, -1.f, float(img.width));
    v = std::clamp(v, -1.f, float(img.height));
    const float fu = std::floor(u), fv = std::floor(v);
    const float wu = u - fu, wv = v - fv;
    const int u0 = std::clamp(static_cast<int>(fu), 0, img.width - 1);
    const int u1 = std::clamp(static_cast<int>(fu) + 1, 0, img.width - 1);
    const int v0 = std::clamp(static_cast<int>(fv), 0, img.height - 1);
    const int v1 = std::clamp(static_cast<int>(fv) + 1, 0, img.height - 1);
    auto texel = [&](int tu, int tv) { return &img.pixels[(size_t(tv) * img.width + tu) * 4]; };
    const uint8_t *a = texel(u0, v0), *b = texel(u1, v0), *c = texel(u0, v1), *d = texel(u1, v1);
    for (int i = 0; i < 4; ++i) {
      const float top = a[i] + (b[i] - a[i]) * wu;
      const float bottom = c[i] + (d[i] - c[i]) * wu;
      sum[i] += top + (bottom - top) * wv;
    }
  }

  Image& target_;
  float scale_;
  const TextSystem& text_;
  PixelRect clip_;
  std::vector<PlacedBitmap> placed_;
};

}  // namespace

void render_raster(const DisplayList& list, float scale, const TextSystem& text, Image& target) {
  if (target.width <= 0 || target.height <= 0 || !(scale > 0)) return;
  if (target.pixels.size() < size_t(target.width) * target.height * 4) return;
  Rasteriser r(target, scale, text);
  for (const DrawCommand& cmd : list.commands()) r.draw(cmd);
}

}  // namespace trellis
