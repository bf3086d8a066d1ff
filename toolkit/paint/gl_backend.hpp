#pragma once
// Draws a display list with OpenGL 3.3 core into the current context's framebuffer:
// one shader, one glyph atlas texture (a white texel for solid shapes), scissor for
// clips. Must be used on the thread whose context is current (the drawing thread).
// The atlas lives in the context share group, so one renderer serves every window.

#include <memory>

#include "toolkit/paint/color.hpp"
#include "toolkit/paint/display_list.hpp"

namespace trellis {

class TextSystem;

class GlRenderer {
 public:
  explicit GlRenderer(const TextSystem& text);
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Clears the framebuffer to `clear` and draws `list`; units × `scale` = pixels.
  // Per-context objects (vertex arrays) are created lazily for each context.
  void draw(const DisplayList& list, float scale, int framebuffer_width, int framebuffer_height,
            Color clear);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trellis
