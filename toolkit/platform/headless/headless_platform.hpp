#pragma once
// The headless platform: windows that are never shown on screen (tests). Each has its
// WindowCore (tree, layout, focus, events, handlers) and no window-system window; a
// window is set up at once when shown, at its requested size, with display factor 1,
// and nothing is presented.

#include <memory>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/app/platform.hpp"

namespace trellis {

std::unique_ptr<Platform> make_headless_platform(App::Impl& app);

}  // namespace trellis
