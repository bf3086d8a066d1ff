#pragma once
// The seams between the App and a window system: a table of what the App asks of the
// platform (Platform) and of what the drawing thread asks to put a frame on screen
// (Presenter). One implementation of each is chosen when the App is made (the GLFW
// desktop, or headless windows that are never shown); nothing above this asks which
// one it has.

#include <chrono>
#include <memory>
#include <optional>

#include "toolkit/app/app.hpp"
#include "toolkit/input/cursor.hpp"
#include "toolkit/paint/color.hpp"
#include "toolkit/paint/geometry.hpp"

namespace trellis {

class AppWindow;
class Clipboard;
class DisplayList;

// What a platform keeps per window (its window-system handle and input state). The
// App only holds it for the platform; AppWindow::native is set and cleared on the
// loop's thread.
class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
};

// Puts frames on screen. Drawing thread only.
class Presenter {
 public:
  virtual ~Presenter() = default;

  // A window of width x height pixels is being made: what its first frame needs may be
  // made ready meanwhile, before it is attached.
  virtual void expect(int /*width*/, int /*height*/) {}
  // The window's platform window exists: frames for it may come from now on.
  virtual void attach(AppWindow& window) = 0;
  // No more frames for the window: releases what belongs to it, so the loop may
  // destroy its platform window once the drawing thread has let go.
  virtual void detach(AppWindow& window) = 0;
  // Puts one frame of `list` on screen: `scale` turns units into pixels, the window is
  // `width` by `height` pixels, `clear` fills what the list leaves.
  virtual void present(AppWindow& window, const DisplayList& list, float scale, int width,
                       int height, Color clear) = 0;
  // After a round over the dirty windows; `presented` when a frame went out.
  virtual void end_round(bool presented) = 0;
  // When the presenter wants a round although no window is due to be drawn (to give
  // back memory it keeps for a while), or nullopt.
  virtual std::optional<std::chrono::steady_clock::time_point> wake_at() const {
    return std::nullopt;
  }
  // The loop is shutting down: releases everything, for every window still attached.
  virtual void release_all() = 0;
};

// What the App needs of a window system. Unless a method says otherwise it may be
// called from any thread.
class Platform {
 public:
  virtual ~Platform() = default;

  // The App's constructor, before it starts any thread: connects to the window system
  // quietly where it can (run_loop() tries again and reports).
  virtual void open_early() = 0;
  // The App's destructor, when the loop never ran: lets go of the window system.
  virtual void close_unused() = 0;

  // Runs the loop on the calling thread until the last window has been removed; the
  // result of App::run().
  virtual int run_loop() = 0;
  // Wakes the loop so it looks at its windows and tasks again. Called with the App's
  // mutex held; never blocks and never takes that mutex.
  virtual void wake_loop_locked() = 0;

  // The window asked to be shown.
  virtual void show(AppWindow& window) = 0;
  // Sizes a window that is set up to `units` (never below its content's minimum).
  virtual void apply_size(AppWindow& window, Size units) = 0;
  // Centres a window that is set up on its monitor's work area.
  virtual void center(AppWindow& window) = 0;
  // The display's own factor for the window where it is now (1 without a display).
  virtual float display_factor(const AppWindow& window) = 0;
  // The App's icon changed: every window takes it.
  virtual void icon_changed() = 0;
  // Gives the window's pointer this shape (any thread; never blocks).
  virtual void set_cursor(AppWindow& window, PointerShape shape) = 0;
  // The clipboard a new window uses.
  virtual std::shared_ptr<Clipboard> clipboard_for(AppWindow& window) = 0;

  // The presenter the drawing thread puts frames on screen with.
  virtual std::unique_ptr<Presenter> make_presenter() = 0;
};

// The platform of an App in the given mode (defined with the platforms).
std::unique_ptr<Platform> make_platform(App::Mode mode, App::Impl& app);

}  // namespace trellis
