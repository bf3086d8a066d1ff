/*
 * Runs a window: events and tasks from any thread enter one queue, and a single worker takes them
 * out in order. For an event the worker locks the window, brings the layout up to date and passes
 * the event through the widget tree; handlers deferred meanwhile run after the lock is released.
 * Painting happens on the caller's thread under the same mutex, so it never sees a tree halfway
 * through an event. Changes set the dirty flag, which take_dirty() consumes along with animation
 * deadlines that have passed. The worker shares ownership of the state, which therefore outlives
 * the window object if a handler destroys it.
 */
#include "toolkit/window/window_core.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include "toolkit/core/error_report.hpp"
#include "toolkit/layout/scroll_view.hpp"
#include "toolkit/widget/widget.hpp"
#include "toolkit/widget/widget_host.hpp"

namespace trellis {

namespace {

// The look a window has before anyone sets one: built-in dark theme, blue accents.
Theme default_theme() {
  return resolve_theme(builtin_theme(), Variant::Dark, rgb(0x21, 0x6e, 0xd9));
}

// Holds either an event or a task: run() looks at the task only when there is no event.
struct QueueItem {
  std::optional<Event> event;
  std::function<void()> task;
};

}  // namespace

struct WindowCore::Impl final : WidgetHost {
  explicit Impl(const TextMeasure& measure) : text(measure), theme(default_theme()) {}
  ~Impl() {
    // Disconnecting the widgets first means their destructors find no host and do not call back
    // into an object that is being destroyed.
    std::lock_guard guard(mu);
    for (auto& p : popups) p.widget->attach(nullptr);
    if (root) root->attach(nullptr);
  }

  // --- WidgetHost --------------------------------------------------------------------
  std::recursive_mutex& mutex() const override { return mu; }
  void mark_dirty() override {
    needs_layout.store(true);
    dirty.store(true);
    // The listeners are copied under their own mutex and called outside it, so a listener may
    // replace itself. They can run with the window's mutex held, as set_size() and others call
    // this under it.
    std::function<void()> listener, changed;
    {
      std::lock_guard guard(listener_mu);
      listener = dirty_listener;
      changed = change_listener;
    }
    if (listener) listener();
    if (changed) changed();
  }
  void defer(std::function<void()> handler) override {
    // The thread test comes first because dispatching is a plain bool that the worker alone
    // writes; other threads must not read it.
    if (std::this_thread::get_id() == worker_id && dispatching) {
      deferred.push_back(std::move(handler));
    } else {
      post({std::nullopt, std::move(handler)});
    }
  }
  const TextMeasure& text_measure() const override { return text; }
  const Theme& current_theme() const override { return theme; }
  std::shared_ptr<Clipboard> clipboard() const override { return clip; }
  Clock::time_point now() const override { return clock ? clock() : Clock::now(); }
  Clock::time_point frame_time() const override { return frame; }
  Widget* focused_widget() const override { return focus; }
  void focus_widget(Widget* w) override {
    if (w == focus) return;
    Widget* old = focus;
    // The new focus is stored before the callbacks, so has_focus() already gives the new answer
    // inside them. In an inactive window neither callback runs; the widget focused by then is told
    // when activation returns.
    focus = w;
    if (w) w->reveal();
    if (active) {
      if (old) old->on_focus_lost();
      if (w) w->on_focus_gained();
    }
    mark_dirty();
  }
  bool window_active() const override { return active; }
  bool keyboard_in_use() const override { return keyboard; }
  // Focus rings follow the kind of the latest input: they show from the first key
  // press and hide at a pointer press.
  void set_keyboard_in_use(bool in_use) {
    if (keyboard == in_use) return;
    keyboard = in_use;
    mark_dirty();
  }
  Widget* hovered_widget() const override { return hover; }
  void open_popup(Widget* owner, std::unique_ptr<Widget> popup) override {
    // An owner has one pop-up at a time, so an earlier one makes way. It is closed without
    // on_popup_dismissed(), which is sent by dismiss_popups() only.
    close_popup(owner);
    popup->attach(this);
    popups.push_back({owner, std::move(popup)});
    mark_dirty();
  }
  void close_popup(Widget* owner) override {
    for (auto it = popups.begin(); it != popups.end(); ++it) {
      if (it->owner != owner) continue;
      // The pop-up may be handling the event that closes it: it is destroyed once
      // the event is done.
      auto w = std::move(it->widget);
      // The entry goes before the detaching, because attach(nullptr) leads through forget() back
      // into close_popup() for each widget of the pop-up, and that may change the list again.
      popups.erase(it);
      w->attach(nullptr);
      graveyard.push_back(std::move(w));
      mark_dirty();
      return;
    }
  }
  void forget(Widget* w) override {
    if (focus == w) focus = nullptr;
    if (hover == w) hover = nullptr;
    if (grab == w) grab = nullptr;
    // A pop-up goes with its owner, so that no entry keeps a pointer to a widget that has left.
    close_popup(w);
  }

  // The earliest deadline of the content's and the pop-ups' animations (window locked).
  std::optional<Clock::time_point> frame_due() const {
    std::optional<Clock::time_point> due;
    auto consider = [&](const Widget& w) {
      // Widget::next_frame_due() skips hidden children but does not test the widget it is called
      // on, so that is done here.
      if (!w.visible()) return;
      if (auto d = w.next_frame_due(frame); d && (!due || *d < *due)) due = d;
    };
    if (root) consider(*root);
    for (const auto& p : popups) consider(*p.widget);
    return due;
  }

  // --- the queue and the worker ------------------------------------------------------
  void post(QueueItem item) {
    {
      std::lock_guard guard(qmu);
      // Items arriving after the stop are dropped and not counted, as nobody would run them.
      if (stopping) return;
      queue.push_back(std::move(item));
      ++posted;
    }
    qcv.notify_one();
  }

  static void run(std::shared_ptr<Impl> self) {
    // The shared pointer held by this function keeps the state alive until the loop ends, even
    // when the window object has gone.
    Impl& w = *self;
    for (;;) {
      QueueItem item;
      {
        std::unique_lock lk(w.qmu);
        w.qcv.wait(lk, [&] { return w.stopping || !w.queue.empty(); });
        // Stopping wins over a filled queue: items still waiting are not run.
        if (w.stopping) break;
        item = std::move(w.queue.front());
        w.queue.pop_front();
      }
      if (item.event) {
        w.handle(*item.event);
      } else {
        run_handler(item.task);
      }
      {
        std::lock_guard guard(w.qmu);
        // Counted only after the item and the handlers it deferred have run, so wait_idle() covers
        // those handlers too.
        ++w.done;
      }
      w.idle_cv.notify_all();
    }
  }

  static void run_handler(const std::function<void()>& f) {
    // An exception that left the thread function would end the program, so a failing handler is
    // reported and the worker goes on.
    try {
      f();
    } catch (const std::exception& e) {
      report_error("Handler failed", std::optional<std::string>(e.what()));
    } catch (...) {
      report_error("Handler failed", std::nullopt);
    }
  }

  void handle(const Event& event) {
    std::vector<std::function<void()>> handlers;
    {
      std::lock_guard guard(mu);
      dispatching = true;
      // Layout comes before dispatch, so that hit tests use rectangles that match the latest
      // changes.
      ensure_layout();
      std::visit([this](const auto& e) { dispatch(e); }, event);
      update_cursor();
      dispatching = false;
      // Taking the handlers out under the lock, with dispatching already false, means that a
      // handler which defers more work posts it to the queue instead of growing the list being
      // run.
      handlers.swap(deferred);
      graveyard.clear();
    }
    // Program handlers run without the window's lock.
    for (const auto& h : handlers) run_handler(h);
  }

  // --- dispatch (window locked) ------------------------------------------------------
  LayoutContext context() const { return {text, theme}; }

  void ensure_layout() {
    // The flag is cleared before arranging, so a change made while arranging sets it again and is
    // laid out next time.
    if (!needs_layout.exchange(false)) return;
    const LayoutContext ctx = context();
    const float pad = ctx.spacing();
    // The content scrolls where the window is smaller than it needs (a screen too
    // small for it); the margin is kept inside the scrolled area.
    if (root) {
      root->set_inset(pad);
      root->arrange(Rect{0, 0, size.w, size.h}, ctx);
    }
    // Pop-ups follow the content because their place is derived from their owner's rectangle,
    // which has to be current.
    for (auto& p : popups) p.widget->arrange(popup_rect(*p.owner, *p.widget, ctx), ctx);
  }

  // Below the owner, at least as wide as it; above it when there is no room below.
  Rect popup_rect(const Widget& owner, const Widget& popup, const LayoutContext& ctx) const {
    const Rect o = owner.rect();
    const Size m = popup.min_size(ctx);
    Rect r{o.x, o.bottom(), std::max(o.w, m.w), m.h};
    // In a window 300 high, an owner from 250 to 280 with a pop-up 100 high would reach 380, so
    // the pop-up moves up to 150. With no room above either, it stays below.
    if (r.bottom() > size.h && o.y - m.h >= 0) r.y = o.y - m.h;
    // Shifts a pop-up that would cross the right edge back inside: at x 320 and 120 wide in a
    // window of 400 it moves to 280. One wider than the window starts at 0.
    r.x = std::max(0.f, std::min(r.x, size.w - r.w));
    return r;
  }

  Widget* hit_test(Point p) {
    // Pop-ups are painted in opening order, so the search runs backwards to meet the topmost
    // first, and the content comes last.
    for (auto it = popups.rbegin(); it != popups.rend(); ++it) {
      if (Widget* h = it->widget->hit_test(p)) return h;
    }
    return root ? root->hit_test(p) : nullptr;
  }

  bool in_popup(Point p) const {
    // Tests the whole rectangle instead of using hit_test(), so a spot in a pop-up that no widget
    // claims still counts as inside it.
    return std::any_of(popups.begin(), popups.end(),
                       [&](const Popup& pp) { return pp.widget->rect().contains(p); });
  }

  void dismiss_popups() {
    while (!popups.empty()) {
      // The owner is copied out because close_popup() erases the entry. It is told afterwards,
      // when its pop-up is already closed.
      Widget* owner = popups.back().owner;
      close_popup(owner);
      owner->on_popup_dismissed();
    }
  }

  void move_focus(bool forward) {
    std::vector<Widget*> chain;
    // Only the content is walked, so Tab does not stop at widgets inside pop-ups.
    if (root) root->collect_focus_chain(chain);
    if (chain.empty()) return;
    const auto it = std::find(chain.begin(), chain.end(), focus);
    const size_t n = chain.size();
    size_t next;
    if (it == chain.end()) {
      next = forward ? 0 : n - 1;
    } else {
      const size_t i = size_t(it - chain.begin());
      // Wraps at both ends. Adding n keeps the unsigned value from going below zero: of three
      // widgets, going back from 0 gives (0 + 3 - 1) % 3 = 2.
      next = forward ? (i + 1) % n : (i + n - 1) % n;
    }
    focus_widget(chain[next]);
  }

  void dispatch(const KeyEvent& e) {
    // A focus inside a hidden subtree is given up first, so that a widget nobody can see gets no
    // keys.
    if (focus && !focus->shown()) focus_widget(nullptr);
    if (e.action != KeyAction::Release) set_keyboard_in_use(true);
    // Plain Tab and Shift+Tab are taken here, before the focused widget sees them. With Ctrl, Alt
    // or Super held, the key goes to the widgets like others.
    if (e.key == Key::Tab && e.action != KeyAction::Release &&
        !(e.mods & (ModCtrl | ModAlt | ModSuper))) {
      dismiss_popups();
      move_focus(!(e.mods & ModShift));
      return;
    }
    for (Widget* w = focus; w; w = w->parent()) {
      if (w->on_key(e)) return;
    }
  }

  void dispatch(const CharEvent& e) {
    if (focus && !focus->shown()) focus_widget(nullptr);
    for (Widget* w = focus; w; w = w->parent()) {
      if (w->on_char(e)) return;
    }
  }

  // Tells the platform when the pointer's shape changes (window locked).
  void update_cursor() {
    const PointerShape shape = hover ? hover->cursor() : PointerShape::Arrow;
    // The listener hears only of changes, so moving within one widget of constant shape does not
    // call it.
    if (shape == cursor) return;
    cursor = shape;
    if (pointer_shape_listener) pointer_shape_listener(shape);
  }

  void update_hover(Point p) {
    Widget* h = hit_test(p);
    if (h != hover) {
      // A redraw is needed because widgets can draw themselves differently while hovered.
      hover = h;
      mark_dirty();
    }
  }

  void dispatch(const PointerEvent& e) {
    using Kind = PointerEvent::Kind;
    switch (e.kind) {
      case Kind::Move:
        update_hover(e.pos);
        // During a grab, moves go to that widget alone, wherever the pointer is, while the hover
        // link still follows the pointer.
        if (grab) {
          grab->on_pointer(e);
          return;
        }
        for (Widget* w = hover; w; w = w->parent()) {
          if (w->on_pointer(e)) return;
        }
        return;
      case Kind::Leave:
        if (hover) {
          hover = nullptr;
          mark_dirty();
        }
        // Leaving the window does not end the grab, so a drag can go on outside and come back.
        if (grab) grab->on_pointer(e);
        return;
      case Kind::Press: {
        update_hover(e.pos);
        set_keyboard_in_use(false);
        if (!popups.empty() && !in_popup(e.pos)) {
          // A press outside an open pop-up only closes it.
          dismiss_popups();
          return;
        }
        Widget* hit = hit_test(e.pos);
        // A press inside a pop-up leaves the focus where it is, so keys still go to the widget
        // that had them. Elsewhere the nearest ancestor that accepts the focus gets it, and if
        // there is none the focus is cleared.
        if (e.button == PointerButton::Primary && !in_popup(e.pos)) {
          Widget* target = hit;
          while (target && !target->accepts_focus()) target = target->parent();
          focus_widget(target);
        }
        for (Widget* w = hit; w; w = w->parent()) {
          if (w->on_pointer(e)) {
            grab = w;
            return;
          }
        }
        return;
      }
      case Kind::Release: {
        update_hover(e.pos);
        if (grab) {
          Widget* g = grab;
          // Cleared before the call, so whatever the widget does in answer finds the grab already
          // over.
          grab = nullptr;
          g->on_pointer(e);
          return;
        }
        for (Widget* w = hit_test(e.pos); w; w = w->parent()) {
          if (w->on_pointer(e)) return;
        }
        return;
      }
    }
  }

  void dispatch(const ScrollEvent& e) {
    // Scrolling goes by the pointer's position; neither the focus nor a grab plays a part.
    for (Widget* w = hit_test(e.pos); w; w = w->parent()) {
      if (w->on_scroll(e)) return;
    }
  }

  void dispatch(const ActivationEvent& e) {
    if (e.active == active) return;
    // Pop-ups close while the window still counts as active, so a focus change made by their
    // owners sends the usual callbacks.
    if (!e.active) dismiss_popups();
    active = e.active;
    // Losing activation counts as the focused widget losing the focus; regaining it
    // gives the focus back to the same widget.
    if (focus) {
      if (active) {
        focus->on_focus_gained();
      } else {
        focus->on_focus_lost();
      }
    }
    mark_dirty();
  }

  // --- state -------------------------------------------------------------------------
  const TextMeasure& text;
  // Guards the tree and the state around it. It is recursive because widgets called under it use
  // setters that lock it again.
  mutable std::recursive_mutex mu;
  Theme theme;
  Size size{400, 300};
  std::unique_ptr<ScrollView> root;  // holds the content
  Widget* content() const { return root ? root->child() : nullptr; }
  struct Popup {
    Widget* owner;
    std::unique_ptr<Widget> widget;
  };
  // Kept in opening order: the last entry is topmost for both painting and hit testing.
  std::vector<Popup> popups;
  std::vector<std::unique_ptr<Widget>> graveyard;
  Widget* focus = nullptr;
  Widget* hover = nullptr;
  PointerShape cursor = PointerShape::Arrow;
  std::function<void(PointerShape)> pointer_shape_listener;
  Widget* grab = nullptr;
  bool active = true;
  bool keyboard = false;                     // the latest key or pointer press was a key's
  std::function<Clock::time_point()> clock;  // empty: the steady clock
  // The time of the latest frame taken or painted; animation deadlines count from it.
  Clock::time_point frame = Clock::now();
  std::shared_ptr<Clipboard> clip = std::make_shared<MemoryClipboard>();
  // Atomic, like dirty, because mark_dirty() may come from a thread that does not hold mu.
  std::atomic<bool> needs_layout{true};
  std::atomic<bool> dirty{true};

  std::mutex listener_mu;
  std::function<void()> dirty_listener;
  std::function<void()> change_listener;

  // Guards the queue, the counters and stopping. It can be taken while mu is held, through
  // defer(), so mu must never be locked while holding it.
  std::mutex qmu;
  std::condition_variable qcv, idle_cv;
  std::deque<QueueItem> queue;
  bool stopping = false;
  uint64_t posted = 0, done = 0;
  std::thread worker;
  std::thread::id worker_id;
  bool dispatching = false;
  std::vector<std::function<void()>> deferred;
};

WindowCore::WindowCore(const TextMeasure& text) : impl_(std::make_shared<Impl>(text)) {
  // Holding the queue's mutex makes the new thread wait at its first lock until worker_id is set,
  // which defer() relies on.
  std::lock_guard guard(impl_->qmu);
  impl_->worker = std::thread(&Impl::run, impl_);
  impl_->worker_id = impl_->worker.get_id();
}

WindowCore::~WindowCore() {
  {
    std::lock_guard guard(impl_->qmu);
    impl_->stopping = true;
  }
  impl_->qcv.notify_all();
  impl_->idle_cv.notify_all();
  // A handler may destroy the window on the worker itself, and a thread cannot join itself. It is
  // detached instead and leaves its loop once the handler returns.
  if (std::this_thread::get_id() == impl_->worker_id) {
    impl_->worker.detach();
  } else if (impl_->worker.joinable()) {
    impl_->worker.join();
  }
}

void WindowCore::set_content(std::unique_ptr<Widget> root) {
  std::lock_guard guard(impl_->mu);
  // Done first, while the owners are still in the window and can be told. Detaching the old tree
  // then clears the focus, hover and grab links into it.
  impl_->dismiss_popups();
  // The old tree goes under the lock, so work deferred by one of its widgets that
  // takes the lock to look for it cannot find it half destroyed.
  if (impl_->root) impl_->root->attach(nullptr);
  impl_->root = root ? std::make_unique<ScrollView>(std::move(root)) : nullptr;
  if (impl_->root) impl_->root->attach(impl_.get());
  impl_->mark_dirty();
}

Widget* WindowCore::content() const {
  std::lock_guard guard(impl_->mu);
  return impl_->content();
}

void WindowCore::set_theme(const Theme& theme) {
  std::lock_guard guard(impl_->mu);
  impl_->theme = theme;
  impl_->mark_dirty();
}

Theme WindowCore::theme() const {
  std::lock_guard guard(impl_->mu);
  return impl_->theme;
}

void WindowCore::set_size(Size units) {
  std::lock_guard guard(impl_->mu);
  impl_->size = units;
  impl_->mark_dirty();
}

Size WindowCore::size() const {
  std::lock_guard guard(impl_->mu);
  return impl_->size;
}

Size WindowCore::min_size() const {
  std::lock_guard guard(impl_->mu);
  const LayoutContext ctx = impl_->context();
  Size s;
  if (Widget* c = impl_->content(); c && c->visible()) s = c->min_size(ctx);
  // The margin counts on both sides: content of 100 by 40 with a padding of 8 needs 116 by 56.
  return {s.w + 2 * ctx.spacing(), s.h + 2 * ctx.spacing()};
}

void WindowCore::post(Event event) {
  impl_->post({std::move(event), {}});
}

void WindowCore::post_task(std::function<void()> task) {
  impl_->post({std::nullopt, std::move(task)});
}

void WindowCore::wait_idle() {
  Impl& w = *impl_;
  std::unique_lock lk(w.qmu);
  // Waits for what was posted up to now, not for later items. One worker takes them in order, so
  // reaching this count means all of them are done. Called from the worker it would wait for its
  // own item, so it belongs on other threads.
  const uint64_t target = w.posted;
  w.idle_cv.wait(lk, [&] { return w.done >= target || w.stopping; });
}

bool WindowCore::take_dirty() {
  std::lock_guard guard(impl_->mu);
  Impl& w = *impl_;
  const auto now = w.now();
  bool take = w.dirty.exchange(false);
  if (!take) {
    const auto due = w.frame_due();
    take = due && *due <= now;
  }
  // Moving the frame time on makes animations count their next deadline from here. With the last
  // frame at 100 ms and a deadline at 116, a call at 110 gives false and one at 120 gives true.
  if (take) w.frame = now;
  return take;
}

void WindowCore::mark_dirty() {
  impl_->mark_dirty();
}

std::optional<WindowCore::Clock::time_point> WindowCore::next_frame_due() const {
  std::lock_guard guard(impl_->mu);
  return impl_->frame_due();
}

void WindowCore::paint(DisplayList& out) {
  paint(out, size());
}

void WindowCore::paint(DisplayList& out, Size units) {
  std::lock_guard guard(impl_->mu);
  Impl& w = *impl_;
  if (!(w.size == units)) {
    // The frame is for the size the window has now, whatever size input last saw.
    w.size = units;
    // Sets only the layout flag and not mark_dirty(), since the frame being painted already shows
    // the new size.
    w.needs_layout = true;
  }
  // Read once per frame, so that all widgets painted in it see the same time.
  w.frame = w.now();
  w.ensure_layout();
  out.fill_rect({0, 0, w.size.w, w.size.h}, w.theme.colors.background);
  if (Widget* c = w.content(); c && c->visible()) w.root->paint(out, w.theme);
  for (const auto& p : w.popups) p.widget->paint(out, w.theme);
  w.graveyard.clear();
}

void WindowCore::set_pointer_shape_listener(std::function<void(PointerShape)> listener) {
  // The listener is not told the present shape; its first call comes with the next change.
  std::lock_guard guard(impl_->mu);
  impl_->pointer_shape_listener = std::move(listener);
}

void WindowCore::set_dirty_listener(std::function<void()> listener) {
  // Uses the listeners' own mutex, as mark_dirty() reads them without holding the window's.
  std::lock_guard guard(impl_->listener_mu);
  impl_->dirty_listener = std::move(listener);
}

void WindowCore::set_change_listener(std::function<void()> listener) {
  std::lock_guard guard(impl_->listener_mu);
  impl_->change_listener = std::move(listener);
}

void WindowCore::inspect(const std::function<void(const View&)>& f) {
  std::lock_guard guard(impl_->mu);
  Impl& w = *impl_;
  // Layout is brought up to date so that the rectangles seen by the callback are current. The
  // view's pointers are protected only while the callback runs, under the lock.
  w.ensure_layout();
  f(View{w.content(), w.focus, w.active, w.size});
}

void WindowCore::set_clipboard(std::shared_ptr<Clipboard> clipboard) {
  std::lock_guard guard(impl_->mu);
  // Passing null puts an empty in-memory clipboard in place, so widgets always get one.
  impl_->clip = clipboard ? std::move(clipboard) : std::make_shared<MemoryClipboard>();
}

void WindowCore::set_clock(std::function<Clock::time_point()> clock) {
  std::lock_guard guard(impl_->mu);
  impl_->clock = std::move(clock);
  // Deadlines are measured from this time, so it has to be taken anew from the clock now in use.
  impl_->frame = impl_->now();
}

Widget* WindowCore::focused() const {
  std::lock_guard guard(impl_->mu);
  return impl_->focus;
}

bool WindowCore::active() const {
  std::lock_guard guard(impl_->mu);
  return impl_->active;
}

bool WindowCore::keyboard_in_use() const {
  std::lock_guard guard(impl_->mu);
  return impl_->keyboard;
}

}  // namespace trellis
