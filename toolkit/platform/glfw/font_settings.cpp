/*
 * Reads the X resources anew, derives the glyph rendering from them and hands it to the text
 * system, whose answer on whether anything changed is returned.
 */
#include "toolkit/platform/glfw/font_settings.hpp"

#include "toolkit/core/log.hpp"
#include "toolkit/platform/glfw/desktop_settings.hpp"
#include "toolkit/text/glyph_rendering.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {

bool follow_desktop_font_settings(Display* display, TextSystem& text, bool at_start) {
  if (!display) return false;
  const XResources resources = desktop_resources(display);
  const GlyphRendering rendering = glyph_rendering_from(resources);
  const bool changed = text.set_rendering(rendering);
  bool named = false;
  for (const char* name :
       {"Xft.antialias", "Xft.hinting", "Xft.hintstyle", "Xft.rgba", "Xft.lcdfilter"}) {
    named = named || resources.get(name).has_value();
  }
  // At the start, any of these names being set is enough to log; later only a change is.
  if (at_start ? named : changed)
    log_print("Font rendering from the desktop's settings:", describe(rendering));
  return changed;
}

}  // namespace trellis
