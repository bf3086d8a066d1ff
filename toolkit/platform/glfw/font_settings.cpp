#include "toolkit/platform/glfw/font_settings.hpp"

#include "toolkit/core/log.hpp"
#include "toolkit/platform/glfw/desktop_settings.hpp"
#include "toolkit/text/glyph_rendering.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {

void follow_desktop_font_settings(Display* display, TextSystem& text) {
  if (!display) return;
  const XResources resources = desktop_resources(display);
  const GlyphRendering rendering = glyph_rendering_from(resources);
  text.set_rendering(rendering);
  for (const char* name :
       {"Xft.antialias", "Xft.hinting", "Xft.hintstyle", "Xft.rgba", "Xft.lcdfilter"}) {
    if (resources.get(name)) {
      log_print("Font rendering from the desktop's settings:", describe(rendering));
      break;
    }
  }
}

}  // namespace trellis
