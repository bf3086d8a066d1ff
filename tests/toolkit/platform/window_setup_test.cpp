// A new window's properties that the platform writes itself rather than through GLFW
// (which asks the server for things it knows): each must be what GLFW would have
// written, since window managers read them. Each case sets one window through GLFW
// and another through the platform, and compares what the server holds. Needs an X
// display (Xvfb is started when DISPLAY is unset).

// GoogleTest first: Xlib defines None as a macro.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/support.hpp"
#include "toolkit/platform/glfw/glfw_x11.hpp"
#include "toolkit/platform/glfw/window_geometry.hpp"
#include "toolkit/platform/glfw/window_icon.hpp"
#include "toolkit/theme/scale.hpp"

namespace trellis {
namespace {

// GLFW with two hidden windows without a GL context, as the software presenter's are.
class TwoWindows {
 public:
  TwoWindows() {
    testsupport::ensure_display();
    ok_ = glfwInit() == GLFW_TRUE;
    if (!ok_) return;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    by_glfw = glfwCreateWindow(200, 150, "by GLFW", nullptr, nullptr);
    by_platform = glfwCreateWindow(200, 150, "by the platform", nullptr, nullptr);
  }
  ~TwoWindows() {
    if (ok_) glfwTerminate();
  }
  bool ok() const { return ok_ && by_glfw && by_platform; }

  struct Property {
    Atom type = None;
    int format = 0;
    std::vector<long> values;  // format 32 comes as longs
    bool operator==(const Property&) const = default;
  };
  // The property as the server holds it; nullopt when the window has none.
  static std::optional<Property> read(GLFWwindow* g, Atom name) {
    Display* display = glfwGetX11Display();
    Property p;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, glfwGetX11Window(g), name, 0, 1 << 20, False, AnyPropertyType,
                           &p.type, &p.format, &count, &after, &data) != Success ||
        p.type == None) {
      if (data) XFree(data);
      return std::nullopt;
    }
    if (p.format == 32) {
      const long* v = reinterpret_cast<const long*>(data);
      p.values.assign(v, v + count);
    }
    XFree(data);
    return p;
  }
  static std::pair<int, int> position(GLFWwindow* g) {
    Display* display = glfwGetX11Display();
    XSync(display, False);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, glfwGetX11Window(g), DefaultRootWindow(display), 0, 0, &x, &y,
                          &child);
    return {x, y};
  }

  GLFWwindow* by_glfw = nullptr;
  GLFWwindow* by_platform = nullptr;

 private:
  bool ok_ = false;
};

// An image whose every channel differs from pixel to pixel, with alpha above and below
// the sign bit of a 32-bit value.
Image patterned(int w, int h, int seed) {
  Image image(w, h);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 37 + seed * 11);
  return image;
}

TEST(WindowSetupTest, TheIconPropertyIsWhatGlfwWrites) {
  Image short_pixels = patterned(4, 4, 3);
  short_pixels.pixels.resize(10);
  struct Case {
    const char* name;
    std::vector<Image> sizes;
  } cases[] = {
      {"the program's kind of set", {patterned(16, 16, 1), patterned(32, 32, 2)}},
      {"one size, not square", {patterned(3, 5, 4)}},
      {"unusable images among usable ones",
       {Image(), patterned(2, 2, 5), short_pixels, patterned(1, 7, 6)}},
      {"none: the icon goes", {}},
      {"only unusable images: the icon goes", {Image(), short_pixels}},
  };
  TwoWindows x;
  ASSERT_TRUE(x.ok());
  Display* display = glfwGetX11Display();
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each starts from an icon, so that taking it away is seen.
    const Image before = patterned(8, 8, 9);
    const GLFWimage before_glfw{8, 8, const_cast<unsigned char*>(before.pixels.data())};
    glfwSetWindowIcon(x.by_glfw, 1, &before_glfw);
    set_window_icon(x.by_platform, pack_icon({before}));
    ASSERT_TRUE(TwoWindows::read(x.by_platform, icon));
    ASSERT_EQ(TwoWindows::read(x.by_glfw, icon), TwoWindows::read(x.by_platform, icon));

    std::vector<GLFWimage> usable;
    for (const Image& i : c.sizes) {
      if (i.width > 0 && i.height > 0 && i.pixels.size() == size_t(i.width) * i.height * 4)
        usable.push_back({i.width, i.height, const_cast<unsigned char*>(i.pixels.data())});
    }
    glfwSetWindowIcon(x.by_glfw, int(usable.size()), usable.empty() ? nullptr : usable.data());
    set_window_icon(x.by_platform, pack_icon(c.sizes));
    const auto expected = TwoWindows::read(x.by_glfw, icon);
    EXPECT_EQ(expected.has_value(), !usable.empty());
    EXPECT_EQ(TwoWindows::read(x.by_platform, icon), expected);
  }
}

TEST(WindowSetupTest, ANewWindowsSizeLimitsAndPlaceAreWhatGlfwSets) {
  struct Case {
    const char* name;
    PixelSize least;
    std::optional<std::pair<int, int>> at;
  } cases[] = {
      {"centred", {320, 240}, std::pair{417, 233}},
      {"left where it was made", {1, 1}, std::nullopt},
      {"at the screen's corner", {200, 150}, std::pair{0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoWindows x;  // windows just made, as the platform's are when it places them
    ASSERT_TRUE(x.ok());
    glfwSetWindowSizeLimits(x.by_glfw, c.least.width, c.least.height, kMaxWindowPixels,
                            kMaxWindowPixels);
    if (c.at) glfwSetWindowPos(x.by_glfw, c.at->first, c.at->second);
    place_new_window(x.by_platform, c.least, c.at);
    const auto expected = TwoWindows::read(x.by_glfw, XA_WM_NORMAL_HINTS);
    ASSERT_TRUE(expected);
    EXPECT_EQ(TwoWindows::read(x.by_platform, XA_WM_NORMAL_HINTS), expected);
    EXPECT_EQ(TwoWindows::position(x.by_platform), TwoWindows::position(x.by_glfw));
  }
}

}  // namespace
}  // namespace trellis
