// Glyph rasterisation: outlines through FreeType at the pixel size asked for, bitmap
// strikes (colour emoji) scaled to it, cached.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include FT_LCD_FILTER_H
#include FT_OUTLINE_H

#include "toolkit/core/error_report.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/text/text_system_impl.hpp"

namespace trellis {
namespace {

using text_detail::kFontCount;
using text_detail::kMaxPixelSize;

// Row `y` of a FreeType bitmap, counted from the top whichever way it is stored.
const unsigned char* bitmap_row(const FT_Bitmap& bm, int y) {
  return bm.pitch >= 0 ? bm.buffer + ptrdiff_t(y) * bm.pitch
                       : bm.buffer + ptrdiff_t(int(bm.rows) - 1 - y) * -bm.pitch;
}

// A premultiplied colour (0..255 a channel) as the straight RGBA bytes of a colour
// glyph, which both back ends blend like any other straight-alpha colour.
void straighten(float r, float g, float b, float a, uint8_t* to) {
  if (a < 0.5f) {
    to[0] = to[1] = to[2] = to[3] = 0;
    return;
  }
  const float k = 255.f / a;
  const auto byte = [](float v) { return uint8_t(std::clamp(v + 0.5f, 0.f, 255.f)); };
  to[0] = byte(r * k);
  to[1] = byte(g * k);
  to[2] = byte(b * k);
  to[3] = byte(a);
}

// A glyph of a font made of bitmaps at fixed sizes (colour emoji): the strike at

// The source pixels, with their weights, that each of `to` pixels along one axis
// is made of when `from` pixels are scaled to `to`. Shrinking, a pixel averages
// the source pixels it covers by the area it covers of each (a box filter: no
// detail is skipped, so edges neither alias nor blur past a pixel); enlarging, it
// mixes the two source pixels nearest its centre linearly.
using Taps = std::vector<std::vector<std::pair<int, float>>>;
Taps resample_taps(int from, int to) {
  Taps taps(static_cast<size_t>(to));
  const double step = double(from) / double(to);
  for (int i = 0; i < to; ++i) {
    auto& t = taps[size_t(i)];
    if (step >= 1) {
      const double lo = i * step, hi = lo + step;
      for (int j = int(lo); j < std::min(from, int(std::ceil(hi))); ++j) {
        const double cover = std::min(hi, j + 1.0) - std::max(lo, double(j));
        if (cover > 0) t.emplace_back(j, float(cover / step));
      }
    } else {
      const double centre = (i + 0.5) * step - 0.5;
      const int j = int(std::floor(centre));
      const float f = float(centre - j);
      t.emplace_back(std::clamp(j, 0, from - 1), 1 - f);
      t.emplace_back(std::clamp(j + 1, 0, from - 1), f);
    }
  }
  return taps;
}

// Scales a w × h picture of `channels` floats a pixel to tw × th, across then
// down, handing each finished row to `emit(y, row)`.
template <typename Emit>
void resample(const std::vector<float>& source, int w, int h, int channels, int tw, int th,
              Emit&& emit) {
  const Taps across = resample_taps(w, tw), down = resample_taps(h, th);
  const size_t row_floats = size_t(tw) * channels;
  std::vector<float> narrow(size_t(h) * row_floats, 0.f);
  for (int y = 0; y < h; ++y) {
    const float* in = &source[size_t(y) * w * channels];
    float* out = &narrow[size_t(y) * row_floats];
    for (int x = 0; x < tw; ++x)
      for (const auto& [j, weight] : across[size_t(x)])
        for (int c = 0; c < channels; ++c) out[x * channels + c] += in[j * channels + c] * weight;
  }
  std::vector<float> row(row_floats);
  for (int y = 0; y < th; ++y) {
    std::fill(row.begin(), row.end(), 0.f);
    for (const auto& [j, weight] : down[size_t(y)]) {
      const float* in = &narrow[size_t(j) * row_floats];
      for (size_t k = 0; k < row_floats; ++k) row[k] += in[k] * weight;
    }
    emit(y, row.data());
  }
}

// The colour bitmap FreeType rendered into `slot`, as straight RGBA.
GlyphBitmap copy_colour(FT_GlyphSlot slot) {
  GlyphBitmap out;
  const FT_Bitmap& bm = slot->bitmap;
  out.width = static_cast<int>(bm.width);
  out.height = static_cast<int>(bm.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.rgba.resize(size_t(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* row = bitmap_row(bm, y);
    uint8_t* to = &out.rgba[size_t(y) * out.width * 4];
    for (int x = 0; x < out.width; ++x, row += 4, to += 4)
      straighten(row[2], row[1], row[0], row[3], to);
  }
  return out;
}

FT_LcdFilter lcd_filter_of(GlyphRendering::LcdFilter filter) {
  switch (filter) {
    case GlyphRendering::LcdFilter::Light:
      return FT_LCD_FILTER_LIGHT;
    case GlyphRendering::LcdFilter::Legacy:
      return FT_LCD_FILTER_LEGACY;
    case GlyphRendering::LcdFilter::Off:
      return FT_LCD_FILTER_NONE;
    case GlyphRendering::LcdFilter::Default:
      break;
  }
  return FT_LCD_FILTER_DEFAULT;
}

}  // namespace

// FreeType setup on the first rasterisation. Caller holds `mutex`.
// An installed font FreeType cannot read draws nothing, without a report.
FT_Face TextSystem::Impl::face(uint32_t index) {
  Font& f = font(index);
  if (f.face || f.face_failed || freetype_failed) return f.face;
  if (!library && FT_Init_FreeType(&library) != 0) {
    freetype_failed = true;
    report_error("Font error", std::optional<std::string>("FreeType could not start"));
    return nullptr;
  }
  const FT_Long face_index = index < kFontCount ? 0 : hb_face_get_index(hb_font_get_face(f.hb));
  if (FT_New_Memory_Face(library, f.data.data(), static_cast<FT_Long>(f.data.size()), face_index,
                         &f.face) != 0) {
    f.face = nullptr;
    f.face_failed = true;
    if (index < kFontCount) {
      freetype_failed = true;
      report_error("Font error", std::optional<std::string>("an embedded font could not be read"));
    }
  }
  return f.face;
}

GlyphBitmap TextSystem::Impl::rasterise(uint32_t index, uint32_t glyph_id, int pixel_size,
                                        int phase) {
  GlyphBitmap out;
  FT_Face f = face(index);
  if (!f) return out;
  Font& info = font(index);
  if (!FT_IS_SCALABLE(f)) return rasterise_strike(f, info, glyph_id, pixel_size);
  if (info.face_pixel_size != pixel_size) {
    if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixel_size)) != 0) return out;
    info.face_pixel_size = pixel_size;
  }
  const GlyphRendering& r = rendering;
  // A colour font's layered glyphs come in colour, at whole pixels.
  if (FT_HAS_COLOR(f)) {
    const FT_Int32 flags =
        FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER | FT_LOAD_COLOR;
    if (FT_Load_Glyph(f, glyph_id, flags) != 0) return out;
    if (f->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) return copy_colour(f->glyph);
  }
  const bool horizontal =
      r.subpixel == GlyphRendering::Subpixel::Rgb || r.subpixel == GlyphRendering::Subpixel::Bgr;
  FT_Int32 flags = FT_LOAD_NO_BITMAP;
  FT_Render_Mode mode = FT_RENDER_MODE_NORMAL;
  if (!r.antialias) {
    flags |= r.hinting == GlyphRendering::Hinting::Off ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_MONO;
    mode = FT_RENDER_MODE_MONO;
  } else {
    if (r.lcd()) mode = horizontal ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_LCD_V;
    switch (r.hinting) {
      case GlyphRendering::Hinting::Off:
        flags |= FT_LOAD_NO_HINTING;
        break;
      case GlyphRendering::Hinting::Slight:
        flags |= FT_LOAD_TARGET_LIGHT;
        break;
      case GlyphRendering::Hinting::Medium:
      case GlyphRendering::Hinting::Full:
        flags |= !r.lcd()     ? FT_LOAD_TARGET_NORMAL
                 : horizontal ? FT_LOAD_TARGET_LCD
                              : FT_LOAD_TARGET_LCD_V;
        break;
    }
  }
  if (FT_Load_Glyph(f, glyph_id, flags) != 0) return out;
  const FT_GlyphSlot slot = f->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return out;
  // The glyph's place within its pixel: the outline moves right by the phase.
  if (phase) FT_Outline_Translate(&slot->outline, phase * 64 / kGlyphPhases, 0);
  if (r.lcd()) FT_Library_SetLcdFilter(library, lcd_filter_of(r.lcd_filter));
  if (FT_Render_Glyph(slot, mode) != 0) return out;
  const FT_Bitmap& bm = slot->bitmap;
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  switch (bm.pixel_mode) {
    case FT_PIXEL_MODE_GRAY: {
      if (bm.num_grays != 256) return {};
      out.width = static_cast<int>(bm.width);
      out.height = static_cast<int>(bm.rows);
      out.alpha.resize(size_t(out.width) * out.height);
      for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.alpha[size_t(y) * out.width], bitmap_row(bm, y), size_t(out.width));
      return out;
    }
    case FT_PIXEL_MODE_MONO: {
      out.width = static_cast<int>(bm.width);
      out.height = static_cast<int>(bm.rows);
      out.alpha.resize(size_t(out.width) * out.height);
      for (int y = 0; y < out.height; ++y) {
        const unsigned char* row = bitmap_row(bm, y);
        for (int x = 0; x < out.width; ++x)
          out.alpha[size_t(y) * out.width + x] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
      }
      return out;
    }
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: {
      // Three coverages a pixel, side by side (LCD) or one above the other (LCD_V),
      // in the screen's stripe order: kept as red, green, blue.
      const bool across = bm.pixel_mode == FT_PIXEL_MODE_LCD;
      const bool reversed = r.subpixel == GlyphRendering::Subpixel::Bgr ||
                            r.subpixel == GlyphRendering::Subpixel::VBgr;
      out.width = static_cast<int>(across ? bm.width / 3 : bm.width);
      out.height = static_cast<int>(across ? bm.rows : bm.rows / 3);
      out.lcd.resize(size_t(out.width) * out.height * 3);
      for (int y = 0; y < out.height; ++y) {
        uint8_t* to = &out.lcd[size_t(y) * out.width * 3];
        for (int x = 0; x < out.width; ++x, to += 3) {
          for (int c = 0; c < 3; ++c) {
            const int k = reversed ? 2 - c : c;
            to[c] = across ? bitmap_row(bm, y)[3 * x + k] : bitmap_row(bm, 3 * y + k)[x];
          }
        }
      }
      return out;
    }
    default:
      return {};
  }
}

// or just above the pixel size (the largest if none is), scaled to it.
GlyphBitmap TextSystem::Impl::rasterise_strike(FT_Face f, Font& info, uint32_t glyph_id,
                                               int pixel_size) {
  GlyphBitmap out;
  if (f->num_fixed_sizes <= 0) return out;
  int strike = 0;
  for (int i = 1; i < f->num_fixed_sizes; ++i) {
    const FT_Pos have = f->available_sizes[strike].y_ppem, cand = f->available_sizes[i].y_ppem;
    const FT_Pos want = FT_Pos(pixel_size) * 64;
    const bool better = have < want ? cand > have : (cand >= want && cand < have);
    if (better) strike = i;
  }
  if (info.face_pixel_size != -1 - strike) {
    if (FT_Select_Size(f, strike) != 0) return out;
    info.face_pixel_size = -1 - strike;
  }
  if (FT_Load_Glyph(f, glyph_id, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) return out;
  const FT_GlyphSlot slot = f->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
  if (w <= 0 || h <= 0) return out;
  // The strike's pixels, top row first: premultiplied RGBA for a colour glyph (the
  // filter below averages colours weighted by their coverage, as it must), coverage
  // for one without colour.
  const bool colour = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
  const int channels = colour ? 4 : 1;
  std::vector<float> source(size_t(w) * h * channels);
  for (int y = 0; y < h; ++y) {
    const unsigned char* row = bitmap_row(bm, y);
    float* to = &source[size_t(y) * w * channels];
    for (int x = 0; x < w; ++x) {
      switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_BGRA:
          to[4 * x] = row[4 * x + 2];
          to[4 * x + 1] = row[4 * x + 1];
          to[4 * x + 2] = row[4 * x];
          to[4 * x + 3] = row[4 * x + 3];
          break;
        case FT_PIXEL_MODE_GRAY:
          to[x] = row[x] * 255.f / float(std::max<unsigned short>(1, bm.num_grays - 1));
          break;
        case FT_PIXEL_MODE_MONO:
          to[x] = ((row[x / 8] >> (7 - x % 8)) & 1) * 255.f;
          break;
        default:
          return out;
      }
    }
  }
  const float scale = float(pixel_size) * 64.f / float(f->available_sizes[strike].y_ppem);
  out.width = std::max(1, int(std::lround(w * scale)));
  out.height = std::max(1, int(std::lround(h * scale)));
  out.left = int(std::lround(slot->bitmap_left * scale));
  out.top = int(std::lround(slot->bitmap_top * scale));
  if (colour) out.rgba.resize(size_t(out.width) * out.height * 4);
  else out.alpha.resize(size_t(out.width) * out.height);
  resample(source, w, h, channels, out.width, out.height, [&](int y, const float* row) {
    for (int x = 0; x < out.width; ++x) {
      if (colour) {
        const float* p = row + 4 * x;
        straighten(p[0], p[1], p[2], p[3], &out.rgba[(size_t(y) * out.width + x) * 4]);
      } else {
        out.alpha[size_t(y) * out.width + x] = uint8_t(std::clamp(row[x] + 0.5f, 0.f, 255.f));
      }
    }
  });
  return out;
}

std::shared_ptr<const GlyphBitmap> TextSystem::glyph(uint32_t font, uint32_t glyph_id,
                                                     int pixel_size, int phase) const {
  static const auto empty = std::make_shared<const GlyphBitmap>();
  if (!impl_->has_font(font) || pixel_size <= 0 || pixel_size > kMaxPixelSize || phase < 0 ||
      phase >= kGlyphPhases)
    return empty;
  const uint64_t key = glyph_key(font, glyph_id, pixel_size, phase);
  std::lock_guard lock(impl_->mutex);
  if (auto* hit = impl_->glyphs.find(key)) return *hit;
  return impl_->glyphs.insert(key, std::make_shared<const GlyphBitmap>(
                                       impl_->rasterise(font, glyph_id, pixel_size, phase)));
}

void TextSystem::set_rendering(const GlyphRendering& rendering) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->rendering == rendering) return;
  impl_->rendering = rendering;
  impl_->glyphs.clear();
}

GlyphRendering TextSystem::rendering() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->rendering;
}

}  // namespace trellis
