#include "toolkit/platform/glfw/visual_check.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include "toolkit/platform/glfw/glfw_x11.hpp"

namespace trellis {

std::string unsupported_visual(int c, int depth) {
  const char* names[] = {"StaticGray",  "GrayScale", "StaticColor",
                         "PseudoColor", "TrueColor", "DirectColor"};
  return std::string("the display's ") + (c >= 0 && c < 6 ? names[c] : "unknown") +
         " visual of depth " + std::to_string(depth) +
         " is not supported (true colour or a colour map of its own is needed)";
}

std::optional<std::string> gl_visual_problem(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const auto grey = [](const XWindowAttributes& a) {
    return a.visual && (a.visual->c_class == StaticGray || a.visual->c_class == GrayScale);
  };
  XWindowAttributes own{}, screen{};
  if (!XGetWindowAttributes(display, glfwGetX11Window(window), &own) || !own.visual)
    return std::string("the window's visual is unknown");
  if (grey(own)) return unsupported_visual(own.visual->c_class, own.depth);
  if (XGetWindowAttributes(display, DefaultRootWindow(display), &screen) && grey(screen))
    return unsupported_visual(screen.visual->c_class, screen.depth);
  return std::nullopt;
}

}  // namespace trellis
