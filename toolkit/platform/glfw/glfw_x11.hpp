#pragma once
// GLFW's X11 handles of the display and of a window. Declared here as GLFW's native
// header declares them, which would also pull in the headers of X extensions the
// toolkit does not use.

#include <X11/Xlib.h>

struct GLFWwindow;

extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}
