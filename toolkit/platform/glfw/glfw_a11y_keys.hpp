#pragma once
// The keys of the program's windows offered to assistive technology before the
// windows have them (a screen reader echoes keys and takes its own commands that
// way): GLFW's key and character callbacks hand their events here, which go to their
// windows through a KeyGate once the key listeners have answered, or at once where
// nobody listens or the answers are overdue. Pointer events take the same way, so
// none overtakes a key.
//
// Threads: the loop's thread, but for the answers, which come on the accessibility
// thread.

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <optional>

#include "toolkit/a11y/accessibility_bridge.hpp"
#include "toolkit/a11y/key_gate.hpp"
#include "toolkit/app/app_impl.hpp"

namespace trellis {

// A GLFW key event as the key listeners take it: the keysym the keyboard's layout
// gives the keycode (GLFW's scancode on X) with the modifiers held, the modifier
// state as X has it, and the character typed or else the keysym's name.
AccessibilityBridge::Key key_for_listeners(Display* display, int scancode, int action, int mods);

class KeyRoute {
 public:
  explicit KeyRoute(App::Impl& app) : app_(app) {}
  // The bridge to ask; null: every event goes on at once.
  void set_bridge(AccessibilityBridge* bridge) { bridge_ = bridge; }

  void key(AppWindow& window, int key, int scancode, int action, int mods);
  void character(AppWindow& window, unsigned codepoint);
  // A pointer event for a window: it goes on after the keys before it.
  void pointer(std::function<void()> deliver);
  // Lets on what may go now (after the loop woke).
  void release();
  // How long the loop may sleep before a held key is overdue; none: as long as it
  // likes.
  std::optional<double> wait_seconds() const;

 private:
  App::Impl& app_;
  AccessibilityBridge* bridge_ = nullptr;
  // Shared with the answers, which may come after the loop ended.
  std::shared_ptr<a11y::KeyGate> gate_ = std::make_shared<a11y::KeyGate>();
};

}  // namespace trellis
