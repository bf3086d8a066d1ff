#include "toolkit/app/draw_thread.hpp"

#include <algorithm>
#include <future>

#include "toolkit/app/platform.hpp"

namespace trellis {

DrawThread::DrawThread(App::Impl& app, std::unique_ptr<Presenter> presenter)
    : app_(app), presenter_(std::move(presenter)) {
  thread_ = std::thread([this] { run(); });
}

DrawThread::~DrawThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  app_.draw_wake->signal();
  thread_.join();
}

void DrawThread::post(std::function<void()> command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  app_.draw_wake->signal();
}

void DrawThread::stop_presenting() {
  std::promise<void> done;
  post([this, &done] {
    release_all();
    done.set_value();
  });
  done.get_future().wait();
}

void DrawThread::expect(int width, int height) {
  post([this, width, height] { presenter_->expect(width, height); });
}

void DrawThread::attach(std::shared_ptr<AppWindow> window) {
  post([this, window = std::move(window)] {
    presenter_->attach(*window);
    // First: a window coming up is drawn before the others in a round.
    attached_.insert(attached_.begin(), window);
    window->core().mark_dirty();
  });
}

void DrawThread::detach(std::shared_ptr<AppWindow> window) {
  post([this, window = std::move(window)] {
    if (std::erase(attached_, window) > 0) presenter_->detach(*window);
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
  app_.draw_wake->signal();
  done.get_future().wait();
}

void DrawThread::release_all() {
  presenter_->release_all();
  for (auto& w : attached_) w->detached.store(true);
  attached_.clear();
}

void DrawThread::run() {
  for (;;) {
    // Sleep until woken, or until the earliest animation frame is due.
    std::optional<WindowCore::Clock::time_point> due;
    for (const auto& w : attached_) {
      if (auto d = w->core().next_frame_due(); d && (!due || *d < *due)) due = d;
    }
    if (auto d = presenter_->wake_at(); d && (!due || *d < *due)) due = d;
    app_.draw_wake->wait(due);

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
  release_all();
}

void DrawThread::apply_look() {
  const std::shared_ptr<LookSource> source = app_.look_source();
  const Theme theme = App::Impl::theme_from(source.get());
  for (const auto& w : app_.window_snapshot()) {
    if (w->closed()) continue;
    WindowCore& core = w->core();
    core.set_theme(theme);
    if (!w->is_set_up()) continue;  // its factor is worked out when it is set up

    const float display = app_.platform->display_factor(*w);
    const float factor = window_scale_factor(App::Impl::user_scale_from(source.get()), display);
    // The window keeps its size in units (the one it was given or the user made it,
    // whatever the window system did with it meanwhile), never below what its content
    // needs.
    const Size keep = w->placement().size, min = core.min_size();
    w->set_scale(factor);
    app_.platform->apply_size(*w, {std::max(keep.w, min.w), std::max(keep.h, min.h)});
    core.mark_dirty();
  }
}

void DrawThread::draw_dirty_windows() {
  if (attached_.empty()) return;
  std::function<void(Window&)> listener;
  {
    std::lock_guard lock(app_.mutex);
    listener = app_.frame_listener;
  }
  bool presented = false;
  for (const auto& window : attached_) {
    AppWindow& w = *window;
    WindowCore& core = w.core();
    if (!core.take_dirty()) continue;
    // The frame is drawn for the size the window has now, at the factor it has now:
    // a size that changes meanwhile marks the window dirty again.
    const PixelSize px = w.pixel_size();
    if (px.width <= 0 || px.height <= 0) continue;
    const float scale = w.scale_factor();
    const Size units{px.width / scale, px.height / scale};

    DisplayList list(units);
    core.paint(list, units);
    presenter_->present(w, list, scale, px.width, px.height, core.theme().colors.background);
    presented = true;
    if (listener) listener(w);
  }
  presenter_->end_round(presented);
}

}  // namespace trellis
