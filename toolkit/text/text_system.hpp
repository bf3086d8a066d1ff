#pragma once
// The toolkit's text engine: embedded fonts (UI sans in a regular and a heading
// weight, a fallback for glyphs the first lacks, and the icon font), with the fonts
// installed on the machine behind them for what those lack (found through fontconfig
// on the first need) and an installed colour font first for emoji; bidirectional
// lines (GNU FriBidi) shaped run by run with HarfBuzz, a long line in pieces of a few
// hundred bytes, each shaped, laid out and given its caret stops once and shared by
// every line it is part of, so an edit costs the piece it falls in (a line whose
// bidirectional levels reach across pieces is ordered and shaped whole); glyph
// rasterisation with FreeType at the exact pixel size asked for, in colour for colour
// fonts, cached. Thread-safe: measurement runs on window workers while the drawing
// thread rasterises.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/text/glyph_rendering.hpp"
#include "toolkit/text/text_measure.hpp"

namespace trellis {

// One glyph's bitmap at a pixel size: coverage (8-bit alpha), drawn in the text's
// colour; with subpixel rendering a coverage for each colour stripe of a pixel (red,
// green, blue), each channel of the text's colour blended by its own; or for a glyph
// of a colour font (emoji) its own colours, drawn as they are with only the text's
// opacity applied.
struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0, top = 0;       // bitmap offset from the pen position (top is up from baseline)
  std::vector<uint8_t> alpha;  // width × height coverage, rows top first; empty otherwise
  std::vector<uint8_t> rgba;   // colour only: width × height straight-alpha RGBA pixels
  std::vector<uint8_t> lcd;    // subpixel only: width × height red, green, blue coverages

  bool colour() const { return !rgba.empty(); }
  bool subpixel() const { return !lcd.empty(); }
};

// Glyphs are placed at quarters of a pixel across the line: a bitmap is made for each
// of the four positions within a pixel a glyph can start at.
constexpr int kGlyphPhases = 4;

// The key a rendered glyph is cached under, by the text system and in a back end's
// atlas: the font in the top byte, the phase (quarter pixel) in the next, the pixel
// size in the two after, the glyph id in the low half. Distinct for every font, phase
// and pixel size a bitmap is made for.
constexpr uint64_t glyph_key(uint32_t font, uint32_t glyph_id, int pixel_size, int phase = 0) {
  return (uint64_t(font) << 56) | (uint64_t(uint32_t(phase) & 0xFF) << 48) |
         (uint64_t(uint32_t(pixel_size) & 0xFFFF) << 32) | glyph_id;
}

// A glyph placed on a line, in pixels relative to the line's baseline origin.
struct PlacedGlyph {
  uint32_t font = 0;  // index of the font (see TextSystem::kIconFont); installed fonts after them
  uint32_t glyph_id = 0;
  float x = 0, y = 0;  // pen position in pixels
};

class TextSystem final : public TextMeasure {
 public:
  static constexpr uint32_t kSansFont = 0, kFallbackFont = 1, kIconFont = 2, kHeadingFont = 3;
  // Installed fonts, for characters the embedded ones lack, are numbered from here.
  static constexpr uint32_t kFirstSystemFont = 4;

  // The process-wide text system. Cheap to make (faces are read on first use, the
  // installed fonts looked at only when a character the embedded fonts lack turns
  // up) and never destroyed, so any thread may use it at any time.
  static TextSystem& shared();

  LineMetrics line_metrics(float size) const override;
  float width(std::string_view utf8, float size,
              TextWeight weight = TextWeight::Regular) const override;
  CaretStops caret_stops(std::string_view utf8, float size,
                         TextWeight weight = TextWeight::Regular) const override;
  // Shares the stops of a long line's pieces with the other lines they are part of.
  CaretLine caret_line(std::string_view utf8, float size,
                       TextWeight weight = TextWeight::Regular) const override;

  // Shapes a line for drawing at `pixel_size` (units × scale): the same unhinted
  // layout as the measurement, scaled. Glyphs come in visual order, left to right:
  // right-to-left runs are reordered. Only the glyphs that can show between `left`
  // and `right` (pixels from the line's left end) come, so a long line costs what
  // shows of it.
  std::vector<PlacedGlyph> layout_line(std::string_view utf8, float pixel_size,
                                       TextWeight weight = TextWeight::Regular, float left = -1e30f,
                                       float right = 1e30f) const;
  // The icon glyph for a code point of the icon font, at `pixel_size`; its pen
  // position is relative to the top-left corner of the icon's square (pixel_size
  // wide). glyph_id is 0 when the font has no such icon.
  PlacedGlyph icon_glyph(char32_t codepoint, float pixel_size) const;
  // Ascent in pixels at a pixel size (baseline position of a line).
  float ascent_px(float pixel_size) const;
  // Rasterises (or returns from cache) one glyph at a whole pixel size, its outline
  // moved right by `phase` quarters of a pixel (0 to kGlyphPhases - 1), as rendering()
  // says (by default anti-aliased with slight, vertical-only, hinting, which keeps
  // glyphs crisp without moving them off the unhinted advances the layout uses); a
  // glyph of a bitmap font (colour emoji) is scaled from its nearest strike, by area
  // when shrunk, at whole pixels only. Glyphs of colour fonts come in colour. Sizes
  // outside 1..2048, phases outside 0..3, and fonts layout_line() has not handed
  // out, give an empty bitmap.
  std::shared_ptr<const GlyphBitmap> glyph(uint32_t font, uint32_t glyph_id, int pixel_size,
                                           int phase = 0) const;
  // How glyphs are rasterised (from the desktop's font settings, at start and when
  // they change). A change drops every glyph made before and moves
  // rendering_generation() on, so back ends that keep glyphs of their own (the GL
  // atlases) drop theirs too; true when it was a change.
  bool set_rendering(const GlyphRendering& rendering);
  GlyphRendering rendering() const;
  uint64_t rendering_generation() const;
  // Whether the installed fonts have been looked at (fontconfig started), which
  // happens on the first character the embedded fonts lack or the first emoji
  // (for a colour font), never before.
  bool system_fonts_started() const;
  // Forgets every line and piece shaped so far (the glyph bitmaps stay): what is
  // asked for next is shaped anew.
  void clear_caches();

  ~TextSystem() override;
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

 private:
  TextSystem();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trellis
