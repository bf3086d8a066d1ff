#pragma once
// The App's drawing thread. It draws a window only when it is dirty or an animation
// frame is due, hands the frame to the platform's presenter, and re-applies the look.
// It sleeps on the App's wake signal otherwise, so an idle program uses no CPU.

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "toolkit/app/app_impl.hpp"

namespace trellis {

class Presenter;

class DrawThread {
 public:
  DrawThread(App::Impl& app, std::unique_ptr<Presenter> presenter);
  // Stops and joins the thread; the presenter's windows must have been released.
  ~DrawThread();
  DrawThread(const DrawThread&) = delete;
  DrawThread& operator=(const DrawThread&) = delete;

  // Loop thread, before the window system goes down: the presenter releases every
  // window. Blocks until done.
  void stop_presenting();
  // Loop thread: a window of width x height pixels is being made; the presenter may
  // make ready for it while the loop makes the platform window.
  void expect(int width, int height);
  // Loop thread: draw this window from now on (its platform window exists).
  void attach(std::shared_ptr<AppWindow> window);
  // Loop thread: stop drawing the window and let the presenter release it; then sets
  // window->detached and wakes the loop. Returns at once.
  void detach(std::shared_ptr<AppWindow> window);
  // Blocks until everything handed over so far has been handled.
  void wait_idle();

 private:
  void run();
  void post(std::function<void()> command);
  void apply_look();
  void draw_dirty_windows();
  void release_all();

  App::Impl& app_;
  std::mutex mutex_;
  std::vector<std::function<void()>> commands_;  // guarded by mutex_
  std::vector<std::function<void()>> barriers_;  // guarded by mutex_: wait_idle()
  bool stop_ = false;                            // guarded by mutex_

  // Drawing thread only.
  const std::unique_ptr<Presenter> presenter_;
  std::vector<std::shared_ptr<AppWindow>> attached_;
  uint64_t looks_applied_ = 0;

  std::thread thread_;
};

}  // namespace trellis
