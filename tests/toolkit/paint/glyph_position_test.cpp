// Glyphs on a line land at quarter pixels: where each one is drawn from follows
// FreeType's unhinted advances to within a quarter pixel at any size and scale, and
// the four bitmaps of a glyph within a pixel carry its ink a quarter pixel apart.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/paint/placement.hpp"
#include "toolkit/text/embedded_fonts.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace {

// FreeType's unhinted advances of the glyphs, in pixels at `pixel_size`, of the
// embedded sans font.
std::vector<double> unhinted_advances(const std::vector<uint32_t>& glyphs, float pixel_size) {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::vector<double> out;
  const auto font = embedded_font(EmbeddedFont::Sans);
  if (FT_Init_FreeType(&lib) != 0) return out;
  if (FT_New_Memory_Face(lib, font.data(), FT_Long(font.size()), 0, &face) == 0 &&
      FT_Set_Char_Size(face, 0, FT_F26Dot6(pixel_size * 64), 72, 72) == 0) {
    for (uint32_t g : glyphs) {
      if (FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) break;
      out.push_back(double(face->glyph->linearHoriAdvance) / 65536.0);
    }
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

TEST(GlyphPositionTest, PensFollowFreeTypesUnhintedAdvancesToAQuarterPixel) {
  const TextSystem& text = TextSystem::shared();
  struct Case {
    std::string text;
    float size, scale, x;
  } cases[] = {
      {"192.168.178.20", 14, 1, 10},
      {"192.168.178.20", 14, 1.5f, 10.3f},
      {"192.168.178.20", 14, 1.8f, 7.7f},
      {"illicit lilies 0123456789", 14, 1, 3.1f},
      {"illicit lilies 0123456789", 12, 1.25f, 0},
      {"mmmm....nnnn", 18, 2, 5.55f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.size) + " x " + std::to_string(c.scale));
    const TextCmd cmd{{c.x, 0}, c.text, c.size, rgb(0, 0, 0)};
    const float px = c.size * c.scale;
    std::vector<uint32_t> ids;
    for (const auto& g : text.layout_line(c.text, px)) ids.push_back(g.glyph_id);
    const std::vector<double> advances = unhinted_advances(ids, px);
    ASSERT_EQ(advances.size(), ids.size());
    std::vector<PlacedBitmap> placed;
    place_text(cmd, c.scale, text, placed);
    // Every glyph has ink but the space.
    ASSERT_EQ(placed.size(), ids.size() - size_t(std::count(c.text.begin(), c.text.end(), ' ')));
    double pen = c.x * c.scale;
    size_t k = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (c.text[i] != ' ') {
        const PlacedBitmap& p = placed[k++];
        ASSERT_EQ(p.glyph_id, ids[i]);
        // Where its pen stood: the bitmap's offset from the pen is its own.
        const double at = p.x - p.bitmap->left + double(p.phase) / kGlyphPhases;
        EXPECT_NEAR(at, pen, 0.25) << "glyph " << i;
      }
      pen += advances[i];
    }
  }
}

// The ink's centre across a bitmap, in pixels from the pen.
double ink_centre(const GlyphBitmap& bm) {
  double sum = 0, weight = 0;
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x) {
      const double a = bm.alpha[size_t(y) * bm.width + x];
      sum += a * (bm.left + x + 0.5);
      weight += a;
    }
  return weight > 0 ? sum / weight : 0;
}

TEST(GlyphPositionTest, EachPhaseMovesTheInkAQuarterPixel) {
  const TextSystem& text = TextSystem::shared();
  for (const char* s : {"l", "o", "1", "."}) {
    for (int px : {11, 14, 25}) {
      SCOPED_TRACE(std::string(s) + " at " + std::to_string(px));
      const uint32_t id = text.layout_line(s, float(px)).at(0).glyph_id;
      const double at0 = ink_centre(*text.glyph(TextSystem::kSansFont, id, px, 0));
      double before = at0;
      for (int phase = 1; phase < kGlyphPhases; ++phase) {
        const double at = ink_centre(*text.glyph(TextSystem::kSansFont, id, px, phase));
        // Coverage of a small shape is not quite linear in its place: within 0.1 px.
        EXPECT_NEAR(at - at0, phase * 0.25, 0.1) << "phase " << phase;
        EXPECT_GT(at, before) << "phase " << phase;
        before = at;
      }
      EXPECT_EQ(text.glyph(TextSystem::kSansFont, id, px, kGlyphPhases)->width, 0)
          << "no such phase";
    }
  }
}

}  // namespace
}  // namespace trellis
