#include "toolkit/text/embedded_fonts.hpp"

#include "toolkit/core/embed_file.hpp"

// The font files are pulled into read-only data by the assembler (.incbin), so the
// build embeds them without a generated source file. Their paths come from the build
// as string literals; the build also lists them as dependencies of this file.

TRELLIS_EMBED_FILE(trellis_font_sans, TRELLIS_FONT_SANS_PATH);
TRELLIS_EMBED_FILE(trellis_font_fallback, TRELLIS_FONT_FALLBACK_PATH);
TRELLIS_EMBED_FILE(trellis_font_icons, TRELLIS_FONT_ICONS_PATH);
TRELLIS_EMBED_FILE(trellis_font_heading, TRELLIS_FONT_HEADING_PATH);

extern "C" {
extern const unsigned char trellis_font_sans_begin[], trellis_font_sans_end[];
extern const unsigned char trellis_font_fallback_begin[], trellis_font_fallback_end[];
extern const unsigned char trellis_font_icons_begin[], trellis_font_icons_end[];
extern const unsigned char trellis_font_heading_begin[], trellis_font_heading_end[];
}

namespace trellis {

std::span<const unsigned char> embedded_font(EmbeddedFont font) {
  switch (font) {
    case EmbeddedFont::Sans:
      return {trellis_font_sans_begin, trellis_font_sans_end};
    case EmbeddedFont::Fallback:
      return {trellis_font_fallback_begin, trellis_font_fallback_end};
    case EmbeddedFont::Icons:
      return {trellis_font_icons_begin, trellis_font_icons_end};
    case EmbeddedFont::SansHeading:
      return {trellis_font_heading_begin, trellis_font_heading_end};
  }
  return {};
}

}  // namespace trellis
