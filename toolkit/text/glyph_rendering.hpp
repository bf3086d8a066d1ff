#pragma once
// How glyph outlines become pixels: anti-aliasing, hinting and subpixel (LCD)
// rendering, as the desktop's font settings ask (a platform reads them and hands them
// to the text system at start).

#include <cstdint>
#include <string>

namespace trellis {

struct GlyphRendering {
  // How far outlines are fitted to the pixel grid: not at all, vertically only
  // (slight), or both ways (medium and full, the font's own instructions).
  enum class Hinting : uint8_t { Off, Slight, Medium, Full };
  // The order of a screen's colour stripes, for subpixel rendering; Grey renders
  // grey coverage.
  enum class Subpixel : uint8_t { Grey, Rgb, Bgr, VRgb, VBgr };
  // The filter that spreads subpixel coverage over neighbouring stripes against
  // colour fringes.
  enum class LcdFilter : uint8_t { Default, Light, Legacy, Off };

  bool antialias = true;  // false: every pixel is in or out
  Hinting hinting = Hinting::Slight;
  Subpixel subpixel = Subpixel::Grey;
  LcdFilter lcd_filter = LcdFilter::Default;

  bool lcd() const { return antialias && subpixel != Subpixel::Grey; }
  friend bool operator==(const GlyphRendering&, const GlyphRendering&) = default;
};

}  // namespace trellis

namespace trellis {

class XResources;

// The rendering the desktop's X resources ask for (what xrdb loads, as Xft reads it):
// Xft.antialias, Xft.hinting and Xft.hintstyle (hintnone, hintslight, hintmedium,
// hintfull, or 0 to 3), Xft.rgba (none, rgb, bgr, vrgb, vbgr) and Xft.lcdfilter
// (lcdnone, lcddefault, lcdlight, lcdlegacy). What is missing or not understood
// keeps the default.
GlyphRendering glyph_rendering_from(const XResources& resources);

// A line for the log: "antialias on, hinting slight, subpixel rgb, lcd filter default".
std::string describe(const GlyphRendering& rendering);

}  // namespace trellis
