#include "toolkit/platform/glfw/window_icon.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace trellis {

void set_window_icon(GLFWwindow* window, const std::vector<Image>& sizes) {
  std::vector<GLFWimage> images;
  for (const Image& image : sizes) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 4)
      continue;
    // GLFW copies the pixels into the window's property and never writes them.
    images.push_back({image.width, image.height, const_cast<unsigned char*>(image.pixels.data())});
  }
  glfwSetWindowIcon(window, int(images.size()), images.empty() ? nullptr : images.data());
}

}  // namespace trellis
