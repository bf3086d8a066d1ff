#pragma once
// The desktop's font settings (the Xft resources on the root window) handed to the
// text system, at start and whenever the desktop's resources change.

#include <X11/Xlib.h>

namespace trellis {

class TextSystem;

// Reads the root window's RESOURCE_MANAGER (desktop_resources) and sets `text`'s glyph
// rendering from its Xft settings. At start it logs them when the desktop names any;
// later it logs a change. True when the rendering changed (what is on screen was
// drawn the old way).
bool follow_desktop_font_settings(Display* display, TextSystem& text, bool at_start);

}  // namespace trellis
