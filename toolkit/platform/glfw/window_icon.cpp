#include "toolkit/platform/glfw/window_icon.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>

#include "toolkit/platform/glfw/glfw_x11.hpp"

namespace trellis {

PackedIcon pack_icon(const std::vector<Image>& sizes) {
  PackedIcon out;
  for (const Image& image : sizes) {
    const size_t count = size_t(image.width) * size_t(image.height);
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != count * 4) continue;
    out.data.reserve(out.data.size() + 2 + count);
    out.data.push_back(image.width);
    out.data.push_back(image.height);
    const unsigned char* p = image.pixels.data();
    for (size_t i = 0; i < count; ++i, p += 4) {
      // Format 32 goes to Xlib as longs, the value in the low 32 bits, on 64-bit
      // machines too.
      out.data.push_back(long((unsigned long)(p[0]) << 16 | (unsigned long)(p[1]) << 8 |
                              (unsigned long)(p[2]) | (unsigned long)(p[3]) << 24));
    }
  }
  return out;
}

void set_window_icon(GLFWwindow* window, const PackedIcon& icon) {
  Display* display = glfwGetX11Display();
  const ::Window w = glfwGetX11Window(window);
  // GLFW interned it when it started: Xlib answers from its cache.
  const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
  if (icon.data.empty()) {
    XDeleteProperty(display, w, property);
  } else {
    XChangeProperty(display, w, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data.data()),
                    int(icon.data.size()));
  }
  XFlush(display);
}

}  // namespace trellis
