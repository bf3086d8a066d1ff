#pragma once
// What a widget sees of the window it lives in. WindowCore implements it; widgets
// reach it through Widget::host() once their tree has been set as a window's content.
// Everything here except mark_dirty() and defer() expects the window's mutex held.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "toolkit/text/text_measure.hpp"
#include "toolkit/theme/theme.hpp"

namespace trellis {

class Widget;
class Clipboard;

class WidgetHost {
 public:
  using Clock = std::chrono::steady_clock;

  virtual std::recursive_mutex& mutex() const = 0;
  // The window needs layout and a redraw. Any thread.
  virtual void mark_dirty() = 0;
  // Runs `handler` on the window's worker once the window's lock has been released:
  // after the event being handled when called during one, else as a queued task.
  virtual void defer(std::function<void()> handler) = 0;

  virtual const TextMeasure& text_measure() const = 0;
  virtual const Theme& current_theme() const = 0;
  virtual std::shared_ptr<Clipboard> clipboard() const = 0;
  // The window's clock: animations take their start from it and frames their time.
  virtual Clock::time_point now() const = 0;
  // The time of the window's latest frame: while painting, the frame being painted.
  virtual Clock::time_point frame_time() const = 0;

  virtual Widget* focused_widget() const = 0;
  // Gives the window's keyboard focus to `w` (nullptr: nobody).
  virtual void focus_widget(Widget* w) = 0;
  // Whether the window is active on the desktop.
  virtual bool window_active() const = 0;
  // Whether the focus was last moved or used from the keyboard: true after a key
  // press, false after a pointer press. Focus rings show only while it holds, as the
  // focus itself is plain to see for whoever just clicked.
  virtual bool keyboard_in_use() const = 0;
  virtual Widget* hovered_widget() const = 0;

  // A pop-up laid over the window content (a drop-down list). `owner` is told through
  // Widget::on_popup_dismissed() when the window closes it (a press outside it, Tab,
  // the window losing activation). One pop-up per owner.
  virtual void open_popup(Widget* owner, std::unique_ptr<Widget> popup) = 0;
  virtual void close_popup(Widget* owner) = 0;

  // Drops every link the window keeps to `w` (it is going away or leaving the window).
  virtual void forget(Widget* w) = 0;

 protected:
  ~WidgetHost() = default;
};

}  // namespace trellis
