#pragma once
// The program's icon on a platform window (_NET_WM_ICON, every size at once).

#include <vector>

#include "toolkit/paint/image.hpp"

struct GLFWwindow;

namespace trellis {

// The icon's sizes as the window property holds them (each size's width, height and
// pixels, one ARGB value to a long), packed once for every window that shows it.
struct PackedIcon {
  std::vector<long> data;  // empty: no icon
};

// Packs the images as glfwSetWindowIcon does; images of no size, or whose pixels do not
// match their size, are left out.
PackedIcon pack_icon(const std::vector<Image>& sizes);

// Gives the window this icon; none takes the icon away, so the window manager shows
// its own. Loop thread.
void set_window_icon(GLFWwindow* window, const PackedIcon& icon);

}  // namespace trellis
