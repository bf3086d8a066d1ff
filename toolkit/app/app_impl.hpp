#pragma once
// Inside the App: the state it shares with its windows, its loop and its drawing
// thread. Not part of the toolkit's public interface.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/app/app.hpp"
#include "toolkit/app/platform.hpp"
#include "toolkit/app/wake_signal.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/theme/scale.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis {

class AppWindow;
class DrawThread;
class Platform;

// A monitor as the loop's thread last saw it, in pixels of the virtual screen.
struct MonitorInfo {
  int x = 0, y = 0, width = 0, height = 0;  // current video mode at its position
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;  // without panels
  MonitorDensity density;
};

// A window's size in whole pixels.
struct PixelSize {
  int width = 0, height = 0;
  bool operator==(const PixelSize&) const = default;
  uint64_t pack() const { return uint64_t(uint32_t(width)) << 32 | uint32_t(height); }
  static PixelSize unpack(uint64_t v) { return {int(uint32_t(v >> 32)), int(uint32_t(v))}; }
};

// Shared by the App, its windows (which may outlive it) and its threads.
struct App::Impl : std::enable_shared_from_this<App::Impl> {
  Impl(std::string app_id, Mode app_mode);

  const std::string id;
  const Mode mode;

  // Everything below the mutex is guarded by it. Lock order: never call into a
  // WindowCore or a LookSource while holding it.
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<AppWindow>> windows;  // open, or closed and not yet removed
  std::deque<std::function<void()>> loop_tasks;
  bool loop_running = false;  // run() has started its loop and not yet ended it
  std::thread::id loop_thread;
  std::shared_ptr<LookSource> look;
  std::function<void(Window&)> frame_listener;
  std::vector<MonitorInfo> monitors;               // the primary first
  std::shared_ptr<const std::vector<Image>> icon;  // the program's icon, none when null

  // The window system (made before any thread and kept until the App's state goes).
  std::unique_ptr<Platform> platform;

  // One clipboard for the headless mode and for whenever the desktop's cannot be
  // reached (before and after the loop).
  const std::shared_ptr<MemoryClipboard> memory_clipboard = std::make_shared<MemoryClipboard>();

  // Wakes the drawing thread; never blocks. Shared so windows can keep it.
  const std::shared_ptr<WakeSignal> draw_wake = std::make_shared<WakeSignal>();
  std::atomic<uint64_t> look_requests{0};
  std::unique_ptr<DrawThread> draw;

  // Queues a task for the loop's thread and wakes the loop. Returns false (and
  // drops the task) when no loop is running to take it.
  bool post_to_loop(std::function<void()> task);
  // The same, but also refused once `window` is being removed (a caller that would
  // wait for the answer must not wait on a loop that is busy removing its window).
  bool post_to_loop_unless_removing(const AppWindow* window, std::function<void()> task);
  // Wakes the loop so it looks at its windows again.
  void wake_loop();
  void wake_loop_locked();  // mutex held
  bool on_loop_thread() const;

  // The look as the source gives it now (built-in, dark, default blue without one).
  std::shared_ptr<LookSource> look_source() const;
  Theme current_theme() const;
  static Theme theme_from(LookSource* source);
  static float user_scale_from(LookSource* source);

  // The monitor whose area holds the point (pixels), else the primary; nullopt when
  // no monitor is known (headless).
  std::optional<MonitorInfo> monitor_at(int x, int y) const;
  // Marks the loop as running on the calling thread, or as ended.
  void set_loop_running(bool running);

  std::vector<std::shared_ptr<AppWindow>> window_snapshot() const;
};

// The window the App hands out: the WindowCore plus what the loop and the drawing
// thread need to put it on screen.
class AppWindow final : public Window, public std::enable_shared_from_this<AppWindow> {
 public:
  AppWindow(std::shared_ptr<App::Impl> app, std::string title, const Theme& theme);
  ~AppWindow() override;

  const std::string& title() const override { return title_; }
  void set_content(std::unique_ptr<Widget> content) override;
  void center_on_screen() override;
  void resize(Size units) override;
  void show() override;
  void close() override;
  bool closed() const override { return closed_.load(); }
  float scale_factor() const override { return scale_.load(); }
  WindowCore& core() override { return core_; }

  // What placement asks for, in units.
  struct Placement {
    bool center = false;
    Size size{400, 300};
  };
  Placement placement() const;
  bool show_requested() const;

  void set_scale(float s) { scale_.store(s); }

  // Whether the window has been set up on a monitor (desktop: its platform window
  // exists) and so has a scale factor of its own.
  bool is_set_up() const { return set_up_.load(); }
  void mark_set_up() { set_up_.store(true); }

  // The platform's own state of the window: set and cleared on the loop's thread; the
  // drawing thread reads it between being handed the window and letting it go.
  std::unique_ptr<PlatformWindow> native;
  bool removing = false;  // guarded by the App mutex: clipboard waits give up

  // The size in units the window is to keep: what was asked for, or what the user
  // made it by hand. A new scale factor turns it into pixels anew.
  void keep_size(Size units);

  // --- shared with the drawing thread ---
  // The window's size in pixels as the window system last said, both sides read and
  // written together.
  PixelSize pixel_size() const { return PixelSize::unpack(pixel_size_.load()); }
  void set_pixel_size(PixelSize px) { pixel_size_.store(px.pack()); }
  std::atomic<int> pos_x{0}, pos_y{0};  // top-left in screen pixels
  std::atomic<bool> detached{false};    // the drawing thread has let go of it

  App::Impl& app() { return *app_; }

 private:
  const std::shared_ptr<App::Impl> app_;
  const std::string title_;
  mutable std::mutex mutex_;
  Placement placement_;
  bool show_requested_ = false;
  std::atomic<bool> set_up_{false};
  std::atomic<bool> closed_{false};
  std::atomic<float> scale_{1.0f};
  std::atomic<uint64_t> pixel_size_{0};
  WindowCore core_;
};

// Takes a closed window off the App's list, on the loop's thread: marks it as being
// removed, lets `serve_loop_tasks` answer what its worker may be waiting for, releases
// its content on its worker and waits until the worker is idle.
void release_removed_window(App::Impl& app, const std::shared_ptr<AppWindow>& window,
                            const std::function<void()>& serve_loop_tasks);

}  // namespace trellis
