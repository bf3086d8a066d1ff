/*
 * Wraps a window core so that a test can drive it as plain sequential code. Input helpers build an
 * event and pass through send, which returns once the core is idle, so a test can check results on
 * the next line. Content goes in through set, and frame paints the current state into a new
 * display list.
 */
#pragma once
// A headless window driven by synthetic events, with helpers that post an event and
// wait until the worker has handled it (and every handler it started).

#include <memory>
#include <string>
#include <utility>

#include "support/fake_text.hpp"
#include "toolkit/widget/widget.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis::testing {

struct Headless {
  explicit Headless(Size size = {400, 300}, const TextMeasure& text = fake_text()) : core(text) {
    core.set_size(size);
  }

  template <typename W>
  W& set(std::unique_ptr<W> root) {
    // The reference is taken before the move, which leaves root null; the widget itself stays at
    // the same address.
    W& w = *root;
    core.set_content(std::move(root));
    return w;
  }

  void send(Event e) {
    core.post(std::move(e));
    core.wait_idle();
  }
  void key(Key k, unsigned mods = ModNone, KeyAction action = KeyAction::Press) {
    send(KeyEvent{k, action, mods});
  }
  void tab(unsigned mods = ModNone) { key(Key::Tab, mods); }
  void type(const std::u32string& text) {
    // Characters are posted as one burst with a single wait at the end, and no key events go with
    // them.
    for (char32_t c : text) core.post(CharEvent{c});
    core.wait_idle();
  }
  void pointer(PointerEvent::Kind kind, Point p, PointerButton b = PointerButton::Primary,
               int clicks = 1) {
    send(PointerEvent{kind, p, b, ModNone, clicks});
  }
  void press(Point p, PointerButton b = PointerButton::Primary) {
    pointer(PointerEvent::Kind::Press, p, b);
  }
  void release(Point p, PointerButton b = PointerButton::Primary) {
    pointer(PointerEvent::Kind::Release, p, b);
  }
  void move(Point p) { pointer(PointerEvent::Kind::Move, p); }
  void click(Point p) {
    // The press is fully handled before the release is posted.
    press(p);
    release(p);
  }
  void activate(bool active) { send(ActivationEvent{active}); }

  DisplayList frame() {
    DisplayList list(core.size());
    core.paint(list);
    return list;
  }

  WindowCore core;
};

inline Point centre(const Rect& r) {
  return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace trellis::testing
