// The one place that knows every platform: picks the App's by its mode.

#include "toolkit/app/platform.hpp"
#include "toolkit/platform/glfw/glfw_platform.hpp"
#include "toolkit/platform/headless/headless_platform.hpp"

namespace trellis {

std::unique_ptr<Platform> make_platform(App::Mode mode, App::Impl& app) {
  switch (mode) {
    case App::Mode::Headless:
      return make_headless_platform(app);
    case App::Mode::Desktop:
      break;
  }
  return make_glfw_platform(app);
}

}  // namespace trellis
