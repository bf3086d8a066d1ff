#include "toolkit/platform/glfw/font_settings.hpp"

#include <X11/Xatom.h>

#include <string>

#include "toolkit/core/log.hpp"
#include "toolkit/io/x_resources.hpp"
#include "toolkit/text/glyph_rendering.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace {

// More than any desktop's resources take; a larger property is read up to here.
constexpr long kMaxResourceBytes = 1 << 20;

std::string resource_manager(Display* display) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0,
                         kMaxResourceBytes / 4, False, XA_STRING, &type, &format, &items, &after,
                         &data) == Success &&
      data && type == XA_STRING && format == 8)
    out.assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  return out;
}

}  // namespace

void follow_desktop_font_settings(Display* display, TextSystem& text) {
  if (!display) return;
  const XResources resources = XResources::parse(resource_manager(display));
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
