/*
 * Runs an App's windows with no window system behind them. Showing a window gives it a scale and a
 * size at once, and run_loop sleeps on a condition variable until one is closed, takes it out and
 * returns after the last. The loop and its wakers meet at the App's mutex.
 */
#include "toolkit/platform/headless/headless_platform.hpp"

#include <algorithm>
#include <condition_variable>

#include "toolkit/theme/scale.hpp"

namespace trellis {
namespace {

// Nothing is on screen, so nothing is presented.
class NoPresenter final : public Presenter {
 public:
  void attach(AppWindow&) override {}
  void detach(AppWindow&) override {}
  void present(AppWindow&, const DisplayList&, float, int, int, Color) override {}
  void end_round(bool) override {}
  void release_all() override {}
};

class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(App::Impl& app) : app_(app) {}

  void open_early() override {}
  void close_unused() override {}

  // Waits until a pass has removed a closed window and none remains, then returns 0.
  int run_loop() override {
    app_.set_loop_running(true);
    auto any_closed = [this] {
      return std::any_of(app_.windows.begin(), app_.windows.end(),
                         [](const auto& w) { return w->closed(); });
    };
    for (;;) {
      bool removed = false;
      for (const auto& w : app_.window_snapshot()) {
        if (!w->closed()) continue;
        release_removed_window(app_, w, [] {});
        removed = true;
      }
      std::unique_lock lock(app_.mutex);
      // A loop started with no windows does not return, since nothing was removed yet: it waits
      // for one to be opened and closed. The flag is cleared under the lock that saw the list
      // empty.
      if (removed && app_.windows.empty()) {
        app_.loop_running = false;
        return 0;
      }
      // The condition is tested before sleeping, so a window closed after the snapshot was taken
      // starts another pass at once.
      wake_.wait(lock, any_closed);
    }
  }

  void wake_loop_locked() override { wake_.notify_all(); }

  void show(AppWindow& w) override {
    if (w.is_set_up()) return;
    const auto source = app_.look_source();
    w.set_scale(window_scale_factor(App::Impl::user_scale_from(source.get()), 1.0f));
    const Size want = w.placement().size;
    apply_size(w, want);
    w.mark_set_up();
    // A resize from another thread meanwhile found the window not yet set up.
    if (const Size now = w.placement().size; !(now == want)) apply_size(w, now);
  }

  void apply_size(AppWindow& w, Size units) override {
    // The content's minimum wins on each side by itself: 100 by 50 asked with a minimum of 120 by
    // 40 gives 120 by 50.
    const Size min = w.core().min_size();
    w.core().set_size({std::max(units.w, min.w), std::max(units.h, min.h)});
  }

  void center(AppWindow&) override {}
  void set_cursor(AppWindow&, PointerShape) override {}
  float display_factor(const AppWindow&) override { return 1; }
  void icon_changed() override {}
  std::shared_ptr<Clipboard> clipboard_for(AppWindow&) override { return app_.memory_clipboard; }
  std::unique_ptr<Presenter> make_presenter() override { return std::make_unique<NoPresenter>(); }

 private:
  App::Impl& app_;
  std::condition_variable wake_;  // with the App's mutex
};

}  // namespace

std::unique_ptr<Platform> make_headless_platform(App::Impl& app) {
  return std::make_unique<HeadlessPlatform>(app);
}

}  // namespace trellis
