#pragma once
// Frames on screen without GL: the raster back end draws each frame on the CPU into
// the window's image, and the X server takes it from shared memory (MIT-SHM), or over
// the connection where it cannot share memory with this process. Only what changed
// since the window's last frame is drawn again and sent. Drawing thread.

#include <memory>
#include <optional>
#include <string>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/app/platform.hpp"

struct GLFWwindow;

namespace trellis {
struct WindowVisual;
}

namespace trellis {

std::unique_ptr<Presenter> make_software_presenter();

// Why the software presenter cannot draw the window's colours, or nullopt when it can:
// it draws true-colour visuals of any channel masks and depth, and colour-mapped
// (PseudoColor) ones through a colour cube; other classes (grey scales, fixed or
// directly mapped colour maps) are refused. Loop thread.
std::optional<std::string> software_visual_problem(const WindowVisual* visual);

}  // namespace trellis
