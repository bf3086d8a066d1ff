#include "toolkit/text/text_system.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "toolkit/core/error_report.hpp"
#include "toolkit/text/embedded_fonts.hpp"
#include "toolkit/text/grapheme.hpp"

namespace trellis {
namespace {

constexpr uint32_t kFontCount = 4;
// Glyph bitmaps are made for pixel sizes in this range; others give empty bitmaps.
constexpr int kMaxPixelSize = 2048;
// Bytes a cache generation holds before the older generation is dropped, so each
// cache stays below twice its budget however long the texts or large the glyphs.
constexpr size_t kShapeCacheBudget = size_t(1) << 20;
constexpr size_t kGlyphCacheBudget = size_t(4) << 20;
constexpr size_t kEntryOverhead = 64;

// A cache of two generations: lookups that hit the older one move the entry forward,
// and when the current generation is full the older one is dropped. Entries in use
// survive, the rest go, with no bookkeeping per lookup. `Weigh` gives an entry's
// size in bytes.
template <typename Key, typename Value, typename Weigh>
class GenerationalCache {
 public:
  explicit GenerationalCache(size_t budget) : budget_(budget) {}

  const Value* find(const Key& key) {
    if (auto it = current_.find(key); it != current_.end()) return &it->second;
    auto old = previous_.find(key);
    if (old == previous_.end()) return nullptr;
    Value v = std::move(old->second);
    previous_.erase(old);
    return &insert(key, std::move(v));
  }

  const Value& insert(const Key& key, Value value) {
    const size_t weight = Weigh{}(key, value) + kEntryOverhead;
    if (current_weight_ + weight > budget_ && !current_.empty()) {
      previous_ = std::move(current_);
      current_.clear();
      current_weight_ = 0;
    }
    current_weight_ += weight;
    return current_.insert_or_assign(key, std::move(value)).first->second;
  }

 private:
  size_t budget_;
  size_t current_weight_ = 0;
  std::unordered_map<Key, Value> current_, previous_;
};

// One glyph of a shaped line, in ems (the font's size is 1), so one shaping serves
// every text size.
struct ShapedGlyph {
  uint32_t font = 0;
  uint32_t glyph_id = 0;
  uint32_t cluster = 0;  // byte offset of the first character the glyph belongs to
  float advance = 0;
  float x_offset = 0, y_offset = 0;  // y up, as fonts have it
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;        // left to right
  std::vector<uint32_t> grapheme_starts;  // byte offsets, ascending, first is 0
  size_t length = 0;
  float advance = 0;
};

// Where the clusters of the grapheme rule start. The buffer's characters (before
// shaping) give the code points and their byte offsets exactly as HarfBuzz decoded
// the UTF-8, invalid bytes included.
std::vector<uint32_t> grapheme_starts(hb_buffer_t* buffer) {
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  std::vector<uint32_t> starts;
  GraphemeBreaker breaker;
  for (unsigned i = 0; i < count; ++i) {
    if (breaker.starts_cluster(info[i].codepoint)) starts.push_back(info[i].cluster);
  }
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  return starts;
}

}  // namespace

struct TextSystem::Impl {
  struct Font {
    std::span<const unsigned char> data;
    hb_font_t* hb = nullptr;  // immutable after construction: shaping needs no lock
    float em = 1;             // 1 / units per em
    float ascent = 0, descent = 0, line_gap = 0;  // in ems
    FT_Face face = nullptr;                       // made on first rasterisation, guarded by `mutex`
    int face_pixel_size = 0;
  };

  std::array<Font, kFontCount> fonts;

  std::mutex mutex;  // guards everything below, and the FreeType faces
  FT_Library library = nullptr;
  bool freetype_failed = false;
  struct WeighShape {
    size_t operator()(const std::string& text,
                      const std::shared_ptr<const ShapedLine>& line) const {
      return text.size() + line->glyphs.size() * sizeof(ShapedGlyph) +
             line->grapheme_starts.size() * sizeof(uint32_t);
    }
  };
  struct WeighGlyph {
    size_t operator()(uint64_t, const std::shared_ptr<const GlyphBitmap>& bitmap) const {
      return bitmap->alpha.size();
    }
  };
  GenerationalCache<std::string, std::shared_ptr<const ShapedLine>, WeighShape> shapes{
      kShapeCacheBudget};
  GenerationalCache<uint64_t, std::shared_ptr<const GlyphBitmap>, WeighGlyph> glyphs{
      kGlyphCacheBudget};

  Impl() {
    const EmbeddedFont which[kFontCount] = {EmbeddedFont::Sans, EmbeddedFont::Fallback,
                                            EmbeddedFont::Icons, EmbeddedFont::SansHeading};
    for (uint32_t i = 0; i < kFontCount; ++i) {
      Font& f = fonts[i];
      f.data = embedded_font(which[i]);
      hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.data.data()),
                                       static_cast<unsigned>(f.data.size()),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr);
      hb_face_t* face = hb_face_create(blob, 0);
      hb_blob_destroy(blob);
      f.hb = hb_font_create(face);
      const unsigned upem = std::max(1u, hb_face_get_upem(face));
      hb_face_destroy(face);
      // Unhinted outlines in font units: measurements do not depend on any pixel size.
      hb_font_set_scale(f.hb, static_cast<int>(upem), static_cast<int>(upem));
      hb_font_make_immutable(f.hb);
      f.em = 1.0f / static_cast<float>(upem);
      hb_font_extents_t ext{};
      hb_font_get_h_extents(f.hb, &ext);
      f.ascent = static_cast<float>(ext.ascender) * f.em;
      f.descent = static_cast<float>(-ext.descender) * f.em;
      f.line_gap = static_cast<float>(ext.line_gap) * f.em;
    }
  }

  ~Impl() {
    for (Font& f : fonts) {
      if (f.face) FT_Done_Face(f.face);
      hb_font_destroy(f.hb);
    }
    if (library) FT_Done_FreeType(library);
  }

  std::shared_ptr<const ShapedLine> shaped(std::string_view text, TextWeight weight) {
    // The weight leads the key, so a text in both weights has two entries.
    std::string key(1, char(weight));
    key += text;
    {
      std::lock_guard lock(mutex);
      if (auto* hit = shapes.find(key)) return *hit;
    }
    // Shaping itself needs no lock: the HarfBuzz fonts are immutable.
    auto line = std::make_shared<const ShapedLine>(shape(text, weight));
    std::lock_guard lock(mutex);
    return shapes.insert(key, std::move(line));
  }

  // Shapes `text[start, start + length)` with one font, the rest as context.
  std::vector<ShapedGlyph> shape_run(std::string_view text, unsigned start, unsigned length,
                                     uint32_t font, std::vector<uint32_t>* graphemes) const {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), start,
                       static_cast<int>(length));
    if (graphemes) *graphemes = grapheme_starts(buffer);
    hb_buffer_guess_segment_properties(buffer);
    // Lines are laid out left to right; there is no bidirectional reordering.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_shape(fonts[font].hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const float em = fonts[font].em;
    std::vector<ShapedGlyph> out(count);
    for (unsigned i = 0; i < count; ++i) {
      out[i] = {font,
                info[i].codepoint,
                info[i].cluster,
                static_cast<float>(pos[i].x_advance) * em,
                static_cast<float>(pos[i].x_offset) * em,
                static_cast<float>(pos[i].y_offset) * em};
    }
    hb_buffer_destroy(buffer);
    return out;
  }

  // Shapes with the sans font of the weight, then reshapes every run of clusters that
  // has a glyph the sans lacks with the fallback font. A cluster moves as a whole, so
  // combining marks stay with their base character.
  ShapedLine shape(std::string_view text, TextWeight weight) const {
    ShapedLine line;
    line.length = text.size();
    const unsigned length = static_cast<unsigned>(text.size());
    const uint32_t primary = weight == TextWeight::Heading ? kHeadingFont : kSansFont;
    std::vector<ShapedGlyph> sans = shape_run(text, 0, length, primary, &line.grapheme_starts);
    size_t i = 0;
    while (i < sans.size()) {
      size_t end = i;
      bool missing = false;
      while (end < sans.size() && sans[end].cluster == sans[i].cluster) {
        missing |= sans[end].glyph_id == 0;
        ++end;
      }
      if (!missing) {
        line.glyphs.insert(line.glyphs.end(), sans.begin() + i, sans.begin() + end);
        i = end;
        continue;
      }
      // Extend over the following clusters that lack glyphs too.
      for (;;) {
        size_t next = end;
        bool next_missing = false;
        while (next < sans.size() && sans[next].cluster == sans[end].cluster) {
          next_missing |= sans[next].glyph_id == 0;
          ++next;
        }
        if (next == end || !next_missing) break;
        end = next;
      }
      const unsigned run_start = sans[i].cluster;
      const unsigned run_end = end < sans.size() ? sans[end].cluster : length;
      std::vector<ShapedGlyph> fallback =
          shape_run(text, run_start, run_end - run_start, kFallbackFont, nullptr);
      line.glyphs.insert(line.glyphs.end(), fallback.begin(), fallback.end());
      i = end;
    }
    for (const ShapedGlyph& g : line.glyphs) line.advance += g.advance;
    return line;
  }

  // FreeType setup on the first rasterisation. Caller holds `mutex`.
  FT_Face face(uint32_t font) {
    Font& f = fonts[font];
    if (f.face || freetype_failed) return f.face;
    if (!library && FT_Init_FreeType(&library) != 0) {
      freetype_failed = true;
      report_error("Font error", std::optional<std::string>("FreeType could not start"));
      return nullptr;
    }
    if (FT_New_Memory_Face(library, f.data.data(), static_cast<FT_Long>(f.data.size()), 0,
                           &f.face) != 0) {
      f.face = nullptr;
      freetype_failed = true;
      report_error("Font error", std::optional<std::string>("an embedded font could not be read"));
    }
    return f.face;
  }

  GlyphBitmap rasterise(uint32_t font, uint32_t glyph_id, int pixel_size) {
    GlyphBitmap out;
    FT_Face f = face(font);
    if (!f) return out;
    Font& info = fonts[font];
    if (info.face_pixel_size != pixel_size) {
      if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixel_size)) != 0) return out;
      info.face_pixel_size = pixel_size;
    }
    // Light hinting fits stems vertically only, so glyphs stay crisp without moving
    // away from the unhinted advances the layout uses.
    if (FT_Load_Glyph(f, glyph_id, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0)
      return out;
    const FT_GlyphSlot slot = f->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.num_grays != 256) return out;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.alpha.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
      const unsigned char* row = bm.pitch >= 0
                                     ? bm.buffer + ptrdiff_t(y) * bm.pitch
                                     : bm.buffer + ptrdiff_t(out.height - 1 - y) * -bm.pitch;
      std::memcpy(&out.alpha[size_t(y) * out.width], row, size_t(out.width));
    }
    return out;
  }
};

TextSystem::TextSystem() : impl_(std::make_unique<Impl>()) {
  // HarfBuzz sets up its language and script tables lazily, on first use, with
  // lock-free publication. Doing that here, before the system is handed out, means
  // every thread that shapes later finds it done.
  hb_language_get_default();
  impl_->shape("A\u0301", TextWeight::Regular);
}
TextSystem::~TextSystem() = default;

TextSystem& TextSystem::shared() {
  static TextSystem* system = new TextSystem();  // lives to the end: threads may still draw
  return *system;
}

LineMetrics TextSystem::line_metrics(float size) const {
  const auto& f = impl_->fonts[kSansFont];
  return {f.ascent * size, f.descent * size, (f.ascent + f.descent + f.line_gap) * size};
}

float TextSystem::width(std::string_view utf8, float size, TextWeight weight) const {
  if (utf8.empty()) return 0;
  return impl_->shaped(utf8, weight)->advance * size;
}

CaretStops TextSystem::caret_stops(std::string_view utf8, float size, TextWeight weight) const {
  CaretStops stops;
  if (utf8.empty()) return {{0}, {0.f}};
  auto line = impl_->shaped(utf8, weight);
  const auto& glyphs = line->glyphs;
  const auto& starts = line->grapheme_starts;
  // Walk the clusters left to right: a cluster spans the bytes up to the next
  // cluster's first byte and the advances of its glyphs. Grapheme starts inside one
  // cluster (a ligature) share its width evenly.
  size_t g = 0, s = 0;
  float x = 0;
  while (g < glyphs.size()) {
    const uint32_t cluster = glyphs[g].cluster;
    float advance = 0;
    size_t end = g;
    while (end < glyphs.size() && glyphs[end].cluster == cluster) advance += glyphs[end++].advance;
    const size_t byte_end = end < glyphs.size() ? glyphs[end].cluster : line->length;
    size_t first = s;
    while (s < starts.size() && starts[s] < byte_end) ++s;
    const size_t inside = s - first;
    for (size_t k = 0; k < inside; ++k) {
      stops.offsets.push_back(starts[first + k]);
      stops.x.push_back((x + advance * static_cast<float>(k) / static_cast<float>(inside)) * size);
    }
    x += advance;
    g = end;
  }
  if (stops.offsets.empty() || stops.offsets.front() != 0) {
    stops.offsets.insert(stops.offsets.begin(), 0);
    stops.x.insert(stops.x.begin(), 0.f);
  }
  stops.offsets.push_back(utf8.size());
  stops.x.push_back(x * size);
  return stops;
}

std::vector<PlacedGlyph> TextSystem::layout_line(std::string_view utf8, float pixel_size,
                                                 TextWeight weight) const {
  std::vector<PlacedGlyph> out;
  if (utf8.empty()) return out;
  auto line = impl_->shaped(utf8, weight);
  out.reserve(line->glyphs.size());
  float pen = 0;
  for (const ShapedGlyph& g : line->glyphs) {
    out.push_back({g.font, g.glyph_id, (pen + g.x_offset) * pixel_size, -g.y_offset * pixel_size});
    pen += g.advance;
  }
  return out;
}

PlacedGlyph TextSystem::icon_glyph(char32_t codepoint, float pixel_size) const {
  const auto& f = impl_->fonts[kIconFont];
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(f.hb, codepoint, &glyph)) glyph = 0;
  // The icon font's em square is the icon's square, its ascent the top edge.
  return {kIconFont, glyph, 0, f.ascent * pixel_size};
}

float TextSystem::ascent_px(float pixel_size) const {
  return impl_->fonts[kSansFont].ascent * pixel_size;
}

std::shared_ptr<const GlyphBitmap> TextSystem::glyph(uint32_t font, uint32_t glyph_id,
                                                     int pixel_size) const {
  static const auto empty = std::make_shared<const GlyphBitmap>();
  if (font >= kFontCount || pixel_size <= 0 || pixel_size > kMaxPixelSize) return empty;
  const uint64_t key = glyph_key(font, glyph_id, pixel_size);
  std::lock_guard lock(impl_->mutex);
  if (auto* hit = impl_->glyphs.find(key)) return *hit;
  return impl_->glyphs.insert(
      key, std::make_shared<const GlyphBitmap>(impl_->rasterise(font, glyph_id, pixel_size)));
}

}  // namespace trellis
