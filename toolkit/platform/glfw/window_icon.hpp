#pragma once
// The program's icon on a platform window (_NET_WM_ICON, every size at once).

#include <vector>

#include "toolkit/paint/image.hpp"

struct GLFWwindow;

namespace trellis {

// Gives the window these images as its icon; none (or only empty images) takes the
// icon away, so the window manager shows its own. Loop thread.
void set_window_icon(GLFWwindow* window, const std::vector<Image>& sizes);

}  // namespace trellis
