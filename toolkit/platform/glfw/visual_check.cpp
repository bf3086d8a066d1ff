/*
 * Takes one snapshot of a window's X attributes, tests it and the default screen for grey visuals,
 * and words the refusal as text.
 */
#include "toolkit/platform/glfw/visual_check.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>

#include "toolkit/platform/glfw/glfw_x11.hpp"

namespace trellis {

std::string unsupported_visual(int c, int depth) {
  // Indexed by Xlib's class constants, StaticGray 0 to DirectColor 5, so the order must stay: 4
  // gives TrueColor.
  const char* names[] = {"StaticGray",  "GrayScale", "StaticColor",
                         "PseudoColor", "TrueColor", "DirectColor"};
  return std::string("the display's ") + (c >= 0 && c < 6 ? names[c] : "unknown") +
         " visual of depth " + std::to_string(depth) +
         " is not supported (true colour or a colour map of its own is needed)";
}

std::shared_ptr<const WindowVisual> read_window_visual(GLFWwindow* window) {
  auto out = std::make_shared<WindowVisual>();
  // Xlib returns zero on failure; the null passed on makes the checks report an unknown visual.
  if (!XGetWindowAttributes(glfwGetX11Display(), glfwGetX11Window(window), &out->attributes) ||
      !out->attributes.visual)
    return nullptr;
  return out;
}

std::optional<std::string> gl_visual_problem(const WindowVisual* visual) {
  if (!visual) return std::string("the window's visual is unknown");
  const auto grey = [](const Visual* v) {
    return v && (v->c_class == StaticGray || v->c_class == GrayScale);
  };
  const XWindowAttributes& own = visual->attributes;
  if (grey(own.visual)) return unsupported_visual(own.visual->c_class, own.depth);
  // The root window's visual and depth are the screen's defaults.
  Display* display = glfwGetX11Display();
  const int screen = DefaultScreen(display);
  // A TrueColor window passes the test above, yet over a StaticGray default of depth 8 it is
  // refused here, with the screen's class and depth in the message.
  if (const Visual* root = DefaultVisual(display, screen); grey(root))
    return unsupported_visual(root->c_class, DefaultDepth(display, screen));
  return std::nullopt;
}

}  // namespace trellis
