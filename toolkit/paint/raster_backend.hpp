#pragma once
// Draws a display list into an RGBA picture on the CPU. Same output as the OpenGL back
// end within anti-aliasing; used for the Settings preview picture and for tests that
// check pixels without an X server. Any thread may call it. Pictures are scaled
// bilinearly (averaging several samples a pixel when shrunk); blending is source-over
// with straight alpha, so a transparent target keeps the colours painted onto it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/paint/display_list.hpp"
#include "toolkit/paint/image.hpp"
#include "toolkit/paint/placement.hpp"

namespace trellis {

class TextSystem;

// Draws `list` over `target` (already cleared by the caller), units × `scale` = pixels.
void render_raster(const DisplayList& list, float scale, const TextSystem& text, Image& target);

// The byte order of a pixel: RGBA as Image holds it, or BGRA as X servers take 32-bit
// TrueColor pixels on little-endian machines.
enum class ChannelOrder { Rgba, Bgra };

// Pixels in memory that are not an Image: `stride` bytes from one row to the next,
// 4 bytes a pixel.
struct PixelTarget {
  uint8_t* data = nullptr;
  int width = 0, height = 0;
  size_t stride = 0;
  ChannelOrder order = ChannelOrder::Rgba;
};

// The same, drawing only the pixels inside `area` (what lies outside stays as it was).
void render_raster(const DisplayList& list, float scale, const TextSystem& text,
                   const PixelTarget& target, const PixelRect& area);

// Sets the pixels of `r` (as far as it lies in the target) to the opaque colour `c`.
void fill_pixels(const PixelTarget& target, const PixelRect& r, Color c);

// The pixels a command paints over wholly with an opaque colour in a target of
// `width` by `height` at `scale`, whatever they held before: an opaque rectangle's
// inside. Empty for any other command.
PixelRect opaque_pixels(const DrawCommand& cmd, float scale, int width, int height);

// The pixels a command can change in a target of `width` by `height` at `scale`
// (empty when it shows nowhere): what must be drawn again when it appears, goes or
// changes.
PixelRect command_pixels(const DrawCommand& cmd, float scale, const TextSystem& text, int width,
                         int height);

// The pixels that differ between a frame of `before` and one of `after`, both at
// `scale` in a target of `width` by `height`: the commands they share at their start
// and at their end draw the same in both, so only what lies between (in either list)
// can change pixels. Empty when the lists are equal.
PixelRect damage_between(const DisplayList& before, const DisplayList& after, float scale,
                         const TextSystem& text, int width, int height);

// The same for a frame of `after` at width x height drawn into the pixels that hold a
// frame of `before` at before_width x before_height (the window was resized, its image
// kept): the pixels the earlier frame did not reach, and, command by command at the same
// place in both lists, those where the two may paint differently (a command that only
// moved its clip, those between the two clips; an opaque rectangle that grew or shrank,
// those outside what both cover). A few rectangles, none when nothing changed.
std::vector<PixelRect> damage_after_resize(const DisplayList& before, int before_width,
                                           int before_height, const DisplayList& after, float scale,
                                           const TextSystem& text, int width, int height);

}  // namespace trellis
