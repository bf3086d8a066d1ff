#include "toolkit/paint/gl_backend.hpp"

// epoxy/gl.h comes before any other header that may pull in GL/gl.h.
#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/core/error_report.hpp"
#include "toolkit/core/log.hpp"
#include "toolkit/paint/image_reduce.hpp"
#include "toolkit/paint/placement.hpp"
#include "toolkit/text/text_system.hpp"

// Every command becomes quads of one vertex format drawn by one shader. Shapes carry
// their rounded box and are covered by the signed-distance formula the raster back
// end uses; glyphs sample the glyph atlas (one red-channel texture in the share
// group), colour glyphs (emoji) the colour atlas beside it (an RGBA texture, made on
// the first colour glyph); pictures sample a texture of their own. Consecutive
// commands with the same clip and picture go out in one draw call, glyphs of both
// atlases mixed.
//
// Colour glyphs are glyphs, not pictures: they come from the text system at the
// pixel size of their text, land on whole pixels beside the other glyphs and are
// drawn texel for texel, so they share the atlases' packing, bounds and eviction
// and break no batch, where a picture texture each would cost a draw call and
// mipmaps for a bitmap never scaled.

namespace trellis {
namespace {

#ifndef NDEBUG
void check_gl(const char* where) {
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
    log_printf("OpenGL error 0x%04x after %s", e, where);
}
#else
void check_gl(const char*) {}
#endif

enum Mode : uint8_t { kShape = 0, kGlyph = 1, kPicture = 2, kColourGlyph = 3, kLcdGlyph = 4 };

struct Vertex {
  float x, y;            // pixels, top-left origin
  float u, v;            // texture coordinates (atlas or picture)
  uint8_t color[4];      // straight alpha
  float box[4];          // shape: centre and half extents in pixels
  float radius, stroke;  // shape: corner radius, outline width (0 = filled)
  uint8_t mode, pad[3];
};

constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_box;
layout(location = 4) in vec2 a_shape;
layout(location = 5) in uint a_mode;
layout(location = 6) in vec2 a_viewport;  // a constant of the context, never an array
out vec2 v_pos;
out vec2 v_uv;
out vec4 v_color;
out vec4 v_box;
out vec2 v_shape;
flat out uint v_mode;
void main() {
  v_pos = a_pos;
  v_uv = a_uv;
  v_color = a_color;
  v_box = a_box;
  v_shape = a_shape;
  v_mode = a_mode;
  gl_Position = vec4(a_pos.x / a_viewport.x * 2.0 - 1.0, 1.0 - a_pos.y / a_viewport.y * 2.0, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 v_pos;
in vec2 v_uv;
in vec4 v_color;
in vec4 v_box;
in vec2 v_shape;
flat in uint v_mode;
uniform sampler2D u_atlas;
uniform sampler2D u_picture;
uniform sampler2D u_colour_atlas;
// Blended with a weight for each channel (dual-source blending): the opacity in all
// three but for subpixel text, whose channels each have a coverage of their own.
layout(location = 0, index = 0) out vec4 o_color;
layout(location = 0, index = 1) out vec4 o_weight;
float coverage(vec2 p, vec4 box, float r) {
  if (box.z <= 0.0 || box.w <= 0.0) return 0.0;
  vec2 q = abs(p - box.xy) - box.zw + r;
  float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
  return clamp(0.5 - d, 0.0, 1.0);
}
vec4 shade() {
  if (v_mode == 1u) return vec4(v_color.rgb, v_color.a * texture(u_atlas, v_uv).r);
  if (v_mode == 3u) {  // straight-alpha colours; the text colour gives only its opacity
    vec4 t = texture(u_colour_atlas, v_uv);
    return vec4(t.rgb, t.a * v_color.a);
  }
  float cover = coverage(v_pos, v_box, v_shape.x);
  if (v_shape.y > 0.0) {
    vec4 inner = vec4(v_box.xy, v_box.zw - v_shape.y);
    cover = max(cover - coverage(v_pos, inner, max(v_shape.x - v_shape.y, 0.0)), 0.0);
  }
  vec4 c = v_mode == 2u ? texture(u_picture, v_uv) : v_color;
  return vec4(c.rgb, c.a * cover);
}
void main() {
  if (v_mode == 4u) {  // subpixel text: red, green and blue coverage in the colour atlas
    vec3 cover = texture(u_colour_atlas, v_uv).rgb * v_color.a;
    o_color = vec4(v_color.rgb, max(cover.r, max(cover.g, cover.b)));
    o_weight = vec4(cover, o_color.a);
    return;
  }
  o_color = shade();
  o_weight = vec4(o_color.a);
}
)";

GLuint compile(GLenum type, const char* source, std::string& log) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char buf[2048] = {};
    glGetShaderInfoLog(s, sizeof buf - 1, nullptr, buf);
    log += buf;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// Textures of pictures not drawn for this many frames are deleted.
constexpr uint64_t kPictureUnusedFrames = 600;
// Atlas sides: each starts at its first size, doubles when full up to its largest and
// is then started afresh. The colour atlas has four bytes a texel, so it stays
// smaller: 1 MiB at first, 16 MiB at most, like the coverage atlas at its largest.
constexpr int kAtlasStartSize = 1024;
constexpr int kAtlasMaxSize = 4096;
constexpr int kColourAtlasStartSize = 512;
constexpr int kColourAtlasMaxSize = 2048;

// A glyph atlas: one texture of the share group, filled on shelves left to right with
// one pixel of space around each glyph.
struct Atlas {
  struct Slot {
    int x, y, w, h;
  };
  GLenum internal_format, format;
  int start_size, max_size;
  GLuint texture = 0;  // made on first use
  int size = 0, shelf_x = 0, shelf_y = 0, shelf_h = 0;
  std::unordered_map<uint64_t, Slot> slots;

  // Drops every glyph, (re)allocating the texture at `side` if that changes.
  void reset(int side) {
    if (!texture) glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (side != size) {
      // Left undefined: glyph quads sample only texels inside their own slot.
      glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal_format), side, side, 0, format,
                   GL_UNSIGNED_BYTE, nullptr);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      size = side;
    }
    slots.clear();
    shelf_x = shelf_y = shelf_h = 0;
  }

  // Finds room for a w × h bitmap on the shelves; false when the atlas is full.
  bool allocate(int w, int h, Slot& out) {
    const int pw = w + 1, ph = h + 1;
    if (pw > size || ph > size) return false;
    if (shelf_x + pw > size) {
      shelf_y += shelf_h;
      shelf_x = shelf_h = 0;
    }
    if (shelf_y + ph > size) return false;
    out = {shelf_x, shelf_y, w, h};
    shelf_x += pw;
    shelf_h = std::max(shelf_h, ph);
    return true;
  }
};

}  // namespace

struct GlRenderer::Impl {
  const TextSystem& text;
  bool ok = false;
  GLuint program = 0;
  GlContext compiled_in = nullptr;  // the context that built the program, until released
  GLint max_texture_side = 0;       // asked for on the first picture or full atlas

  using Slot = Atlas::Slot;
  Atlas atlas{GL_R8, GL_RED, kAtlasStartSize, kAtlasMaxSize};
  Atlas colour_atlas{GL_RGBA8, GL_RGBA, kColourAtlasStartSize, kColourAtlasMaxSize};

  struct Picture {
    std::weak_ptr<const Image> image;
    GLuint texture = 0;
    uint64_t last_frame = 0;
  };
  std::unordered_map<const Image*, Picture> pictures;
  uint64_t frame = 0;
  // The text system's glyph rendering the atlases' glyphs were made with.
  uint64_t rendering_generation = 0;

  // Vertex arrays are not shared between contexts: one per context, made on first use.
  // What each context draws from. Objects shared by the group (program, atlas,
  // pictures) only change between frames behind a fence; what changes within a frame
  // is the context's own: its vertex array, its vertex buffer (which a software GL may
  // still read after the call that drew from it returned) and the viewport, a constant
  // vertex attribute (context state, unlike a uniform, which the program holds for
  // every context).
  struct PerContext {
    GLuint vertex_array = 0, vertex_buffer = 0;
  };
  std::unordered_map<GlContext, PerContext> contexts;
  GLuint vertex_buffer = 0;  // the current context's, during draw()

  // Textures changed here are fenced so another context of the group sees them.
  GLsync changes_fence = nullptr;
  bool textures_changed = false;

  std::vector<Vertex> vertices;
  std::vector<PlacedBitmap> placed;
  PixelRect batch_clip{};
  GLuint batch_picture = 0;
  int fb_height = 0;

  Impl(const TextSystem& t, GlContext current)
      : text(t), rendering_generation(t.rendering_generation()) {
    std::string log;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, log);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, log);
    if (vs && fs) {
      program = glCreateProgram();
      glAttachShader(program, vs);
      glAttachShader(program, fs);
      glLinkProgram(program);
      GLint linked = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &linked);
      if (!linked) {
        char buf[2048] = {};
        glGetProgramInfoLog(program, sizeof buf - 1, nullptr, buf);
        log += buf;
        glDeleteProgram(program);
        program = 0;
      }
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    compiled_in = current;
    if (!program) {
      report_error("OpenGL error", std::optional<std::string>("the drawing shader failed: " + log));
      return;
    }
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "u_atlas"), 0);
    glUniform1i(glGetUniformLocation(program, "u_picture"), 1);
    glUniform1i(glGetUniformLocation(program, "u_colour_atlas"), 2);
    atlas.reset(kAtlasStartSize);
    textures_changed = true;
    check_gl("renderer set-up");
    ok = true;
  }

  ~Impl() {
    for (auto& [ptr, pic] : pictures) glDeleteTextures(1, &pic.texture);
    for (Atlas* a : {&atlas, &colour_atlas})
      if (a->texture) glDeleteTextures(1, &a->texture);
    // Buffers belong to the group; vertex arrays go with their contexts.
    for (auto& [context, objects] : contexts) glDeleteBuffers(1, &objects.vertex_buffer);
    if (program) glDeleteProgram(program);
    if (changes_fence) glDeleteSync(changes_fence);
    // Vertex arrays are per context: forget_context() deleted them, or they go with
    // their contexts.
  }

  int texture_limit() {
    if (!max_texture_side) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_side);
    return int(max_texture_side);
  }

  // The atlas slot of a glyph, in the colour atlas for a colour glyph, uploading it
  // on first use. A full atlas is flushed (what is queued still refers to it) and
  // then grown or started afresh, so each stays within its largest size.
  std::pair<Atlas*, const Slot*> slot_for(const PlacedBitmap& p) {
    const GlyphBitmap& bm = *p.bitmap;
    const bool rgba = bm.colour() || bm.subpixel();
    Atlas& a = rgba ? colour_atlas : atlas;
    const uint64_t key = glyph_key(p.font, p.glyph_id, p.pixel_size, p.phase);
    if (auto it = a.slots.find(key); it != a.slots.end()) return {&a, &it->second};
    if (!a.texture) {
      a.reset(std::min(a.start_size, texture_limit()));
      textures_changed = true;
    }
    Slot s{};
    if (!a.allocate(bm.width, bm.height, s)) {
      flush();
      const int limit = std::min(a.max_size, texture_limit());
      a.reset(a.size * 2 <= limit ? a.size * 2 : a.size);
      textures_changed = true;
      if (!a.allocate(bm.width, bm.height, s)) return {&a, nullptr};  // larger than any atlas
    }
    glBindTexture(GL_TEXTURE_2D, a.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Subpixel coverage goes up as RGBA texels (red, green, blue coverage; alpha unused).
    std::vector<uint8_t> lcd;
    if (bm.subpixel()) {
      lcd.resize(size_t(bm.width) * bm.height * 4);
      for (size_t i = 0, n = size_t(bm.width) * bm.height; i < n; ++i) {
        lcd[4 * i] = bm.lcd[3 * i];
        lcd[4 * i + 1] = bm.lcd[3 * i + 1];
        lcd[4 * i + 2] = bm.lcd[3 * i + 2];
        lcd[4 * i + 3] = 255;
      }
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, s.x, s.y, s.w, s.h, a.format, GL_UNSIGNED_BYTE,
                    bm.subpixel() ? lcd.data()
                    : bm.colour() ? bm.rgba.data()
                                  : bm.alpha.data());
    textures_changed = true;
    return {&a, &a.slots.emplace(key, s).first->second};
  }

  GLuint picture_texture(const std::shared_ptr<const Image>& image) {
    Picture& pic = pictures[image.get()];
    // The same address may belong to a new picture once the old one is gone.
    const bool same =
        pic.texture && !pic.image.owner_before(image) && !image.owner_before(pic.image);
    if (!same) {
      if (!pic.texture) glGenTextures(1, &pic.texture);
      pic.image = image;
      glBindTexture(GL_TEXTURE_2D, pic.texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      // A picture past the largest texture goes up reduced: it is drawn smaller than
      // that anyway, and a texture the driver refuses would draw nothing.
      texture_limit();
      std::optional<Image> reduced;
      if (std::max(image->width, image->height) > max_texture_side)
        reduced = reduce_to_fit(*image, max_texture_side);
      const Image& up = reduced ? *reduced : *image;
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, up.width, up.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   up.pixels.data());
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      textures_changed = true;
    }
    pic.last_frame = frame;
    return pic.texture;
  }

  void drop_unused_pictures() {
    for (auto it = pictures.begin(); it != pictures.end();) {
      if (it->second.image.expired() || frame - it->second.last_frame > kPictureUnusedFrames) {
        glDeleteTextures(1, &it->second.texture);
        it = pictures.erase(it);
      } else {
        ++it;
      }
    }
  }

  const PerContext& objects_for(GlContext context) {
    auto it = contexts.find(context);
    // A context made at the address of a destroyed one has none of its objects.
    if (it != contexts.end() && glIsVertexArray(it->second.vertex_array)) return it->second;
    if (it != contexts.end()) glDeleteBuffers(1, &it->second.vertex_buffer);
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const auto stride = GLsizei(sizeof(Vertex));
    auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(Vertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, box)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, radius)));
    glEnableVertexAttribArray(5);
    glVertexAttribIPointer(5, 1, GL_UNSIGNED_BYTE, stride, at(offsetof(Vertex, mode)));
    return contexts[context] = PerContext{vao, vbo};
  }

  void flush() {
    if (vertices.empty()) return;
    const PixelRect& c = batch_clip;
    glScissor(c.x0, fb_height - c.y1, c.x1 - c.x0, c.y1 - c.y0);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, colour_atlas.texture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, batch_picture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
    vertices.clear();
  }

  // Starts a new batch when the clip or the picture changes.
  void use(const PixelRect& clip, GLuint picture) {
    const bool same_clip = clip.x0 == batch_clip.x0 && clip.y0 == batch_clip.y0 &&
                           clip.x1 == batch_clip.x1 && clip.y1 == batch_clip.y1;
    if (!same_clip || (picture && picture != batch_picture)) flush();
    batch_clip = clip;
    if (picture) batch_picture = picture;
  }

  void quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color c,
            const PixelBox& box, float stroke, Mode mode) {
    auto vert = [&](float x, float y, float u, float v) {
      vertices.push_back({x,
                          y,
                          u,
                          v,
                          {c.r, c.g, c.b, c.a},
                          {box.cx, box.cy, box.hw, box.hh},
                          box.radius,
                          stroke,
                          mode,
                          {0, 0, 0}});
    };
    vert(x0, y0, u0, v0);
    vert(x1, y0, u1, v0);
    vert(x0, y1, u0, v1);
    vert(x1, y0, u1, v0);
    vert(x1, y1, u1, v1);
    vert(x0, y1, u0, v1);
  }

  void shape(const PixelBox& box, Color c, float stroke, const PixelRect& clip) {
    const PixelRect area = touched_pixels(box, clip);
    if (area.empty()) return;
    quad(float(area.x0), float(area.y0), float(area.x1), float(area.y1), 0, 0, 0, 0, c, box, stroke,
         kShape);
  }

  void glyphs(Color c, const PixelRect& clip) {
    for (const PlacedBitmap& p : placed) {
      const GlyphBitmap& bm = *p.bitmap;
      if (p.x >= clip.x1 || p.y >= clip.y1 || p.x + bm.width <= clip.x0 ||
          p.y + bm.height <= clip.y0)
        continue;
      const auto [a, s] = slot_for(p);
      if (!s) continue;
      const float t = 1.0f / float(a->size);  // after slot_for: the atlas may have grown
      quad(float(p.x), float(p.y), float(p.x + s->w), float(p.y + s->h), s->x * t, s->y * t,
           (s->x + s->w) * t, (s->y + s->h) * t, c, PixelBox{}, 0,
           p.bitmap->subpixel() ? kLcdGlyph
           : p.bitmap->colour() ? kColourGlyph
                                : kGlyph);
    }
  }

  void draw(const DrawCommand& cmd, float scale, int fb_w) {
    const PixelRect clip = pixel_clip(cmd.clip, scale, fb_w, fb_height);
    if (clip.empty()) return;
    if (const auto* fill = std::get_if<FillRectCmd>(&cmd.op)) {
      use(clip, 0);
      shape(pixel_box(fill->rect, fill->radius, scale, clip, 0), fill->color, 0, clip);
    } else if (const auto* stroke = std::get_if<StrokeRectCmd>(&cmd.op)) {
      use(clip, 0);
      const float width = stroke_pixels(stroke->width, scale);
      shape(pixel_box(stroke->rect, stroke->radius, scale, clip, width), stroke->color, width,
            clip);
    } else if (const auto* t = std::get_if<TextCmd>(&cmd.op)) {
      use(clip, 0);
      placed.clear();
      place_text(*t, scale, text, placed, &clip);
      glyphs(t->color, clip);
    } else if (const auto* icon = std::get_if<IconCmd>(&cmd.op)) {
      use(clip, 0);
      placed.clear();
      place_icon(*icon, scale, text, placed);
      glyphs(icon->color, clip);
    } else if (const auto* img = std::get_if<ImageCmd>(&cmd.op)) {
      if (!complete(*img->image)) return;
      const PixelBox box = pixel_box(img->rect, 0, scale, clip, 0);
      const PixelRect area = touched_pixels(box, clip);
      if (area.empty()) return;
      use(clip, picture_texture(img->image));
      // Texture coordinates follow the whole rectangle, as in the raster back end.
      const Rect& r = img->rect;
      const float left = r.x * scale, top = r.y * scale, w = r.w * scale, h = r.h * scale;
      quad(float(area.x0), float(area.y0), float(area.x1), float(area.y1), (area.x0 - left) / w,
           (area.y0 - top) / h, (area.x1 - left) / w, (area.y1 - top) / h, rgb(255, 255, 255), box,
           0, kPicture);
    }
  }
};

GlRenderer::GlRenderer(const TextSystem& text, GlContext current)
    : impl_(std::make_unique<Impl>(text, current)) {}
GlRenderer::~GlRenderer() = default;

void GlRenderer::draw(GlContext current, const DisplayList& list, float scale,
                      int framebuffer_width, int framebuffer_height, Color clear) {
  Impl& d = *impl_;
  glViewport(0, 0, framebuffer_width, framebuffer_height);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear.r / 255.f, clear.g / 255.f, clear.b / 255.f, clear.a / 255.f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!d.ok || framebuffer_width <= 0 || framebuffer_height <= 0 || !(scale > 0)) return;

  if (d.changes_fence) {
    glWaitSync(d.changes_fence, 0, GL_TIMEOUT_IGNORED);
    glDeleteSync(d.changes_fence);
    d.changes_fence = nullptr;
  }
  ++d.frame;
  if (const uint64_t g = d.text.rendering_generation(); g != d.rendering_generation) {
    // Glyphs are rasterised another way now: none of the old ones is drawn again.
    d.rendering_generation = g;
    for (Atlas* a : {&d.atlas, &d.colour_atlas}) {
      if (a->texture) a->reset(a->size);
    }
    d.textures_changed = true;
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC1_COLOR, GL_ONE_MINUS_SRC1_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(d.program);
  const Impl::PerContext& objects = d.objects_for(current);
  glBindVertexArray(objects.vertex_array);
  d.vertex_buffer = objects.vertex_buffer;
  glVertexAttrib2f(6, float(framebuffer_width), float(framebuffer_height));

  d.fb_height = framebuffer_height;
  d.batch_clip = {};
  d.batch_picture = 0;
  for (const DrawCommand& cmd : list.commands()) d.draw(cmd, scale, framebuffer_width);
  d.flush();

  d.drop_unused_pictures();
  glBindVertexArray(0);
  glDisable(GL_SCISSOR_TEST);
  if (d.textures_changed) {
    d.changes_fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    d.textures_changed = false;
  }
  check_gl("drawing a frame");
}

void GlRenderer::release_shader_compiler(GlContext current) {
  Impl& d = *impl_;
  // The driver keeps the compiler's working set per context (with Mesa, the GLSL
  // built-in library, a few megabytes) until it is told no more compiling is coming.
  if (!d.compiled_in || current != d.compiled_in) return;
  d.compiled_in = nullptr;
  if (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility"))
    glReleaseShaderCompiler();
}

void GlRenderer::forget_context(GlContext current) {
  auto& contexts = impl_->contexts;
  if (auto it = contexts.find(current); it != contexts.end()) {
    glDeleteVertexArrays(1, &it->second.vertex_array);
    glDeleteBuffers(1, &it->second.vertex_buffer);
    contexts.erase(it);
  }
}

}  // namespace trellis
