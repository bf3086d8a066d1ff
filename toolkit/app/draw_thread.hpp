#pragma once
// The App's drawing thread. It owns every GL context while the loop runs (the
// windows' contexts form one share group, so one glyph atlas serves all), draws a
// window only when it is dirty or an animation frame is due, and re-applies the
// look. It sleeps on a semaphore otherwise, so an idle program uses no CPU. In
// headless mode it has no GL and only applies the look.

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "toolkit/app/app_impl.hpp"

namespace trellis {

class GlRenderer;

class DrawThread {
 public:
  explicit DrawThread(App::Impl& app);
  // Stops and joins the thread; GL must have been stopped.
  ~DrawThread();
  DrawThread(const DrawThread&) = delete;
  DrawThread& operator=(const DrawThread&) = delete;

  // Loop thread, before GLFW goes down: releases every context and the renderer.
  // Blocks until done.
  void stop_gl();
  // Loop thread: draw this window from now on (its GLFW window exists). The first
  // window of a share group brings the renderer up with its context.
  void attach(std::shared_ptr<AppWindow> window);
  // Loop thread: stop drawing the window and release its context; then sets
  // window->detached and wakes the loop. Returns at once.
  void detach(std::shared_ptr<AppWindow> window);
  // Blocks until everything handed over so far has been handled.
  void wait_idle();

 private:
  void run();
  void post(std::function<void()> command);
  void apply_look();
  void draw_dirty_windows();
  void make_current(GLFWwindow* w);
  void release_gl();

  App::Impl& app_;
  std::mutex mutex_;
  std::vector<std::function<void()>> commands_;  // guarded by mutex_
  std::vector<std::function<void()>> barriers_;  // guarded by mutex_: wait_idle()
  bool stop_ = false;                            // guarded by mutex_

  // Drawing thread only.
  struct Attached {
    std::shared_ptr<AppWindow> window;
    bool swap_interval_set = false;
  };
  std::vector<Attached> attached_;
  GLFWwindow* current_ = nullptr;
  std::unique_ptr<GlRenderer> renderer_;
  bool trim_after_frame_ = false;  // a renderer was made: return freed heap after its first frame
  uint64_t looks_applied_ = 0;

  std::thread thread_;
};

}  // namespace trellis
