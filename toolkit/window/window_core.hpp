#pragma once
// The platform-independent half of a window: its widget tree, focus, hover, overlays,
// dirty flag, event queue and the worker thread that handles its events one at a time
// and runs the program's handlers. A platform window (GLFW) or a test drives it; a
// headless window is just a WindowCore with nobody drawing it on screen.
//
// Locking: widget state is guarded by the window's mutex. The worker holds it while it
// hit-tests and updates widgets, then releases it before it runs handlers, so a widget
// method called from a handler takes the lock itself. The drawing thread holds it only
// while it lays out and records a frame.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "toolkit/input/clipboard.hpp"
#include "toolkit/input/cursor.hpp"
#include "toolkit/input/events.hpp"
#include "toolkit/paint/display_list.hpp"
#include "toolkit/text/text_measure.hpp"
#include "toolkit/theme/theme.hpp"

namespace trellis {

class Widget;

class WindowCore {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the worker. `text` must outlive the window. The window starts active, at
  // 400 by 300 units, with the built-in dark theme.
  explicit WindowCore(const TextMeasure& text);
  // Stops and joins the worker (pending events are dropped). When called from a
  // handler on the window's own worker, the worker finishes that handler and then
  // stops by itself.
  ~WindowCore();
  WindowCore(const WindowCore&) = delete;
  WindowCore& operator=(const WindowCore&) = delete;

  // The content fills the window inside a margin of one spacing unit. Any thread.
  void set_content(std::unique_ptr<Widget> root);
  Widget* content() const;

  // The look to lay out and paint with; marks the window for layout and redraw.
  void set_theme(const Theme& theme);
  Theme theme() const;

  // The window's size in units (its pixel size divided by its scale factor).
  void set_size(Size units);
  Size size() const;
  // The content's minimum size plus the margin, in units.
  Size min_size() const;

  // Queues an input event; the worker handles it in order. Any thread.
  void post(Event event);
  // Queues a task to run on the worker, in order with the events. Any thread.
  void post_task(std::function<void()> task);
  // Blocks until every event and task queued so far has been handled (tests).
  void wait_idle();

  // Drawing: true when something changed since the last frame (clears the flag), or
  // when an animation frame is due. A true answer starts a frame: its time becomes the
  // one the next animation deadline is counted from, so a frame that is then not
  // painted (a window of no size) is skipped rather than asked for again at once.
  bool take_dirty();
  void mark_dirty();
  // When an animation (caret blink, tap) needs the next frame, if any: a fixed point
  // in time, which take_dirty() finds due once the clock has reached it. Nothing
  // while no animation runs, so an idle window costs no wake-ups.
  std::optional<Clock::time_point> next_frame_due() const;
  // Lays out if needed and records a frame of the current size. Drawing thread.
  void paint(DisplayList& out);
  // The same for a frame of `units`, which becomes the window's size (without asking
  // for another frame).
  void paint(DisplayList& out, Size units);

  // Called (from any thread) whenever the window becomes dirty, so the drawing
  // thread can wake up. Set before the window is used. It may be called with the
  // window's lock held, so it must only wake someone up, never touch the window.
  void set_dirty_listener(std::function<void()> listener);
  // A second listener with the same rules, called just after the dirty listener: the
  // accessibility tree follows the window's changes with it.
  void set_change_listener(std::function<void()> listener);

  // The window's widgets as inspect() shows them.
  struct View {
    Widget* content;  // nullptr when there is none
    Widget* focus;    // the focused widget, nullptr when none
    bool active;
    Size size;  // in units
  };
  // Runs `f` with the window's lock held, the widgets laid out for the window's
  // current size, so they can be read without racing the worker or the drawing
  // thread. Any thread; `f` must not wait for the worker.
  void inspect(const std::function<void(const View&)>& f);

  void set_clipboard(std::shared_ptr<Clipboard> clipboard);

  // Called on the worker, with the window's lock held, when the pointer's shape over
  // the window changes (the widget under it wants another). It must only pass the
  // request on, never touch the window.
  void set_pointer_shape_listener(std::function<void(PointerShape)> listener);

  // Replaces the clock that frames are stamped with and animations are timed by
  // (tests; an empty function restores the steady clock). Deadlines from
  // next_frame_due() are on this clock. Any thread.
  void set_clock(std::function<Clock::time_point()> clock);

  // Focus, for tests and the platform.
  Widget* focused() const;
  // Whether the window is active on the desktop (see ActivationEvent).
  bool active() const;
  // Whether the latest press was a key's rather than a pointer button's, which is
  // when focus rings show.
  bool keyboard_in_use() const;

 private:
  struct Impl;
  // Shared with the worker thread, so a window closed by its own handler can finish.
  std::shared_ptr<Impl> impl_;
};

}  // namespace trellis
