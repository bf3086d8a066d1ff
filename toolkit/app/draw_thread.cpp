#include "toolkit/app/draw_thread.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <future>

#include <malloc.h>

#include "toolkit/paint/gl_backend.hpp"
#include "toolkit/platform/glfw/desktop.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {

DrawThread::DrawThread(App::Impl& app) : app_(app) {
  thread_ = std::thread([this] { run(); });
}

DrawThread::~DrawThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  app_.draw_wake->release();
  thread_.join();
}

void DrawThread::post(std::function<void()> command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  app_.draw_wake->release();
}

void DrawThread::stop_gl() {
  std::promise<void> done;
  post([this, &done] {
    release_gl();
    done.set_value();
  });
  done.get_future().wait();
}

void DrawThread::attach(std::shared_ptr<AppWindow> window) {
  post([this, window = std::move(window)] {
    if (!renderer_) {
      // The first window of a share group: the renderer's shared objects are made
      // with its context.
      make_current(window->glfw);
      renderer_ = std::make_unique<GlRenderer>(TextSystem::shared());
      trim_after_frame_ = true;
    }
    attached_.push_back({window});
    window->core().mark_dirty();
  });
}

void DrawThread::detach(std::shared_ptr<AppWindow> window) {
  post([this, window = std::move(window)] {
    const auto n = std::erase_if(attached_, [&](const Attached& a) { return a.window == window; });
    if (n > 0 && renderer_) {
      // Its vertex array goes with its context, which the loop destroys next. The
      // last context of the group takes the shared objects with it: a window made
      // after that starts a new group and a new renderer.
      make_current(window->glfw);
      if (attached_.empty()) renderer_.reset();
      else renderer_->forget_current_context();
    }
    // The loop may only destroy a context that is current nowhere else.
    if (current_ == window->glfw) make_current(nullptr);
    window->detached.store(true);
    app_.wake_loop();
  });
}

void DrawThread::wait_idle() {
  std::promise<void> done;
  // Runs at the end of the next round, after its commands, look application and
  // drawing, so everything handed over before this call has been handled.
  {
    std::lock_guard lock(mutex_);
    barriers_.push_back([&done] { done.set_value(); });
  }
  app_.draw_wake->release();
  done.get_future().wait();
}

void DrawThread::make_current(GLFWwindow* w) {
  if (current_ == w) return;
  glfwMakeContextCurrent(w);
  current_ = w;
}

void DrawThread::release_gl() {
  // The renderer's shared objects go while a context of their group is current: the
  // last window's, after every other window has let go of its own objects.
  for (size_t i = 0; renderer_ && i + 1 < attached_.size(); ++i) {
    make_current(attached_[i].window->glfw);
    renderer_->forget_current_context();
  }
  if (renderer_ && !attached_.empty()) make_current(attached_.back().window->glfw);
  renderer_.reset();
  make_current(nullptr);
  for (auto& a : attached_) a.window->detached.store(true);
  attached_.clear();
}

void DrawThread::run() {
  for (;;) {
    // Sleep until woken, or until the earliest animation frame is due.
    std::optional<WindowCore::Clock::time_point> due;
    for (const auto& a : attached_) {
      if (auto d = a.window->core().next_frame_due(); d && (!due || *d < *due)) due = d;
    }
    if (due) (void)app_.draw_wake->try_acquire_until(*due);
    else app_.draw_wake->acquire();
    while (app_.draw_wake->try_acquire()) {
    }

    std::vector<std::function<void()>> commands, barriers;
    bool stop = false;
    {
      std::lock_guard lock(mutex_);
      commands.swap(commands_);
      barriers.swap(barriers_);
      stop = stop_;
    }
    for (auto& c : commands) c();
    if (!stop) {
      const uint64_t looks = app_.look_requests.load();
      if (looks != looks_applied_) {
        looks_applied_ = looks;
        apply_look();
      }
      draw_dirty_windows();
    }
    for (auto& b : barriers) b();
    if (stop) break;
  }
  release_gl();
}

void DrawThread::apply_look() {
  const std::shared_ptr<LookSource> source = app_.look_source();
  const Theme theme = App::Impl::theme_from(source.get());
  for (const auto& w : app_.window_snapshot()) {
    if (w->closed()) continue;
    WindowCore& core = w->core();
    core.set_theme(theme);
    if (!w->is_set_up()) continue;  // its factor is worked out when it is set up

    float display = 1;
    if (app_.mode == App::Mode::Desktop) {
      const int cx = w->pos_x.load() + w->fb_width.load() / 2;
      const int cy = w->pos_y.load() + w->fb_height.load() / 2;
      if (auto m = app_.monitor_at(cx, cy)) display = display_factor(m->density);
    }
    const float factor = window_scale_factor(App::Impl::user_scale_from(source.get()), display);
    // The window keeps its size in units, never below what its content needs.
    const Size now = core.size(), min = core.min_size();
    const Size units{std::max(now.w, min.w), std::max(now.h, min.h)};
    w->set_scale(factor);
    if (app_.mode == App::Mode::Desktop) {
      app_.post_to_loop([w, units] {
        if (w->glfw) desktop_apply_size(*w, units);
      });
    } else {
      core.set_size(units);
    }
    core.mark_dirty();
  }
}

void DrawThread::draw_dirty_windows() {
  if (!renderer_) return;
  std::function<void(Window&)> listener;
  {
    std::lock_guard lock(app_.mutex);
    listener = app_.frame_listener;
  }
  bool swapped = false;
  for (auto& a : attached_) {
    AppWindow& w = *a.window;
    WindowCore& core = w.core();
    if (!core.take_dirty()) continue;
    const int fw = w.fb_width.load(), fh = w.fb_height.load();
    if (fw <= 0 || fh <= 0) continue;

    DisplayList list(core.size());
    core.paint(list);
    make_current(w.glfw);
    if (!a.swap_interval_set) {
      // Never wait for a vertical blank: a frame is drawn only when something
      // changed, and swapping must not hold this thread up.
      glfwSwapInterval(0);
      a.swap_interval_set = true;
    }
    renderer_->draw(list, w.scale_factor(), fw, fh, core.theme().colors.background);
    glfwSwapBuffers(w.glfw);
    swapped = true;
    if (listener) listener(w);
    // Once the first frame is out: the renderer compiles nothing more (this frees
    // something only with the context that compiled current).
    if (trim_after_frame_) renderer_->release_shader_compiler();
  }
  if (swapped && trim_after_frame_) {
    // Building the shader and drawing the first frame (where a software GL compiles
    // its code) leave megabytes of freed heap inside the arenas, the released shader
    // compiler's among them; they go back to the system before the program sits idle.
    trim_after_frame_ = false;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
  }
  // Swapping talks to the X server on this thread, and Xlib may read the loop's
  // pending input events (a close request, a key) into its queue while it waits for
  // a reply. The loop sleeps on the connection's socket and would not see them until
  // the next event arrives, so it is woken to look at its queue.
  if (swapped) app_.wake_loop();
}

}  // namespace trellis
