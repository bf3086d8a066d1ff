// The floor of the start-up benchmark: a bare GLFW window with an OpenGL 3.3 core
// context that only clears. It draws when the window system asks and otherwise waits
// in glfwWaitEvents; it writes "first frame: Floor" to standard error once its first
// frame is on screen and ends when its window is closed.
//
//   bench_floor_window [width height]

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool g_first = true;

void draw(GLFWwindow* w) {
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(w, &fw, &fh);
  glViewport(0, 0, fw, fh);
  glClearColor(0.12f, 0.12f, 0.13f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glfwSwapBuffers(w);
  if (g_first) {
    g_first = false;
    std::fputs("first frame: Floor\n", stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 2 ? std::atoi(argv[1]) : 400;
  const int height = argc > 2 ? std::atoi(argv[2]) : 600;
  if (!glfwInit()) return 1;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* w = glfwCreateWindow(width, height, "Floor", nullptr, nullptr);
  if (!w) {
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(w);
  glfwSwapInterval(0);
  glfwSetWindowRefreshCallback(w, draw);
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { draw(win); });
  draw(w);
  while (!glfwWindowShouldClose(w)) glfwWaitEvents();
  glfwDestroyWindow(w);
  glfwTerminate();
  return 0;
}
