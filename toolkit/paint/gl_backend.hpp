#pragma once
// Draws a display list with OpenGL 3.3 core into the framebuffer bound in the current
// context: one shader, a glyph atlas texture (and one for colour glyphs, once there
// is one), a texture per picture, scissor for clips; shapes are anti-aliased in the
// shader by the same coverage rule as the raster back end.
//
// Threads and contexts: one renderer serves every window of a share group (the atlas,
// shader, buffer and picture textures are shared objects). Use it only on the drawing
// thread, always with a context of that share group current. The renderer knows no
// window system: the caller makes contexts current and names the current one with
// every call, by a handle of its choice (GLFW's window pointer, say) that tells the
// contexts apart. Construct and destroy it with any context of the group current
// (destroy it before the group's last context goes); call draw() with the window's
// context current; before destroying a context, make it current and call
// forget_context() with it.

#include <memory>

#include "toolkit/paint/color.hpp"
#include "toolkit/paint/display_list.hpp"

namespace trellis {

class TextSystem;

// Names a GL context of the renderer's share group; only compared, never dereferenced.
using GlContext = const void*;

class GlRenderer {
 public:
  // `current`: the context current now, whose driver state compiles the shader.
  GlRenderer(const TextSystem& text, GlContext current);
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Clears the framebuffer to `clear` and draws `list`; units × `scale` = pixels.
  // Per-context objects (vertex arrays) are created lazily for each context. Leaves
  // blending and the vertex array state changed; the caller swaps buffers.
  void draw(GlContext current, const DisplayList& list, float scale, int framebuffer_width,
            int framebuffer_height, Color clear);

  // Lets the driver free its shader compiler's memory: the renderer builds its one
  // program when it is made and compiles nothing after. Does something only with the
  // context current that the renderer was made with, and only once; call it once the
  // first frame is out, as freeing takes a moment.
  void release_shader_compiler(GlContext current);

  // Deletes what belongs to the current context only (its vertex array). Call with a
  // window's context current just before that context is destroyed.
  void forget_context(GlContext current);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trellis
