/*
 * Builds glyph rendering settings from the desktop's Xft resources and formats such settings as
 * one line of text. The reader starts from the struct's defaults and overwrites a field only on a
 * value it recognises, so the resources act independently, except for hinting, which two of them
 * decide together.
 */
#include "toolkit/text/glyph_rendering.hpp"

#include <cmath>

#include "toolkit/io/x_resources.hpp"

namespace trellis {

GlyphRendering glyph_rendering_from(const XResources& resources) {
  using H = GlyphRendering::Hinting;
  using S = GlyphRendering::Subpixel;
  using F = GlyphRendering::LcdFilter;
  GlyphRendering r;
  if (const auto antialias = resources.boolean("Xft.antialias")) r.antialias = *antialias;
  if (const auto style = resources.get("Xft.hintstyle")) {
    // The style may be a name or a number, so "hintslight" and 1 both give Slight.
    const auto number = resources.number("Xft.hintstyle");
    if (*style == "hintnone" || number == 0.0) r.hinting = H::Off;
    else if (*style == "hintslight" || number == 1.0) r.hinting = H::Slight;
    else if (*style == "hintmedium" || number == 2.0) r.hinting = H::Medium;
    else if (*style == "hintfull" || number == 3.0) r.hinting = H::Full;
  }
  // Must come after the style so that it wins: hinting false with "hintfull" ends as Off.
  if (resources.boolean("Xft.hinting") == false) r.hinting = H::Off;
  if (const auto rgba = resources.get("Xft.rgba")) {
    if (*rgba == "rgb") r.subpixel = S::Rgb;
    else if (*rgba == "bgr") r.subpixel = S::Bgr;
    else if (*rgba == "vrgb") r.subpixel = S::VRgb;
    else if (*rgba == "vbgr") r.subpixel = S::VBgr;
    else if (*rgba == "none" || *rgba == "unknown") r.subpixel = S::Grey;
  }
  if (const auto filter = resources.get("Xft.lcdfilter")) {
    if (*filter == "lcddefault" || *filter == "default") r.lcd_filter = F::Default;
    else if (*filter == "lcdlight" || *filter == "light") r.lcd_filter = F::Light;
    else if (*filter == "lcdlegacy" || *filter == "legacy") r.lcd_filter = F::Legacy;
    else if (*filter == "lcdnone" || *filter == "none") r.lcd_filter = F::Off;
  }
  return r;
}

std::string describe(const GlyphRendering& r) {
  // The enumerators' values index these tables, so each must keep its enum's declaration order:
  // VRgb is 3 and picks "vrgb".
  static const char* const hinting[] = {"none", "slight", "medium", "full"};
  static const char* const subpixel[] = {"none", "rgb", "bgr", "vrgb", "vbgr"};
  static const char* const filter[] = {"default", "light", "legacy", "none"};
  return std::string("antialias ") + (r.antialias ? "on" : "off") + ", hinting " +
         hinting[int(r.hinting)] + ", subpixel " + subpixel[int(r.subpixel)] + ", lcd filter " +
         filter[int(r.lcd_filter)];
}

}  // namespace trellis
