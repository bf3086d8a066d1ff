// The floors of the start-up benchmark: a bare GLFW window with an OpenGL 3.3 core
// context that only clears, or (--shaded) that also draws one blended triangle with a
// one-texture shader: the least any program drawing with shaders does, releasing the
// shader compiler and trimming the heap after its first frame as the toolkit does.
// It draws when the window system asks and otherwise waits in glfwWaitEvents; it
// writes "first frame: Floor" to standard error once its first frame is on screen and
// ends when its window is closed.
//
//   bench_floor_window [--shaded] [width height]

// epoxy/gl.h comes before any other header that may pull in GL/gl.h.
#include <epoxy/gl.h>

#include <GLFW/glfw3.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool g_first = true;
GLuint g_program = 0;

void set_up_shading() {
  const char* vs =
      "#version 330 core\n"
      "layout(location = 0) in vec2 p;\n"
      "out vec2 uv;\n"
      "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0, 1); }\n";
  const char* fs =
      "#version 330 core\n"
      "in vec2 uv;\n"
      "uniform sampler2D atlas;\n"
      "out vec4 color;\n"
      "void main() { color = vec4(0.2, 0.4, 0.9, 1.0 - texture(atlas, uv).r); }\n";
  const GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
  glShaderSource(v, 1, &vs, nullptr);
  glShaderSource(f, 1, &fs, nullptr);
  glCompileShader(v);
  glCompileShader(f);
  g_program = glCreateProgram();
  glAttachShader(g_program, v);
  glAttachShader(g_program, f);
  glLinkProgram(g_program);

  GLuint vao = 0, vbo = 0, tex = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  const float tri[] = {-0.8f, -0.8f, 0.8f, -0.8f, 0.0f, 0.8f};
  glBufferData(GL_ARRAY_BUFFER, sizeof tri, tri, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  // A glyph-atlas-sized texture, as a text-drawing program has.
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  std::vector<unsigned char> zeros(1024 * 1024);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1024, 1024, 0, GL_RED, GL_UNSIGNED_BYTE, zeros.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void draw(GLFWwindow* w) {
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(w, &fw, &fh);
  glViewport(0, 0, fw, fh);
  glClearColor(0.12f, 0.12f, 0.13f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (g_program) {
    glUseProgram(g_program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glfwSwapBuffers(w);
  if (g_first) {
    g_first = false;
    std::fputs("first frame: Floor\n", stderr);
    if (g_program) {
      // What a careful program does once its shaders are built: the driver may drop
      // its compiler's memory, and the heap freed meanwhile goes back to the system.
      glReleaseShaderCompiler();
      malloc_trim(0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool shaded = false;
  std::vector<int> size;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--shaded")) shaded = true;
    else size.push_back(std::atoi(argv[i]));
  }
  const int width = size.size() == 2 ? size[0] : 400;
  const int height = size.size() == 2 ? size[1] : 600;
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
  if (shaded) set_up_shading();
  glfwSetWindowRefreshCallback(w, draw);
  glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { draw(win); });
  draw(w);
  while (!glfwWindowShouldClose(w)) glfwWaitEvents();
  glfwDestroyWindow(w);
  glfwTerminate();
  return 0;
}
