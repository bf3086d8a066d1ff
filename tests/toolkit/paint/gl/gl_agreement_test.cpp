// The OpenGL back end draws what the raster back end draws (within anti-aliasing),
// read back from a hidden window's context under an X server (Xvfb when DISPLAY is
// unset; Mesa's software renderer provides OpenGL 3.3 core).

#define GLFW_INCLUDE_NONE
// epoxy/gl.h comes before any other header that may pull in GL/gl.h.
#include <epoxy/gl.h>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/png_writer.hpp"
#include "support/support.hpp"
#include "toolkit/io/utf8.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/layout/card.hpp"
#include "toolkit/paint/gl_backend.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/platform/glfw/leak_checks.hpp"
#include "toolkit/text/icons.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/widget/selector.hpp"

namespace {

using namespace trellis;

constexpr Color kClear = rgb(30, 31, 34);
// The colour emoji font scripts/install-deps installs; the colour glyph tests skip
// without it.
constexpr const char* kColourEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr Size kSceneSize{230, 150};

std::shared_ptr<const Image> gradient_picture() {
  auto img = std::make_shared<Image>(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = &img->pixels[(size_t(y) * 8 + x) * 4];
      p[0] = uint8_t(x * 36), p[1] = uint8_t(y * 36), p[2] = uint8_t(((x + y) % 2) * 200),
      p[3] = 255;
    }
  return img;
}

// A few of every kind of command, at whole and fractional positions.
DisplayList sample_scene(const std::shared_ptr<const Image>& picture) {
  DisplayList l(kSceneSize);
  l.fill_rect({0, 0, kSceneSize.w, kSceneSize.h}, rgb(40, 42, 48));
  l.fill_rect({10, 10, 40, 24}, rgb(40, 110, 230));
  l.fill_rect({60, 10, 50, 24}, rgb(230, 120, 40), 6);
  l.stroke_rect({120, 10, 40, 24}, rgb(240, 240, 240), 1.5f, 4);
  l.stroke_rect({170, 10, 40, 24}, rgb(90, 200, 120), 2);
  l.fill_rect({20, 22, 120, 18}, rgba(255, 255, 255, 90), 3);
  l.fill_rect({150.3f, 40.7f, 20.4f, 10.2f}, rgb(200, 60, 160));
  l.push_clip({10, 44, 70, 12});
  l.text({10, 42}, "Clipped text runs on", 14, rgb(250, 250, 250));
  l.pop_clip();
  l.text({10, 60}, "Hello, W\xC3\xB6rld \xE2\x80\x94 office \xE2\x98\x85", 14, rgb(240, 240, 242));
  l.text({10, 82}, "Heading 18", 18, rgb(120, 180, 255));
  int i = 0;
  for (const char* name : {"settings", "mediaReplay", "computer", "help", "arrowBack", "home"})
    l.icon({10.f + 24 * i++, 110, 20, 20}, *icon_codepoint(name), rgb(240, 240, 242));
  l.image({170, 62, 48, 48}, picture);
  l.image({190, 115, 24, 24}, picture);
  return l;
}

class GlAgreementTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    testsupport::ensure_display();
    ASSERT_TRUE(glfwInit()) << "GLFW could not start";
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  }
  // GLFW goes down before the program ends, so the GL driver's threads have ended
  // with it; the libraries stay mapped so that the driver's allocations keep their
  // names for the leak checker's suppressions.
  static void TearDownTestSuite() {
    keep_libraries_mapped_for_leak_checks();
    glfwTerminate();
  }

  // A hidden window whose context shares objects with `share`.
  static GLFWwindow* make_context(GLFWwindow* share) {
    GLFWwindow* w = glfwCreateWindow(32, 32, "gl test", nullptr, share);
    if (w) glfwMakeContextCurrent(w);
    return w;
  }

  // Draws into an offscreen framebuffer of the current context and reads it back.
  static Image draw_gl(GlRenderer& r, const DisplayList& list, float scale, int w, int h) {
    GLuint fbo = 0, rb = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    r.draw(glfwGetCurrentContext(), list, scale, w, h, kClear);
    Image out(w, h);
    std::vector<uint8_t> rows(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    for (int y = 0; y < h; ++y)  // GL rows run bottom to top
      std::copy_n(&rows[size_t(h - 1 - y) * w * 4], size_t(w) * 4, &out.pixels[size_t(y) * w * 4]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(1, &rb);
    glDeleteFramebuffers(1, &fbo);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return out;
  }

  static Image draw_raster(const DisplayList& list, float scale, int w, int h) {
    Image out(w, h, kClear);
    render_raster(list, scale, TextSystem::shared(), out);
    return out;
  }
};

int pixel_diff(const Image& a, const Image& b, int x, int y) {
  const Color p = a.at(x, y), q = b.at(x, y);
  return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
}

// A pixel next to one of a different colour in the reference: an edge, where the two
// back ends may round coverage differently.
bool near_edge(const Image& img, int x, int y) {
  const Color c = img.at(x, y);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = std::clamp(x + dx, 0, img.width - 1),
                ny = std::clamp(y + dy, 0, img.height - 1);
      if (!(img.at(nx, ny) == c)) return true;
    }
  return false;
}

struct Agreement {
  double mean = 0;      // mean absolute difference per channel
  int off_edge = 0;     // pixels away from edges that differ by more than a trace
  double edge_big = 0;  // share of all pixels that differ a lot (edges only)
};

Agreement compare(const Image& gl, const Image& raster) {
  Agreement a;
  long long sum = 0;
  int big = 0;
  for (int y = 0; y < gl.height; ++y)
    for (int x = 0; x < gl.width; ++x) {
      const int d = pixel_diff(gl, raster, x, y);
      sum += d;
      if (d > 8 && !near_edge(raster, x, y)) ++a.off_edge;
      if (d > 64) ++big;
    }
  const double n = double(gl.width) * gl.height;
  a.mean = double(sum) / n;
  a.edge_big = big / n;
  return a;
}

void save(const std::string& name, const Image& img) {
  const std::string path = rendertest::picture_dir() + "/" + name + ".png";
  rendertest::write_png(path, img);
  std::printf("picture: %s\n", path.c_str());
}

// The sample-sized `scene` at `scale`, drawn by `r` and by the raster back end: they
// agree but for coverage rounding at edges. Both pictures are saved, named after
// `name` and the scale, when they do not (or when VISTREL_SAVE_PICTURES is set).
// Returns the GL picture.
Image expect_scene_agrees(GlRenderer& r, const DisplayList& scene, float scale,
                          const std::string& name) {
  const int w = int(std::lround(kSceneSize.w * scale)), h = int(std::lround(kSceneSize.h * scale));
  Image gl = GlAgreementTest::draw_gl(r, scene, scale, w, h);
  const Image raster = GlAgreementTest::draw_raster(scene, scale, w, h);
  const Agreement a = compare(gl, raster);
  std::printf("%s at scale %.1f: mean difference %.3f, edge pixels far off %.4f%%\n", name.c_str(),
              scale, a.mean, 100 * a.edge_big);
  EXPECT_LT(a.mean, 1.0);
  EXPECT_EQ(a.off_edge, 0);
  EXPECT_LT(a.edge_big, 0.002);
  if (::testing::Test::HasFailure() || std::getenv("VISTREL_SAVE_PICTURES")) {
    const std::string tag = scale == 1.f ? "1.0" : "1.8";
    save("gl-" + name + "-" + tag, gl);
    save("raster-" + name + "-" + tag, raster);
  }
  return gl;
}

// One frame of `list` at scale 1, drawn by a renderer of its own in the current
// context and by the raster back end: they agree (both pictures are saved, named
// after `tag`, when they do not).
void expect_one_frame_agrees(const DisplayList& list, const std::string& tag) {
  GlRenderer renderer(TextSystem::shared(), glfwGetCurrentContext());
  const int w = int(list.bounds().w), h = int(list.bounds().h);
  const Image gl = GlAgreementTest::draw_gl(renderer, list, 1, w, h);
  const Image raster = GlAgreementTest::draw_raster(list, 1, w, h);
  const Agreement a = compare(gl, raster);
  EXPECT_LT(a.mean, 0.5);
  EXPECT_EQ(a.off_edge, 0);
  if (::testing::Test::HasFailure()) {
    save("gl-" + tag, gl);
    save("raster-" + tag, raster);
  }
}

TEST_F(GlAgreementTest, OpenGlMatchesRasterAtScaleOneAndFractional) {
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  auto picture = gradient_picture();
  {
    GlRenderer renderer(TextSystem::shared(), glfwGetCurrentContext());
    const DisplayList scene = sample_scene(picture);
    for (float scale : {1.f, 1.8f}) {
      SCOPED_TRACE("scale " + std::to_string(scale));
      const Image gl = expect_scene_agrees(renderer, scene, scale, "scene");
      // Something was drawn at all: the scene differs from a plain clear.
      EXPECT_GT(compare(gl, Image(gl.width, gl.height, kClear)).mean, 10.0);
      // As the drawing thread does after the first frame: the next scale draws with
      // the driver's compiler released.
      renderer.release_shader_compiler(glfwGetCurrentContext());
    }
  }
  glfwDestroyWindow(root);
}

// More glyph area than the first atlas holds: the atlas grows in the middle of the
// frame, and what was queued before still draws from the glyphs it referred to.
TEST_F(GlAgreementTest, AFrameOverflowingTheAtlasStillMatches) {
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  const Size size{3000, 1400};
  DisplayList list(size);
  const auto& text = TextSystem::shared();
  long long area = 0;
  for (int line = 0; line < 12; ++line) {
    const float px = 100.f + 8 * line;  // every line a new pixel size: new glyphs
    const std::string letters = line % 2 ? "ABCDEFGHIJKLM" : "nopqrstuvwxyz";
    list.text({4.f + 1500 * (line / 6), 4 + 230.f * (line % 6)}, letters, px, rgb(250, 250, 250));
    for (const auto& g : text.layout_line(letters, px)) {
      const auto bm = text.glyph(g.font, g.glyph_id, int(px));
      area += (bm->width + 1LL) * (bm->height + 1LL);
    }
  }
  ASSERT_GT(area, 1024LL * 1024) << "the frame must not fit the first atlas";
  expect_one_frame_agrees(list, "atlas-overflow");
  glfwDestroyWindow(root);
}

// Colour glyphs (emoji) come from the colour atlas in their own colours, at the
// text's opacity, as the raster back end draws them, at scale 1 and 1.8; beside
// plain glyphs in the same run and batch.
TEST_F(GlAgreementTest, ColourGlyphsMatch) {
  if (!std::filesystem::exists(kColourEmojiFont)) GTEST_SKIP() << "no colour emoji font";
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  DisplayList scene(kSceneSize);
  scene.fill_rect({0, 0, kSceneSize.w, kSceneSize.h}, rgb(40, 42, 48));
  scene.text({8, 6}, "Hi \U0001F600 \U0001F469\u200D\U0001F4BB \U0001F1E9\U0001F1EA 1\uFE0F\u20E3",
             14, rgb(240, 240, 242));
  scene.text({8, 30}, "a\U0001F600b", 20, rgb(40, 110, 230));
  scene.text({8, 62}, "\U0001F600\U0001F680", 40, rgba(255, 255, 255, 102));  // faded
  scene.text({120, 62}, "\U0001F600", 40, rgb(0, 0, 0));
  {
    GlRenderer renderer(TextSystem::shared(), glfwGetCurrentContext());
    for (float scale : {1.f, 1.8f}) {
      SCOPED_TRACE("scale " + std::to_string(scale));
      const Image gl = expect_scene_agrees(renderer, scene, scale, "emoji");
      int coloured = 0;  // the scene's plain parts are grey, white or blue
      for (int y = 0; y < gl.height; ++y)
        for (int x = 0; x < gl.width; ++x) {
          const Color c = gl.at(x, y);
          coloured += c.r > c.b + 80 && c.g > c.b + 40;  // yellow, red, orange
        }
      EXPECT_GT(coloured, int(400 * scale * scale));
    }
  }
  glfwDestroyWindow(root);
}

// Subpixel text (the desktop asking for RGB or BGR stripes) blends each channel by
// its own coverage in both back ends, on dark and light and over a picture's colours,
// beside grey shapes in the same batch.
TEST_F(GlAgreementTest, SubpixelTextMatches) {
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  auto& text = TextSystem::shared();
  const GlyphRendering before = text.rendering();
  DisplayList scene(kSceneSize);
  scene.fill_rect({0, 0, kSceneSize.w / 2, kSceneSize.h}, rgb(30, 31, 34));
  scene.fill_rect({kSceneSize.w / 2, 0, kSceneSize.w / 2, kSceneSize.h}, rgb(244, 244, 246));
  scene.text({8, 6}, "Wave 192.168.178.20", 14, rgb(240, 240, 242));
  scene.text({kSceneSize.w / 2 + 8, 6}, "Wave 192.168.178.20", 14, rgb(28, 28, 31));
  scene.text({8, 40}, "illicit", 24, rgba(40, 110, 230, 200));
  scene.fill_rect({8, 80, 40, 10}, rgb(200, 60, 60), 3);
  for (auto order : {GlyphRendering::Subpixel::Rgb, GlyphRendering::Subpixel::Bgr}) {
    GlyphRendering r;
    r.subpixel = order;
    text.set_rendering(r);
    // A renderer of its own for each: the atlas holds the glyphs it was given.
    GlRenderer renderer(text, glfwGetCurrentContext());
    for (float scale : {1.f, 1.8f}) {
      SCOPED_TRACE("scale " + std::to_string(scale));
      expect_scene_agrees(renderer, scene, scale,
                          order == GlyphRendering::Subpixel::Rgb ? "subpixel-rgb" : "subpixel-bgr");
    }
  }
  text.set_rendering(before);
  glfwDestroyWindow(root);
}

// More colour glyphs than the colour atlas holds at its largest: it grows, then is
// started afresh in the middle of the frame, and what was queued before still draws
// from the glyphs it referred to.
TEST_F(GlAgreementTest, AFrameOverflowingTheColourAtlasStillMatches) {
  if (!std::filesystem::exists(kColourEmojiFont)) GTEST_SKIP() << "no colour emoji font";
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  const Size size{3000, 1620};
  DisplayList list(size);
  const auto& text = TextSystem::shared();
  long long area = 0;
  for (int i = 0; i < 84; ++i) {  // the faces and the first vehicles: every one a new glyph
    const float px = 190;
    std::string face;
    append_utf8(face, i < 80 ? 0x1F600 + char32_t(i) : 0x1F680 + char32_t(i - 80));
    list.text({4.f + 248 * (i % 12), 4.f + 230 * (i / 12)}, face, px, rgb(250, 250, 250));
    const auto g = text.layout_line(face, px).at(0);
    const auto bm = text.glyph(g.font, g.glyph_id, int(px));
    ASSERT_TRUE(bm->colour());
    area += (bm->width + 1LL) * (bm->height + 1LL);
  }
  ASSERT_GT(area, 2048LL * 2048) << "the frame must not fit the largest colour atlas";
  expect_one_frame_agrees(list, "colour-atlas-overflow");
  glfwDestroyWindow(root);
}

// Picture textures are cached by address: a new picture at the address of one that
// is gone must not show the old texture.
TEST_F(GlAgreementTest, ANewPictureAtAReusedAddressIsUploadedAgain) {
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  {
    GlRenderer renderer(TextSystem::shared(), glfwGetCurrentContext());
    alignas(Image) unsigned char storage[sizeof(Image)];
    for (const Color c : {rgb(255, 0, 0), rgb(0, 0, 255), rgb(0, 255, 0)}) {
      std::shared_ptr<const Image> picture(new (storage) Image(4, 4, c),
                                           [](const Image* p) { p->~Image(); });
      DisplayList list({16, 16});
      list.image({0, 0, 16, 16}, picture);
      const Image gl = draw_gl(renderer, list, 1, 16, 16);
      EXPECT_EQ(gl.at(8, 8), c);
    }
  }
  glfwDestroyWindow(root);
}

// A picture longer than the largest texture the driver takes still draws, from a
// reduced copy, like the raster back end's drawing of the whole picture.
TEST_F(GlAgreementTest, APictureBeyondTheTextureLimitStillDraws) {
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  ASSERT_GT(limit, 0);
  auto wide = std::make_shared<Image>(limit + 16, 4);
  for (int y = 0; y < wide->height; ++y)
    for (int x = 0; x < wide->width; ++x) {
      uint8_t* p = &wide->pixels[(size_t(y) * wide->width + x) * 4];
      p[0] = uint8_t(x * 255 / (wide->width - 1)), p[1] = 100, p[2] = 30, p[3] = 255;
    }
  {
    GlRenderer renderer(TextSystem::shared(), glfwGetCurrentContext());
    DisplayList list({64, 8});
    list.image({0, 0, 64, 8}, wide);
    const Image gl = draw_gl(renderer, list, 1, 64, 8);
    const Image raster = draw_raster(list, 1, 64, 8);
    for (int x = 0; x < 64; x += 7) {
      SCOPED_TRACE("x " + std::to_string(x));
      const Color g = gl.at(x, 4), r = raster.at(x, 4);
      EXPECT_NEAR(g.r, r.r, 12);
      EXPECT_NEAR(g.g, 100, 3);
      EXPECT_NEAR(g.b, 30, 3);
    }
  }
  glfwDestroyWindow(root);
}

// Windows draw through contexts that share the root's objects: glyphs put into the
// atlas from one context show in the others, and each context gets its own vertex
// array, also when a new context takes the place of a destroyed one.
TEST_F(GlAgreementTest, OneRendererServesSharedContexts) {
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  auto picture = gradient_picture();
  {
    GlRenderer renderer(TextSystem::shared(), glfwGetCurrentContext());
    const DisplayList scene = sample_scene(picture);
    const int w = int(kSceneSize.w), h = int(kSceneSize.h);
    const Image reference = draw_raster(scene, 1, w, h);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      GLFWwindow* a = make_context(root);
      ASSERT_NE(a, nullptr);
      const Image first = draw_gl(renderer, scene, 1, w, h);
      GLFWwindow* b = make_context(root);
      ASSERT_NE(b, nullptr);
      const Image second = draw_gl(renderer, scene, 1, w, h);
      EXPECT_LT(compare(first, reference).mean, 1.0);
      EXPECT_EQ(compare(first, second).mean, 0.0);
      for (GLFWwindow* win : {a, b}) {
        glfwMakeContextCurrent(win);
        if (round != 1) renderer.forget_context(win);  // round 1: forgotten by mistake
        glfwDestroyWindow(win);
      }
      glfwMakeContextCurrent(root);
    }
  }
  glfwDestroyWindow(root);
}

}  // namespace

namespace {

// A widget tree of the kinds windows are made of, laid out and painted as a window
// paints it, in both variants: both back ends give the same picture.
TEST_F(GlAgreementTest, RenderedWidgetTreeMatches) {
  GLFWwindow* root = make_context(nullptr);
  ASSERT_NE(root, nullptr) << "no OpenGL 3.3 core context";
  {
    GlRenderer renderer(TextSystem::shared(), glfwGetCurrentContext());
    for (Variant variant : {Variant::Dark, Variant::Light}) {
      const Theme theme = resolve_theme(builtin_theme(), variant, rgb(33, 150, 243));
      VBox tree;
      auto& row = tree.add(std::make_unique<HBox>());
      row.add(std::make_unique<Label>("Version 1.0"));
      row.add(std::make_unique<Button>("", "settings"));
      row.add(std::make_unique<Button>("Connections", "computer"));
      auto& entry = tree.add(std::make_unique<Entry>());
      entry.set_text("192.168.1.20 é");
      auto& card = tree.add(std::make_unique<Card>("Appearance"));
      card.add(std::make_unique<Selector>(std::vector<std::string>{"dark", "light"}));
      tree.add(std::make_unique<Button>("Apply")).set_importance(Button::Importance::High);

      const Size size{320, 260};
      LayoutContext ctx{TextSystem::shared(), theme};
      tree.arrange({0, 0, size.w, size.h}, ctx);
      DisplayList list(size);
      list.fill_rect({0, 0, size.w, size.h}, theme.colors.background);
      tree.paint(list, theme);

      for (float scale : {1.f, 1.8f}) {
        SCOPED_TRACE(std::string(variant == Variant::Dark ? "dark" : "light") + " at " +
                     std::to_string(scale));
        const int w = int(std::lround(size.w * scale)), h = int(std::lround(size.h * scale));
        const Image gl = draw_gl(renderer, list, scale, w, h);
        const Image raster = draw_raster(list, scale, w, h);
        const Agreement a = compare(gl, raster);
        EXPECT_LT(a.mean, 1.0);
        EXPECT_EQ(a.off_edge, 0);
        EXPECT_LT(a.edge_big, 0.002);
        EXPECT_GT(compare(gl, Image(w, h, theme.colors.background)).mean, 1.0) << "nothing drawn";
        if (HasFailure() || std::getenv("VISTREL_SAVE_PICTURES")) {
          const std::string tag = std::string(variant == Variant::Dark ? "dark-" : "light-") +
                                  (scale == 1.f ? "1.0" : "1.8");
          save("gl-tree-" + tag, gl);
          save("raster-tree-" + tag, raster);
        }
      }
    }
  }
  glfwDestroyWindow(root);
}

}  // namespace
