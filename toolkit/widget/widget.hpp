#pragma once
// The base of every widget. A widget measures itself (min_size), is placed by its
// parent (arrange) and records its drawing into a display list (paint). A parent owns
// its children; the parent link and the window's focus, hover and pointer links are
// plain pointers, cleared when a widget goes.
//
// Threads: a tree that is not yet a window's content belongs to whoever builds it.
// Once it is, its state is guarded by the window's mutex: the public setters of every
// widget take that lock themselves, so any thread (a handler included) may call them.
// The input methods below are called by the window's worker with the lock held.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/input/cursor.hpp"
#include "toolkit/input/events.hpp"
#include "toolkit/paint/display_list.hpp"
#include "toolkit/text/text_measure.hpp"
#include "toolkit/theme/theme.hpp"
#include "toolkit/widget/accessible.hpp"

namespace trellis {

class WidgetHost;

// What measuring and placing need: text measurement and the look's sizes.
struct LayoutContext {
  const TextMeasure& text;
  const Theme& theme;

  float spacing() const { return theme.sizes.padding; }
};

class Widget {
 public:
  using Clock = std::chrono::steady_clock;

  Widget() = default;
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // --- measure, arrange, paint -------------------------------------------------------
  // The smallest size the widget can be drawn at, in units.
  virtual Size min_size(const LayoutContext& ctx) const = 0;
  // Places the widget (and its children) at `r`, in window units. The base stores `r`.
  virtual void arrange(Rect r, const LayoutContext& ctx);
  // Records the widget's drawing. The base paints the visible children.
  virtual void paint(DisplayList& out, const Theme& theme) const;
  Rect rect() const { return rect_; }

  // --- tree --------------------------------------------------------------------------
  Widget* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }

  // An invisible widget takes no space in a layout, is not drawn and gets no input.
  void set_visible(bool visible);
  bool visible() const;
  // Visible, and so are all its ancestors.
  bool shown() const;

  // Marks the widget's window for layout and redraw. Any thread; no effect outside a
  // window.
  void refresh();

  // --- focus and input (worker thread, window locked) --------------------------------
  virtual bool accepts_focus() const { return false; }
  // The pointer's shape while it is over the widget.
  virtual PointerShape cursor() const { return PointerShape::Arrow; }
  // Whether this widget is its window's focused widget.
  bool has_focus() const;
  // Focused in a window that is active on the desktop, with the keyboard in use
  // there (a pointer press hides the ring until the next key): when a focus ring
  // shows.
  bool focus_visible() const;
  // Asks the window to give this widget the keyboard focus. Any thread.
  void grab_focus();
  // Brings the widget into view in every scrolling view around it (window locked; the
  // window does it for the widget it focuses).
  void reveal();
  // A descendant at `r` (window units, as laid out now) is to be seen: a scrolling
  // view scrolls to it; the base passes it on to the parent.
  virtual void reveal_child_rect(Rect r);

  // Each returns whether the event was handled. Keys and characters go to the focused
  // widget first and bubble up to its parents while unhandled; a pointer press goes to
  // the widget under the pointer and bubbles the same way, and the widget that handles
  // it receives the moves and the release that follow.
  virtual bool on_key(const KeyEvent&) { return false; }
  virtual bool on_char(const CharEvent&) { return false; }
  virtual bool on_pointer(const PointerEvent&) { return false; }
  virtual bool on_scroll(const ScrollEvent&) { return false; }
  virtual void on_focus_gained() {}
  virtual void on_focus_lost() {}
  // A pop-up this widget opened was closed by the window.
  virtual void on_popup_dismissed() {}

  // The deepest shown widget containing `p`, or nullptr.
  virtual Widget* hit_test(Point p);
  // Appends, depth-first in layout order, the shown widgets that take the focus.
  virtual void collect_focus_chain(std::vector<Widget*>& out);
  // When this widget (or one below it) next needs a frame for an animation: the first
  // moment after `last_frame`, the time of the window's latest frame, at which it looks
  // different; none when it is at rest. The answer is a fixed point in time that
  // depends on `last_frame` and the animation's own start, never on the current time,
  // so whoever sleeps until it finds the frame due when it wakes.
  virtual std::optional<Clock::time_point> next_frame_due(Clock::time_point last_frame) const;

  // The window this widget lives in, or nullptr.
  WidgetHost* host() const { return host_.load(std::memory_order_acquire); }
  // Connects the subtree to a window (nullptr disconnects). Used by the window.
  void attach(WidgetHost* host);

  // --- accessibility (see toolkit/widget/accessible.hpp) ------------------------------
  // What assistive technology is told about the widget: its own description, with the
  // name and the choice state the program gave put over it. Window locked.
  AccessibleInfo accessible_info() const;
  // Carries out a request of assistive technology as the user's input would. Worker
  // thread, window locked; false when the widget has no such action.
  virtual bool handle_accessible(const AccessibleRequest&) { return false; }
  // A name for assistive technology, for a widget that shows no text of its own (an
  // icon-only button, a colour swatch); empty: the widget's own. Any thread.
  void set_accessible_name(std::string name);
  // For a widget that stands for one of a set of choices: whether it is the choice
  // made; nullopt: it stands for none. Any thread.
  void set_accessible_checked(std::optional<bool> checked);
  // Makes the widget one of the set of choices `group`: a button reports itself as a
  // radio button, a member of the group with the others in it. Any thread.
  void set_accessible_group(const AccessibleGroup& group);
  // Makes the widget the label that names `control` for assistive technology: it is
  // label-for the control, and the control labelled-by it. Any thread.
  void set_accessible_label_for(const Widget& control);
  // Tells widgets apart over the whole run, even one made where another one was.
  uint64_t serial() const { return serial_; }

 protected:
  // Takes ownership of `child` and returns it.
  Widget& adopt(std::unique_ptr<Widget> child);
  template <typename W>
  W& adopt_as(std::unique_ptr<W> child) {
    W& w = *child;
    adopt(std::move(child));
    return w;
  }
  void paint_children(DisplayList& out, const Theme& theme) const;

  // The window's lock when the widget lives in a window, else an empty lock.
  std::unique_lock<std::recursive_mutex> lock() const;
  // A setter's whole work: stores `value` under the lock and asks for a redraw.
  template <typename T, typename V>
  void update(T& field, V&& value) {
    auto guard = lock();
    field = std::forward<V>(value);
    refresh();
  }
  // A getter's: a copy taken under the lock.
  template <typename T>
  T read(const T& field) const {
    auto guard = lock();
    return field;
  }
  bool hovered() const;
  // Records the focus ring around `r` (the widget's outline, corners of `radius`):
  // a line in the focus colour laid over one in the foreground colour, so it stands
  // out against whatever surrounds the widget, apart from the edge by a gap. Paints
  // nothing unless focus_visible().
  void paint_focus_ring(DisplayList& out, const Theme& theme, Rect r, float radius) const;
  // Runs a program handler on the worker once the window's lock is released; outside
  // a window, runs it at once.
  void defer(std::function<void()> handler) const;
  // The time of the frame being painted (now, outside a window).
  Clock::time_point frame_time() const;
  // The window's clock, which animations start from (the steady clock outside a
  // window).
  Clock::time_point clock_now() const;
  // Fills in the widget's own part of accessible_info(); the base describes a filler.
  virtual void describe(AccessibleInfo&) const {}

 private:
  Widget* parent_ = nullptr;
  std::vector<std::unique_ptr<Widget>> children_;
  std::atomic<WidgetHost*> host_{nullptr};
  Rect rect_;
  bool visible_ = true;
  friend class AccessibleGroup;  // numbered as widgets are
  static uint64_t new_serial();
  const uint64_t serial_ = new_serial();
  std::string accessible_name_;
  std::optional<bool> accessible_checked_;
  uint64_t accessible_group_ = 0;
  std::vector<uint64_t> accessible_label_for_;
};

}  // namespace trellis
