#pragma once
// The desktop's font settings (the Xft resources on the root window) handed to the
// text system at start.

#include <X11/Xlib.h>

namespace trellis {

class TextSystem;

// Reads the root window's RESOURCE_MANAGER (desktop_resources) and sets `text`'s glyph
// rendering from its Xft settings, logging them when it names any. Call before
// anything is drawn.
void follow_desktop_font_settings(Display* display, TextSystem& text);

}  // namespace trellis
