#include "toolkit/paint/raster_backend.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "toolkit/paint/placement.hpp"
#include "toolkit/text/text_system.hpp"

// Shapes are anti-aliased by coverage from a signed distance: a pixel is covered by
// clamp(0.5 - d) where d is the distance from its centre to the shape's edge. The
// OpenGL back end's shader uses the same formula, so both draw the same edges.
// Rectangles and outline widths are snapped to whole pixels first (placement.hpp), so
// straight edges cover whole pixels and only rounded corners are anti-aliased.
// Texel counts per pixel (tx, ty) above one mean a picture is shrunk.
// Images are scaled bilinearly; when shrunk, several bilinear samples per pixel are
// averaged (the OpenGL back end uses mipmaps there).

namespace trellis {
namespace {

float coverage(const PixelBox& b, float px, float py) {
  if (b.empty()) return 0;
  const float qx = std::abs(px - b.cx) - b.hw + b.radius;
  const float qy = std::abs(py - b.cy) - b.hh + b.radius;
  // Beside a straight edge (not by a corner's arc) the distance is the nearer edge's,
  // without the square root: the same number the arithmetic below gives there.
  if (qx <= 0 && qy <= 0) return std::clamp(0.5f - (std::max(qx, qy) - b.radius), 0.f, 1.f);
  const float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
  const float inside = std::min(std::max(qx, qy), 0.f);
  return std::clamp(0.5f - (outside + inside - b.radius), 0.f, 1.f);
}

// Source-over of a straight-alpha colour onto a straight-alpha pixel, the source's
// alpha multiplied by `cover` (0..1). `red` is the index of the red byte (0 for RGBA,
// 2 for BGRA); blue is at the other end.
void blend(uint8_t* d, int red, float r, float g, float b, float a, float cover) {
  const float sa = a * cover;
  if (sa <= 0) return;
  const float da = d[3] * (1.f / 255);
  const float keep = da * (1 - sa);
  const float oa = sa + keep;
  const float inv = 1.f / oa;
  d[red] = static_cast<uint8_t>((r * sa + d[red] * keep) * inv + 0.5f);
  d[1] = static_cast<uint8_t>((g * sa + d[1] * keep) * inv + 0.5f);
  d[2 - red] = static_cast<uint8_t>((b * sa + d[2 - red] * keep) * inv + 0.5f);
  d[3] = static_cast<uint8_t>(oa * 255 + 0.5f);
}

// The same with a coverage for each channel (subpixel text): each of the colour's
// channels blends by its own, the pixel's opacity grows by the largest.
void blend_lcd(uint8_t* d, int red, const float rgb[3], float a, const uint8_t cover[3]) {
  const float da = d[3] * (1.f / 255);
  float top = 0;
  const int at[3] = {red, 1, 2 - red};
  for (int c = 0; c < 3; ++c) {
    const float sa = a * cover[c] * (1.f / 255);
    top = std::max(top, sa);
    const float keep = da * (1 - sa);
    const float oa = sa + keep;
    if (oa > 0) d[at[c]] = static_cast<uint8_t>((rgb[c] * sa + d[at[c]] * keep) / oa + 0.5f);
  }
  d[3] = static_cast<uint8_t>((top + da * (1 - top)) * 255 + 0.5f);
}

// Writes the 4-byte pixel `px` `n` times from `d` on, four pixels a store: a whole
// frame's background is most of the pixels a frame has, and one store a pixel leaves it
// several times slower than the memory it goes to.
void fill_run(uint8_t* d, int n, const uint8_t px[4]) {
  uint8_t quad[16];
  for (int i = 0; i < 16; i += 4) std::memcpy(quad + i, px, 4);
  int x = 0;
  for (; x + 4 <= n; x += 4, d += 16) std::memcpy(d, quad, 16);
  for (; x < n; ++x, d += 4) std::memcpy(d, px, 4);
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

class Rasteriser {
 public:
  Rasteriser(const PixelTarget& target, const PixelRect& area, float scale, const TextSystem& text)
      : target_(target),
        area_(area),
        red_(target.order == ChannelOrder::Bgra ? 2 : 0),
        scale_(scale),
        text_(text) {}

  void draw(const DrawCommand& cmd) {
    clip_ = intersect(pixel_clip(cmd.clip, scale_, target_.width, target_.height), area_);
    if (clip_.empty()) return;
    std::visit([this](const auto& op) { draw_op(op); }, cmd.op);
  }

 private:
  uint8_t* pixel(int x, int y) { return target_.data + size_t(y) * target_.stride + size_t(x) * 4; }
  void blend(uint8_t* d, float r, float g, float b, float a, float cover) {
    trellis::blend(d, red_, r, g, b, a, cover);
  }

  // Calls `cover(px, py)` for the pixels the box may touch and blends `c` by it. The
  // pixels of `solid`'s span in a row are left to `solid_run` instead: ones the shape
  // covers wholly (or not at all), found without a distance per pixel. In `flat`'s span
  // of a row the cover is the same for every pixel (the rows through a box's corners,
  // between them): it is worked out once for the span.
  template <typename Cover, typename Solid, typename Flat, typename SolidRun>
  void shade(const PixelBox& b, Color c, Cover&& cover, Solid&& solid, Flat&& flat,
             SolidRun&& solid_run) {
    const PixelRect area = touched_pixels(b, clip_);
    const float alpha = c.a * (1.f / 255);
    const uint8_t px[4] = {red_ ? c.b : c.r, c.g, red_ ? c.r : c.b, 255};
    for (int y = area.y0; y < area.y1; ++y) {
      const auto [s0, s1] = solid(y, area);
      // Plain variables, not a structured binding: the lambdas below capture them, which
      // clang 14 (the fuzz build's compiler) does not allow for bindings.
      const auto flat_run = flat(y, area);
      const int f0 = flat_run.first, f1 = flat_run.second;
      const float fv = f0 < f1 ? cover(f0 + 0.5f, y + 0.5f) : 0;
      auto each = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x) {
          const float v = cover(x + 0.5f, y + 0.5f);
          if (v >= 1 && c.a == 255) std::memcpy(pixel(x, y), px, 4);  // as blending it gives
          else if (v > 0) blend(pixel(x, y), c.r, c.g, c.b, alpha, v);
        }
      };
      auto edge = [&](int x0, int x1) {
        const int m0 = std::clamp(f0, x0, x1), m1 = std::clamp(f1, m0, x1);
        each(x0, m0);
        if (fv > 0) {
          uint8_t* d = pixel(m0, y);
          if (fv >= 1 && c.a == 255) {  // what blending an opaque colour at full cover gives
            fill_run(d, m1 - m0, px);
          } else {
            for (int x = m0; x < m1; ++x, d += 4) blend(d, c.r, c.g, c.b, alpha, fv);
          }
        }
        each(m1, x1);
      };
      edge(area.x0, s0);
      solid_run(y, s0, s1);
      edge(s1, area.x1);
    }
  }

  // The pixels of row `y` where the box's cover is the same for each: those whose
  // distance to the box's edge is the row's distance to its top or bottom edge (the
  // corner's arc is beside them, not above or below). There the distance comes out of
  // the same arithmetic as for one pixel, so the cover is exactly the same. An empty
  // box covers no pixel: all of the row.
  static std::pair<int, int> flat_span(const PixelBox& b, int y, const PixelRect& area) {
    if (b.empty()) return {area.x0, area.x1};
    const float qy = std::abs(y + 0.5f - b.cy) - b.hh + b.radius;
    const float limit = std::min(qy, 0.f);
    auto flat = [&](int x) { return std::abs(x + 0.5f - b.cx) - b.hw + b.radius <= limit; };
    const float half = b.hw - b.radius + limit;
    if (!(half > 0)) return {area.x0, area.x0};
    int x0 = std::clamp(int(std::ceil(b.cx - half - 0.5f)), area.x0, area.x1);
    int x1 = std::clamp(int(std::floor(b.cx + half - 0.5f)) + 1, x0, area.x1);
    while (x0 < x1 && !flat(x0)) ++x0;
    while (x0 < x1 && !flat(x1 - 1)) --x1;
    return {x0, x1};
  }

  // The pixels of row `y` whose centres lie at least a pixel inside the box's straight
  // edges: the box covers them wholly. Empty in the rows through its corners.
  static std::pair<int, int> solid_span(const PixelBox& b, int y, const PixelRect& area) {
    const float py = y + 0.5f;
    if (b.empty() || std::abs(py - b.cy) > b.hh - std::max(b.radius, 1.f) - 1)
      return {area.x0, area.x0};
    const int x0 = std::clamp(int(std::ceil(b.cx - b.hw + 1.5f)), area.x0, area.x1);
    const int x1 = std::clamp(int(std::floor(b.cx + b.hw - 1.5f)), x0, area.x1);
    return {x0, x1};
  }

  void draw_op(const FillRectCmd& cmd) {
    const PixelBox box = pixel_box(cmd.rect, cmd.radius, scale_, clip_, 0);
    const Color c = cmd.color;
    const uint8_t px[4] = {red_ ? c.b : c.r, c.g, red_ ? c.r : c.b, 255};
    shade(
        box, c, [&](float x, float y) { return coverage(box, x, y); },
        [&](int y, const PixelRect& area) { return solid_span(box, y, area); },
        [&](int y, const PixelRect& area) { return flat_span(box, y, area); },
        [&](int y, int x0, int x1) {
          uint8_t* d = pixel(x0, y);
          if (c.a == 255) {  // what blending an opaque colour at full cover gives
            fill_run(d, x1 - x0, px);
          } else {
            for (int x = x0; x < x1; ++x, d += 4) blend(d, c.r, c.g, c.b, c.a * (1.f / 255), 1);
          }
        });
  }

  void draw_op(const StrokeRectCmd& cmd) {
    const float width = stroke_pixels(cmd.width, scale_);
    const PixelBox outer = pixel_box(cmd.rect, cmd.radius, scale_, clip_, width);
    const PixelBox inner = inner_box(outer, width);
    // Inside the inner box both covers are whole: the stroke leaves those pixels alone.
    shade(
        outer, cmd.color,
        [&](float x, float y) {
          return std::max(0.f, coverage(outer, x, y) - coverage(inner, x, y));
        },
        [&](int y, const PixelRect& area) { return solid_span(inner, y, area); },
        [&](int y, const PixelRect& area) {
          const auto [a0, a1] = flat_span(outer, y, area);
          const auto [b0, b1] = flat_span(inner, y, area);
          const int x0 = std::max(a0, b0);
          return std::pair{x0, std::max(x0, std::min(a1, b1))};
        },
        [](int, int, int) {});
  }

  // Coverage glyphs take the colour `c`; colour glyphs keep their own colours and
  // take only its opacity.
  void draw_glyphs(Color c) {
    const float opacity = c.a * (1.f / 255);
    for (const PlacedBitmap& p : placed_) {
      const GlyphBitmap& bm = *p.bitmap;
      const int x0 = std::max(clip_.x0, p.x), x1 = std::min(clip_.x1, p.x + bm.width);
      const int y0 = std::max(clip_.y0, p.y), y1 = std::min(clip_.y1, p.y + bm.height);
      const bool colour = bm.colour();
      const float rgb[3] = {float(c.r), float(c.g), float(c.b)};
      for (int y = y0; y < y1; ++y) {
        if (bm.subpixel()) {
          const uint8_t* row = &bm.lcd[size_t(y - p.y) * bm.width * 3];
          for (int x = x0; x < x1; ++x) {
            const uint8_t* s = row + size_t(x - p.x) * 3;
            if (s[0] | s[1] | s[2]) blend_lcd(pixel(x, y), red_, rgb, opacity, s);
          }
          continue;
        }
        if (colour) {
          const uint8_t* row = &bm.rgba[size_t(y - p.y) * bm.width * 4];
          for (int x = x0; x < x1; ++x) {
            const uint8_t* s = row + size_t(x - p.x) * 4;
            if (s[3]) blend(pixel(x, y), s[0], s[1], s[2], opacity, s[3] * (1.f / 255));
          }
          continue;
        }
        const uint8_t* row = &bm.alpha[size_t(y - p.y) * bm.width];
        for (int x = x0; x < x1; ++x) {
          const uint8_t a = row[x - p.x];
          if (a) blend(pixel(x, y), c.r, c.g, c.b, opacity, a * (1.f / 255));
        }
      }
    }
  }

  void draw_op(const TextCmd& cmd) {
    placed_.clear();
    place_text(cmd, scale_, text_, placed_, &clip_);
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

  const PixelTarget target_;
  const PixelRect area_;
  const int red_;
  float scale_;
  const TextSystem& text_;
  PixelRect clip_;
  std::vector<PlacedBitmap> placed_;
};

}  // namespace

void render_raster(const DisplayList& list, float scale, const TextSystem& text, Image& target) {
  if (target.pixels.size() < size_t(target.width) * target.height * 4) return;
  const PixelTarget t{target.pixels.data(), target.width, target.height, size_t(target.width) * 4};
  render_raster(list, scale, text, t, {0, 0, target.width, target.height});
}

void render_raster(const DisplayList& list, float scale, const TextSystem& text,
                   const PixelTarget& target, const PixelRect& area) {
  if (!target.data || target.width <= 0 || target.height <= 0 || !(scale > 0)) return;
  const PixelRect inside = intersect(area, {0, 0, target.width, target.height});
  if (inside.empty()) return;
  Rasteriser r(target, inside, scale, text);
  for (const DrawCommand& cmd : list.commands()) r.draw(cmd);
}

void fill_pixels(const PixelTarget& target, const PixelRect& r, Color c) {
  const PixelRect inside = intersect(r, {0, 0, target.width, target.height});
  if (!target.data || inside.empty()) return;
  const bool bgra = target.order == ChannelOrder::Bgra;
  const uint8_t px[4] = {bgra ? c.b : c.r, c.g, bgra ? c.r : c.b, 255};
  for (int y = inside.y0; y < inside.y1; ++y)
    fill_run(target.data + size_t(y) * target.stride + size_t(inside.x0) * 4, inside.x1 - inside.x0,
             px);
}

PixelRect command_pixels(const DrawCommand& cmd, float scale, const TextSystem& text, int width,
                         int height) {
  const PixelRect clip = pixel_clip(cmd.clip, scale, width, height);
  if (clip.empty()) return {};
  auto glyphs = [&](auto place) {
    std::vector<PlacedBitmap> placed;
    place(placed);
    PixelRect r{clip.x1, clip.y1, clip.x0, clip.y0};
    for (const PlacedBitmap& p : placed) {
      r.x0 = std::min(r.x0, p.x);
      r.y0 = std::min(r.y0, p.y);
      r.x1 = std::max(r.x1, p.x + p.bitmap->width);
      r.y1 = std::max(r.y1, p.y + p.bitmap->height);
    }
    return intersect(r, clip);
  };
  auto box = [&](const Rect& rect, float radius, float margin) {
    return touched_pixels(pixel_box(rect, radius, scale, clip, margin), clip);
  };
  return std::visit(
      [&](const auto& op) -> PixelRect {
        using T = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<T, FillRectCmd>) return box(op.rect, op.radius, 0);
        if constexpr (std::is_same_v<T, StrokeRectCmd>)
          return box(op.rect, op.radius, stroke_pixels(op.width, scale));
        if constexpr (std::is_same_v<T, ImageCmd>) return box(op.rect, 0, 0);
        if constexpr (std::is_same_v<T, TextCmd>)
          return glyphs([&](auto& out) { place_text(op, scale, text, out, &clip); });
        if constexpr (std::is_same_v<T, IconCmd>)
          return glyphs([&](auto& out) { place_icon(op, scale, text, out); });
      },
      cmd.op);
}

PixelRect opaque_pixels(const DrawCommand& cmd, float scale, int width, int height) {
  const auto* fill = std::get_if<FillRectCmd>(&cmd.op);
  if (!fill || fill->color.a != 255 || fill->radius > 0) return {};
  const PixelRect clip = pixel_clip(cmd.clip, scale, width, height);
  if (clip.empty()) return {};
  const PixelBox b = pixel_box(fill->rect, 0, scale, clip, 0);
  if (b.empty()) return {};
  // A pixel whose centre lies half a pixel or more inside the edges is covered wholly.
  const PixelRect inside{int(std::ceil(b.cx - b.hw)), int(std::ceil(b.cy - b.hh)),
                         int(std::floor(b.cx + b.hw)), int(std::floor(b.cy + b.hh))};
  const PixelRect r = intersect(inside, clip);
  return r.empty() ? PixelRect{} : r;
}

PixelRect damage_between(const DisplayList& before, const DisplayList& after, float scale,
                         const TextSystem& text, int width, int height) {
  const auto& a = before.commands();
  const auto& b = after.commands();
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  PixelRect out{width, height, 0, 0};
  auto add = [&](const DrawCommand& cmd) {
    const PixelRect r = command_pixels(cmd, scale, text, width, height);
    if (r.empty()) return;
    out = {std::min(out.x0, r.x0), std::min(out.y0, r.y0), std::max(out.x1, r.x1),
           std::max(out.y1, r.y1)};
  };
  for (size_t i = head; i + tail < a.size(); ++i) add(a[i]);
  for (size_t i = head; i + tail < b.size(); ++i) add(b[i]);
  return out.empty() ? PixelRect{} : out;
}

}  // namespace trellis

namespace trellis {
namespace {

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

int64_t area_of(const PixelRect& r) {
  return r.empty() ? 0 : int64_t(r.x1 - r.x0) * (r.y1 - r.y0);
}

// Appends `a` without `b`: up to four rectangles (the bands above and below `b`, and
// beside it between them).
void add_difference(const PixelRect& a, const PixelRect& b, std::vector<PixelRect>& out) {
  if (a.empty()) return;
  const PixelRect in = intersect(a, b);
  if (in.empty()) {
    out.push_back(a);
    return;
  }
  const PixelRect parts[] = {{a.x0, a.y0, a.x1, in.y0},
                             {a.x0, in.y1, a.x1, a.y1},
                             {a.x0, in.y0, in.x0, in.y1},
                             {in.x1, in.y0, a.x1, in.y1}};
  for (const PixelRect& p : parts) {
    if (!p.empty()) out.push_back(p);
  }
}

bool same_rect(const PixelRect& a, const PixelRect& b) {
  return (a.empty() && b.empty()) || (a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1);
}

// An opaque plain rectangle: where it is drawn, it sets every pixel it covers to its
// colour.
const FillRectCmd* opaque_fill(const DrawCommand& cmd) {
  const auto* fill = std::get_if<FillRectCmd>(&cmd.op);
  return fill && fill->color.a == 255 && fill->radius <= 0 ? fill : nullptr;
}

// Rectangles that overlap, or lie so close that drawing the box around both costs
// about what drawing each does, become that box; then, beyond a handful, the two whose
// box adds the least, until a handful are left.
void merge(std::vector<PixelRect>& rects) {
  constexpr size_t kMost = 8, kTried = 64;
  if (rects.size() > kTried) {  // a window whose every part moved: one box
    PixelRect all{};
    for (const PixelRect& r : rects) all = bounding(all, r);
    rects = {all};
    return;
  }
  auto join = [&rects](size_t i, size_t j) {
    rects[i] = bounding(rects[i], rects[j]);
    rects.erase(rects.begin() + std::ptrdiff_t(j));
  };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      for (size_t j = i + 1; j < rects.size();) {
        if (area_of(bounding(rects[i], rects[j])) > area_of(rects[i]) + area_of(rects[j])) {
          ++j;
          continue;
        }
        join(i, j);  // rects[i] grew: it is held against the others again
        j = i + 1;
        merged = true;
      }
    }
  }
  while (rects.size() > kMost) {
    size_t bi = 0, bj = 1;
    int64_t least = INT64_MAX;
    for (size_t i = 0; i < rects.size(); ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        const int64_t added =
            area_of(bounding(rects[i], rects[j])) - area_of(rects[i]) - area_of(rects[j]);
        if (added < least) least = added, bi = i, bj = j;
      }
    }
    join(bi, bj);
  }
}

}  // namespace

std::vector<PixelRect> damage_after_resize(const DisplayList& before, int before_width,
                                           int before_height, const DisplayList& after, float scale,
                                           const TextSystem& text, int width, int height) {
  std::vector<PixelRect> out;
  const PixelRect frame{0, 0, width, height};
  if (frame.empty()) return out;
  // What lay outside the earlier frame holds nothing of it.
  add_difference(frame, intersect(frame, {0, 0, before_width, before_height}), out);

  const auto& a = before.commands();
  const auto& b = after.commands();
  auto pixels = [&](const DrawCommand& cmd) {
    return command_pixels(cmd, scale, text, width, height);
  };
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size()) {
      out.push_back(pixels(i < a.size() ? a[i] : b[i]));
      continue;
    }
    const DrawCommand &x = a[i], &y = b[i];
    const PixelRect cx = pixel_clip(x.clip, scale, width, height);
    const PixelRect cy = pixel_clip(y.clip, scale, width, height);
    if (x.op == y.op && same_rect(cx, cy)) continue;
    const FillRectCmd *fx = opaque_fill(x), *fy = opaque_fill(y);
    if (fx && fy && fx->color == fy->color) {
      // One colour over both (a background that grew with the window, say): only what
      // one covers and the other does not cover wholly.
      const PixelRect both =
          intersect(opaque_pixels(x, scale, width, height), opaque_pixels(y, scale, width, height));
      add_difference(bounding(pixels(x), pixels(y)), both, out);
      continue;
    }
    if (x.op == y.op) {
      // The same drawing under another clip: the pixels inside both clips come out the
      // same, those outside both are not touched.
      std::vector<PixelRect> between;
      add_difference(cx, cy, between);
      add_difference(cy, cx, between);
      const PixelRect reach = bounding(pixels(x), pixels(y));
      for (const PixelRect& r : between) {
        const PixelRect d = intersect(r, reach);
        if (!d.empty()) out.push_back(d);
      }
      continue;
    }
    out.push_back(bounding(pixels(x), pixels(y)));
  }
  std::erase_if(out, [&](PixelRect& r) {
    r = intersect(r, frame);
    return r.empty();
  });
  merge(out);
  return out;
}

}  // namespace trellis
