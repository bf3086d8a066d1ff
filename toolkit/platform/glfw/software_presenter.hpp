#pragma once
// Frames on screen without GL: the raster back end draws each frame on the CPU into
// the window's image, and the X server takes it from shared memory (MIT-SHM), or over
// the connection where it cannot share memory with this process. Only what changed
// since the window's last frame is drawn again and sent. Drawing thread.

#include <memory>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/app/platform.hpp"

namespace trellis {

std::unique_ptr<Presenter> make_software_presenter();

}  // namespace trellis
