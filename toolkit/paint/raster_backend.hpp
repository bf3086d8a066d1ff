#pragma once
// Draws a display list into an RGBA picture on the CPU. Same output as the OpenGL back
// end within anti-aliasing; used for the Settings preview picture and for tests that
// check pixels without an X server. Any thread may call it. Pictures are scaled
// bilinearly (averaging several samples a pixel when shrunk); blending is source-over
// with straight alpha, so a transparent target keeps the colours painted onto it.

#include "toolkit/paint/display_list.hpp"
#include "toolkit/paint/image.hpp"

namespace trellis {

class TextSystem;

// Draws `list` over `target` (already cleared by the caller), units × `scale` = pixels.
void render_raster(const DisplayList& list, float scale, const TextSystem& text, Image& target);

}  // namespace trellis
