#include "toolkit/platform/glfw/gl_presenter.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <malloc.h>

#include <algorithm>
#include <vector>

#include "toolkit/paint/gl_backend.hpp"
#include "toolkit/platform/glfw/glfw_platform.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace {

class GlPresenter final : public Presenter {
 public:
  GlPresenter() = default;

  void attach(AppWindow& window) override {
    GLFWwindow* g = glfw_window_of(window);
    if (!renderer_) {
      // The first window of a share group: the renderer's shared objects are made
      // with its context.
      make_current(g);
      renderer_ = std::make_unique<GlRenderer>(TextSystem::shared(), g);
      compiled_in_ = g;
    }
    attached_.push_back({g});
  }

  void detach(AppWindow& window) override {
    GLFWwindow* g = glfw_window_of(window);
    const auto n = std::erase_if(attached_, [g](const Attached& a) { return a.glfw == g; });
    if (n > 0 && renderer_) {
      // Its vertex array goes with its context, which the loop destroys next. The
      // last context of the group takes the shared objects with it: a window made
      // after that starts a new group and a new renderer.
      make_current(g);
      renderer_->forget_context(g);
      if (attached_.empty()) renderer_.reset();
    }
    if (compiled_in_ == g) compiled_in_ = nullptr;
    // The loop may only destroy a context that is current nowhere else.
    if (current_ == g) make_current(nullptr);
  }

  void present(AppWindow& window, const DisplayList& list, float scale, int width, int height,
               Color clear) override {
    GLFWwindow* g = glfw_window_of(window);
    make_current(g);
    auto it = std::find_if(attached_.begin(), attached_.end(),
                           [g](const Attached& a) { return a.glfw == g; });
    if (it != attached_.end() && !it->swap_interval_set) {
      // Never wait for a vertical blank: a frame is drawn only when something
      // changed, and swapping must not hold this thread up.
      glfwSwapInterval(0);
      it->swap_interval_set = true;
    }
    renderer_->draw(g, list, scale, width, height, clear);
    glfwSwapBuffers(g);
  }

  void end_round(bool presented) override {
    if (presented && renderer_ && compiled_in_) {
      // Once the first frame is out the renderer compiles nothing more: the driver's
      // compiler goes (this frees something only with the context that compiled it
      // current). Building the shader and drawing the first frame (where a software GL
      // compiles its code) leave megabytes of freed heap inside the arenas, the
      // released compiler's among them; they go back to the system before the program
      // sits idle.
      make_current(compiled_in_);
      renderer_->release_shader_compiler(compiled_in_);
      compiled_in_ = nullptr;
#if defined(__GLIBC__)
      malloc_trim(0);
#endif
    }
  }

  void release_all() override {
    // The renderer's shared objects go while a context of their group is current: the
    // last window's, after every other window has let go of its own objects.
    for (const Attached& a : attached_) {
      if (!renderer_) break;
      make_current(a.glfw);
      renderer_->forget_context(a.glfw);
    }
    renderer_.reset();
    make_current(nullptr);
    attached_.clear();
    compiled_in_ = nullptr;
  }

 private:
  struct Attached {
    GLFWwindow* glfw = nullptr;
    bool swap_interval_set = false;
  };

  void make_current(GLFWwindow* g) {
    if (current_ == g) return;
    glfwMakeContextCurrent(g);
    current_ = g;
  }

  std::vector<Attached> attached_;
  GLFWwindow* current_ = nullptr;
  GLFWwindow* compiled_in_ = nullptr;  // until the shader compiler has been released
  std::unique_ptr<GlRenderer> renderer_;
};

}  // namespace

std::unique_ptr<Presenter> make_gl_presenter() {
  return std::make_unique<GlPresenter>();
}

}  // namespace trellis
