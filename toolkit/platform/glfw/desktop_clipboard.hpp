#pragma once
// The desktop clipboard for one window of the desktop platform.

#include <memory>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/input/clipboard.hpp"

namespace trellis {

std::shared_ptr<Clipboard> make_desktop_clipboard(std::weak_ptr<App::Impl> app, AppWindow* window);

}  // namespace trellis
