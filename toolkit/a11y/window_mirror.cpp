/*
 * Turns snapshots of a window's widgets into ATK objects and signals, and carries requests back
 * the other way. sync() diffs a fresh snapshot against the stored one, creates missing objects,
 * emits signals through apply() and then retires the objects whose nodes went. Lookups and
 * geometry answer from snapshot_ and objects_, so what they say about nodes is as old as the last
 * sync. request() and grab_focus() post a task to the window's worker, which finds the widget
 * again by its serial.
 */
#include "toolkit/a11y/window_mirror.hpp"

#include <chrono>
#include <cmath>
#include <future>

#include "toolkit/a11y/atk_objects.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis::a11y {

namespace {

// Searches depth first and gives null when the serial is not there, for instance because the
// widget went after the request was made. The pointer is for use inside the inspect() callback
// that supplied the root.
Widget* find_widget(Widget* w, uint64_t serial) {
  if (!w) return nullptr;
  if (w->serial() == serial) return w;
  for (const auto& c : w->children()) {
    if (Widget* hit = find_widget(c.get(), serial)) return hit;
  }
  return nullptr;
}

// Rounds the edges and takes the size from them, so two boxes that share an edge in units share it
// in pixels too. At scale 1.5 a box from 0.5 to 1.5 runs from 0.75 to 2.25, giving x 1 and width
// 1; rounding its width of 1.5 by itself would give 2.
PixelRect to_pixels(const Rect& r, float scale) {
  const int x = int(std::lround(r.x * scale));
  const int y = int(std::lround(r.y * scale));
  return {x, y, int(std::lround(r.right() * scale)) - x, int(std::lround(r.bottom() * scale)) - y};
}

}  // namespace

WindowMirror::WindowMirror(std::shared_ptr<MirroredWindow> window, AtkObject* parent,
                           std::function<void()> schedule)
    : window_(std::move(window)), app_(parent) {
  // The listener goes in first, so a change made while the first snapshot is taken is
  // not missed.
  window_->core().set_change_listener([pending = pending_, schedule = std::move(schedule)] {
    // Only the change that flips the flag from false to true schedules a sync, so a burst of
    // changes costs one. The lambda shares ownership of the flag and does not touch the mirror.
    if (!pending->exchange(true) && schedule) schedule();
  });
  window_->core().inspect([&](const WindowCore::View& view) {
    snapshot_ = take_snapshot(view, {window_->title(), window_->on_screen()});
  });
  for (const auto& [key, node] : snapshot_.nodes) objects_[key] = make_object(node);
}

WindowMirror::~WindowMirror() {
  window_->core().set_change_listener({});
  for (auto& [key, object] : objects_) {
    make_defunct(object);
    atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);
  }
}

AtkObject* WindowMirror::frame() const {
  return object(kFrameKey);
}

AtkObject* WindowMirror::make_object(const Node& node) {
  return new_node_object(node.role, this, node.key);
}

void WindowMirror::sync() {
  // Cleared before the snapshot is taken, so a change that arrives in between sets the flag again
  // and schedules another sync. Clearing it afterwards could wipe out the mark of a change the
  // snapshot had missed.
  pending_->store(false);
  Snapshot next;
  window_->core().inspect([&](const WindowCore::View& view) {
    next = take_snapshot(view, {window_->title(), window_->on_screen()});
  });
  const std::vector<Change> changes = diff(snapshot_, next);
  // New objects must be in the map before the changes are applied, because apply() drops a
  // ChildAdded whose child it cannot find.
  for (const auto& [key, node] : next.nodes) {
    if (!objects_.count(key)) objects_[key] = make_object(node);
  }
  std::vector<Key> gone;
  for (const auto& [key, object] : objects_) {
    if (!next.find(key)) gone.push_back(key);
  }
  // Replaced after the diff, which needs the old nodes, and before the signals, so a listener that
  // asks back through node() gets the new state.
  snapshot_ = std::move(next);
  // Objects that went stay alive until they have been told about.
  for (const Change& c : changes) apply(c);
  for (const Key& key : gone) {
    AtkObject* object = objects_[key];
    objects_.erase(key);
    make_defunct(object);
    atk_object_notify_state_change(object, ATK_STATE_DEFUNCT, TRUE);
    g_object_unref(object);
  }
}

void WindowMirror::apply(const Change& c) {
  const auto it = objects_.find(c.node);
  if (it == objects_.end()) return;
  AtkObject* object = it->second;
  switch (c.kind) {
    case Change::Kind::ChildRemoved:
    case Change::Kind::ChildAdded: {
      const auto child = objects_.find(c.child);
      if (child == objects_.end()) return;
      g_signal_emit_by_name(
          object,
          c.kind == Change::Kind::ChildAdded ? "children-changed::add" : "children-changed::remove",
          guint(c.index), child->second);
      return;
    }
    case Change::Kind::Name:
      g_object_notify(G_OBJECT(object), "accessible-name");
      return;
    case Change::Kind::State:
      atk_object_notify_state_change(object, atk_state_of(c.state), c.value);
      // ATK has window signals of its own beside the state change, and only the frame sends them.
      if (c.state == kActive && c.node == kFrameKey)
        g_signal_emit_by_name(object, c.value ? "activate" : "deactivate");
      if (c.state == kFocused && c.value) {
        // The bridge still reports the focus to its "focus:" listeners this way.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        atk_focus_tracker_notify(object);
        G_GNUC_END_IGNORE_DEPRECATIONS
      }
      return;
    case Change::Kind::TextRemoved:
    case Change::Kind::TextInserted:
      g_signal_emit_by_name(object,
                            c.kind == Change::Kind::TextInserted ? "text-insert" : "text-remove",
                            gint(c.index), gint(c.length), c.text.c_str());
      return;
    case Change::Kind::Caret:
      g_signal_emit_by_name(object, "text-caret-moved", gint(c.index));
      return;
    case Change::Kind::Selection:
      g_signal_emit_by_name(object, "text-selection-changed");
      return;
    case Change::Kind::ItemChosen:
      g_signal_emit_by_name(object, "selection-changed");
      return;
  }
}

// The pointer leads into snapshot_, so it must not be kept across a sync().
const Node* WindowMirror::node(const Key& key) const {
  return snapshot_.find(key);
}

AtkObject* WindowMirror::object(const Key& key) const {
  const auto it = objects_.find(key);
  return it == objects_.end() ? nullptr : it->second;
}

AtkObject* WindowMirror::parent_object(const Key& key) const {
  const Node* n = node(key);
  if (!n) return nullptr;
  if (!n->parent) return app_;
  return object(*n->parent);
}

int WindowMirror::index_in_parent(const Key& key) const {
  const Node* n = node(key);
  if (!n) return -1;
  if (!n->parent) {
    if (!app_) return -1;
    AtkObject* self = frame();
    const int count = atk_object_get_n_accessible_children(app_);
    for (int i = 0; i < count; ++i) {
      // The call returns a reference of its own, so it is dropped on each pass, the matching one
      // included.
      AtkObject* child = atk_object_ref_accessible_child(app_, i);
      const bool found = child == self;
      if (child) g_object_unref(child);
      if (found) return i;
    }
    return -1;
  }
  const Node* parent = node(*n->parent);
  if (!parent) return -1;
  for (size_t i = 0; i < parent->children.size(); ++i) {
    if (parent->children[i] == key) return int(i);
  }
  return -1;
}

std::optional<PixelRect> WindowMirror::extents(const Key& key, AtkCoordType coords) const {
  const Node* n = node(key);
  if (!n) return std::nullopt;
  if (n->role == Role::Frame) {
    const Rect screen = window_->screen_rect();
    PixelRect r{0, 0, int(std::lround(screen.w)), int(std::lround(screen.h))};
    if (coords != ATK_XY_WINDOW) {
      r.x = int(std::lround(screen.x));
      r.y = int(std::lround(screen.y));
    }
    return r;
  }
  return place(key, n->rect, coords);
}

// The origin, in pixels of `coords`, of the window's units: the window's own corner,
// the screen's, or the corner of the node's parent.
std::optional<Point> WindowMirror::origin(const Key& key, AtkCoordType coords) const {
  const Node* n = node(key);
  if (!n) return std::nullopt;
  if (coords == ATK_XY_SCREEN) {
    const Rect screen = window_->screen_rect();
    return Point{float(std::lround(screen.x)), float(std::lround(screen.y))};
  }
  if (coords == ATK_XY_PARENT && n->parent) {
    // Subtracts the parent's corner: with the parent at 30,40 in the window the origin is -30,-40,
    // and a child at 50,60 comes out at 20,20.
    if (const auto p = extents(*n->parent, ATK_XY_WINDOW)) return Point{-float(p->x), -float(p->y)};
  }
  return Point{0, 0};
}

std::optional<PixelRect> WindowMirror::place(const Key& key, const Rect& units,
                                             AtkCoordType coords) const {
  const auto o = origin(key, coords);
  if (!o) return std::nullopt;
  PixelRect r = to_pixels(units, window_->scale());
  r.x += int(o->x);
  r.y += int(o->y);
  return r;
}

// Undoes place() for a point, without rounding. With scale 2 and the window at 100,50 on the
// screen, the screen point 120,90 becomes (120 - 100) / 2 = 10 and (90 - 50) / 2 = 20.
std::optional<Point> WindowMirror::to_units(const Key& key, int x, int y,
                                            AtkCoordType coords) const {
  const auto o = origin(key, coords);
  if (!o) return std::nullopt;
  const float s = window_->scale();
  return Point{(x - o->x) / s, (y - o->y) / s};
}

bool WindowMirror::request(const Key& key, AccessibleRequest request, bool wait) {
  if (!node(key)) return false;
  // Shared with the task, which can finish after a wait that timed out and still needs a promise
  // to set.
  auto done = std::make_shared<std::promise<bool>>();
  std::future<bool> result = done->get_future();
  WindowCore& core = window_->core();
  // The task runs on the window's own worker, so the window is there while it runs.
  core.post_task([&core, serial = key.serial, request = std::move(request), done] {
    bool ok = false;
    core.inspect([&](const WindowCore::View& view) {
      if (Widget* w = find_widget(view.content, serial)) ok = w->handle_accessible(request);
    });
    done->set_value(ok);
  });
  if (!wait) return true;
  // Giving up does not withdraw the task, so the widget may still carry the request out after
  // false was returned.
  if (result.wait_for(std::chrono::milliseconds(kRequestTimeoutMs)) != std::future_status::ready)
    return false;
  bool ok = false;
  try {
    ok = result.get();
  } catch (const std::future_error&) {
    return false;  // the window went before the worker took the request
  }
  sync();
  return ok;
}

bool WindowMirror::grab_focus(const Key& key) {
  const Node* n = node(key);
  if (!n || !(n->states & kFocusable) || key.part != kSelf) return false;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  WindowCore& core = window_->core();
  core.post_task([&core, serial = key.serial, done] {
    core.inspect([&](const WindowCore::View& view) {
      if (Widget* w = find_widget(view.content, serial)) w->grab_focus();
    });
    done->set_value();
  });
  if (finished.wait_for(std::chrono::milliseconds(kRequestTimeoutMs)) != std::future_status::ready)
    return false;
  sync();
  // sync() replaced the snapshot that n pointed into, so the node is looked up again. Its state
  // gives the answer, since the task reports only that it ran.
  const Node* now = node(key);
  return now && (now->states & kFocused);
}

}  // namespace trellis::a11y
