#pragma once
// The ATK objects of one window: a frame with one object per node of the window's
// accessibility tree (tree.hpp), kept in step with the widgets. Whenever the window
// changes, its change listener asks (through `schedule`) for sync(), which takes a new
// snapshot under the window's lock, updates the objects and emits the ATK signals for
// what changed. Requests from assistive technology (actions, text edits, selection,
// focus) go to the window's worker and run there with the window locked.
//
// Threads: everything here runs on one thread, the accessibility thread (a test's
// own thread in tests); only the change listener is called from elsewhere.

#include <atk/atk.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/a11y/tree.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis::a11y {

// What the mirror needs of a window beyond its WindowCore.
class MirroredWindow {
 public:
  virtual ~MirroredWindow() = default;
  virtual WindowCore& core() = 0;
  virtual std::string title() const = 0;
  // Units to pixels.
  virtual float scale() const = 0;
  // The window's inside on the screen, in pixels.
  virtual Rect screen_rect() const = 0;
  virtual bool on_screen() const = 0;
};

// A rectangle in whole pixels.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class WindowMirror {
 public:
  // `parent`: the application object the frame belongs to (may be null in tests).
  // `schedule`: asks, from any thread, for sync() to run soon on the accessibility
  // thread; it must not block.
  WindowMirror(std::shared_ptr<MirroredWindow> window, AtkObject* parent,
               std::function<void()> schedule);
  ~WindowMirror();
  WindowMirror(const WindowMirror&) = delete;
  WindowMirror& operator=(const WindowMirror&) = delete;

  AtkObject* frame() const;
  // Brings the objects up to date with the widgets and tells what changed.
  void sync();
  // Whether the window changed since the last sync.
  bool stale() const { return pending_->load(); }
  bool on_screen() const { return window_->on_screen(); }
  // How long a request that answers (a text edit, the caret moved) waits for the
  // worker before giving up.
  static constexpr int kRequestTimeoutMs = 2000;

  // --- for the ATK objects -----------------------------------------------------------
  const Node* node(const Key& key) const;
  AtkObject* object(const Key& key) const;
  AtkObject* parent_object(const Key& key) const;
  int index_in_parent(const Key& key) const;
  std::optional<PixelRect> extents(const Key& key, AtkCoordType coords) const;
  // A box in window units of the node `key`, in pixels of `coords`; a point in pixels of
  // `coords` in window units.
  std::optional<PixelRect> place(const Key& key, const Rect& units, AtkCoordType coords) const;
  std::optional<Point> to_units(const Key& key, int x, int y, AtkCoordType coords) const;
  // Hands the request to the widget of `key` on the worker. With `wait`, waits until it
  // ran (then syncs, so what it changed shows at once) and returns whether the widget
  // carried it out; without, returns whether the node exists to take it.
  bool request(const Key& key, AccessibleRequest request, bool wait);
  bool grab_focus(const Key& key);

 private:
  AtkObject* make_object(const Node& node);
  std::optional<Point> origin(const Key& key, AtkCoordType coords) const;
  void apply(const Change& change);
  void forget_subtree(const Key& key, const Snapshot& from);

  std::shared_ptr<MirroredWindow> window_;
  AtkObject* const app_;
  std::shared_ptr<std::atomic<bool>> pending_ = std::make_shared<std::atomic<bool>>(false);
  Snapshot snapshot_;
  std::map<Key, AtkObject*> objects_;  // one reference each
};

}  // namespace trellis::a11y
