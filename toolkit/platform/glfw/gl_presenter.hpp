#pragma once
// Frames on screen through OpenGL: a GL 3.3 core context per window, all of one share
// group, so one renderer (and one glyph atlas) serves every window. Drawing thread.

#include <memory>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/app/platform.hpp"

namespace trellis {

std::unique_ptr<Presenter> make_gl_presenter();

}  // namespace trellis
