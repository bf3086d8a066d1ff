/*
 * Turns a pair of palettes and one primary colour into the full set of colours a window draws
 * with, and does the contrast arithmetic behind it. A theme copies the light or dark palette, then
 * derives its accent colours from the primary. Legibility choices rest on the contrast ratio of
 * two relative luminances, which ignore alpha, so translucent layers are composited onto their
 * fill before being measured. Apart from the built-in palettes, made once, no state is kept.
 */
#include "toolkit/theme/theme.hpp"

#include <algorithm>
#include <cmath>

namespace trellis {

const ThemeSpec& builtin_theme() {
  // Built on the first call and kept to the program's end, so the returned reference stays good;
  // `sizes` is not set here and keeps its defaults.
  static const ThemeSpec spec = [] {
    ThemeSpec s;
    s.dark = Palette{
        .background = rgb(0x1e, 0x1f, 0x22),
        .foreground = rgb(0xf0, 0xf0, 0xf2),
        .surface = rgb(0x2a, 0x2b, 0x2f),
        .button = rgb(0x3a, 0x3c, 0x42),
        .hover = rgba(0xff, 0xff, 0xff, 0x1c),
        .pressed = rgba(0xff, 0xff, 0xff, 0x38),
        .input_background = rgb(0x2a, 0x2b, 0x2f),
        .input_underline = rgb(0x8a, 0x8c, 0x93),
        .field_border = rgb(0x8a, 0x8c, 0x93),
        .disabled = rgb(0x9a, 0x9c, 0xa3),
        .separator = rgb(0x4a, 0x4c, 0x53),
        .menu_background = rgb(0x33, 0x35, 0x3a),
        .shadow = rgba(0, 0, 0, 0x66),
        .overlay = rgba(0, 0, 0, 0x80),
    };
    s.light = Palette{
        .background = rgb(0xf4, 0xf4, 0xf6),
        .foreground = rgb(0x1c, 0x1c, 0x1f),
        .surface = rgb(0xff, 0xff, 0xff),
        .button = rgb(0xdd, 0xde, 0xe2),
        .hover = rgba(0, 0, 0, 0x14),
        .pressed = rgba(0, 0, 0, 0x2c),
        .input_background = rgb(0xff, 0xff, 0xff),
        .input_underline = rgb(0x7a, 0x7c, 0x83),
        .field_border = rgb(0x7a, 0x7c, 0x83),
        .disabled = rgb(0x6a, 0x6c, 0x73),
        .separator = rgb(0xc4, 0xc6, 0xcc),
        .menu_background = rgb(0xff, 0xff, 0xff),
        .shadow = rgba(0, 0, 0, 0x40),
        .overlay = rgba(0, 0, 0, 0x66),
    };
    return s;
  }();
  return spec;
}

Theme resolve_theme(const ThemeSpec& spec, Variant variant, Color primary) {
  Theme t;
  t.variant = variant;
  // Any variant other than Light takes the dark palette.
  t.colors = variant == Variant::Light ? spec.light : spec.dark;
  t.sizes = spec.sizes;
  t.primary = primary.with_alpha(255);
  t.focus = primary.with_alpha(127);
  t.selection = primary.with_alpha(63);
  t.on_primary = contrasting_text(t.primary);
  // Towards black on a light window, towards white on a dark one, in small steps
  // until both the background and the surface are 3:1 away.
  const Color toward = variant == Variant::Light ? rgb(0, 0, 0) : rgb(255, 255, 255);
  t.primary_edge = t.primary;
  for (int step = 1; step <= 20; ++step) {
    if (contrast_ratio(t.primary_edge, t.colors.background) >= kEdgeContrast &&
        contrast_ratio(t.primary_edge, t.colors.surface) >= kEdgeContrast)
      break;
    // Mixes from the primary each time, not from the last edge, so steps don't compound: alpha
    // goes 12, 25, 38 and so on to 255 at step 20, which is plain black or white.
    t.primary_edge = composite(t.primary, toward.with_alpha(uint8_t(step * 255 / 20)));
  }
  return t;
}

Color composite(Color under, Color over) {
  const float a = over.a / 255.f;
  // `o - u` is an int, so darkening works too: 0x1e under white at alpha 0x1c gives 30 + 225 ×
  // 28/255, rounded to 55. The alpha of `under` is ignored and the result is opaque.
  const auto mix = [&](uint8_t u, uint8_t o) { return uint8_t(std::lround(u + (o - u) * a)); };
  return rgb(mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b));
}

Color state_layer_for(Color layer, Color fill, Color text) {
  fill.a = 255;
  const uint8_t flip = relative_luminance(layer.with_alpha(255)) > 0.5f ? 0 : 255;
  const Color opposite = rgba(flip, flip, flip, layer.a);
  const float as_is = contrast_ratio(text, composite(fill, layer));
  if (as_is >= kTextContrast) return layer;
  // The opposite layer, black for a light one and white for a dark one at the same alpha, must be
  // strictly better; on a tie the theme's own layer stays.
  return contrast_ratio(text, composite(fill, opposite)) > as_is ? opposite : layer;
}

namespace {

float linear_channel(uint8_t v) {
  const float c = v / 255.f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
}  // namespace

float relative_luminance(Color c) {
  return 0.2126f * linear_channel(c.r) + 0.7152f * linear_channel(c.g) +
         0.0722f * linear_channel(c.b);
}

float contrast_ratio(Color a, Color b) {
  const float la = relative_luminance(a), lb = relative_luminance(b);
  // The order of the arguments doesn't matter: 1 for equal luminances, 1.05 / 0.05 = 21 for black
  // and white. The 0.05 also keeps the divisor above zero.
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color contrasting_text(Color fill) {
  constexpr Color kLight = rgb(0xff, 0xff, 0xff), kDark = rgb(0x10, 0x10, 0x12);
  fill.a = 255;
  return contrast_ratio(kLight, fill) >= contrast_ratio(kDark, fill) ? kLight : kDark;
}

}  // namespace trellis
