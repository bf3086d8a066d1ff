#include "toolkit/platform/glfw/glfw_a11y_keys.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>

#include "toolkit/io/utf8.hpp"
#include "toolkit/platform/glfw/glfw_input.hpp"
#include "toolkit/platform/glfw/glfw_x11.hpp"

namespace trellis {

namespace {

// The character a keysym types, if any: Latin-1 keysyms are their code point, and
// keysyms 0x1000000 + U are U.
char32_t keysym_char(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return char32_t(sym);
  if (sym >= 0x1000100 && sym <= 0x110FFFF) return char32_t(sym - 0x1000000);
  if (sym == XK_KP_Space) return ' ';
  return 0;
}

uint32_t now_ms() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

AccessibilityBridge::Key key_for_listeners(Display* display, int scancode, int action, int mods) {
  AccessibilityBridge::Key k;
  k.press = action != GLFW_RELEASE;
  k.keycode = uint16_t(scancode);
  k.time = now_ms();
  // The modifiers GLFW reports, and the locks as X has them.
  unsigned state = 0;
  if (mods & GLFW_MOD_SHIFT) state |= ShiftMask;
  if (mods & GLFW_MOD_CONTROL) state |= ControlMask;
  if (mods & GLFW_MOD_ALT) state |= Mod1Mask;
  if (mods & GLFW_MOD_SUPER) state |= Mod4Mask;
  XkbStateRec xkb{};
  if (display && XkbGetState(display, XkbUseCoreKbd, &xkb) == Success)
    state |= xkb.locked_mods & (LockMask | Mod2Mask);
  k.state = state;
  KeySym sym = NoSymbol;
  unsigned consumed = 0;
  if (display && scancode > 0 && scancode < 256)
    XkbLookupKeySym(display, KeyCode(scancode), state, &consumed, &sym);
  k.keysym = uint32_t(sym);
  // What GTK puts there: the character typed, unless Control is held or it is no
  // visible character; else the keysym's name.
  const char32_t c = keysym_char(sym);
  if (c > 0x20 && c != 0x7F && c != 0xA0 && !(state & ControlMask)) {
    append_utf8(k.string, c);
  } else if (sym != NoSymbol) {
    if (const char* name = XKeysymToString(sym)) k.string = name;
  }
  return k;
}

void KeyRoute::key(AppWindow& window, int key, int scancode, int action, int mods) {
  const Key k = key_from_glfw(key, has_layout_name(key) ? glfwGetKeyName(key, scancode) : nullptr);
  const KeyAction a = action == GLFW_PRESS    ? KeyAction::Press
                      : action == GLFW_REPEAT ? KeyAction::Repeat
                                              : KeyAction::Release;
  // Keys the toolkit ignores still go to the listeners (a screen reader's keypad).
  std::function<void()> deliver;
  if (k != Key::Unknown) {
    deliver = [w = window.weak_from_this(), e = KeyEvent{k, a, mods_from_glfw(mods)}] {
      if (auto win = w.lock()) win->core().post(e);
    };
  }
  const auto now = a11y::KeyGate::Clock::now();
  if (bridge_ && bridge_->has_key_listeners() && gate_->holding(now)) {
    const uint64_t id = gate_->hold_key(action != GLFW_RELEASE, std::move(deliver), now);
    bridge_->offer_key(key_for_listeners(glfwGetX11Display(), scancode, action, mods),
                       [gate = gate_, app = app_.weak_from_this(), id](bool taken) {
                         gate->decide(id, taken);
                         if (auto live = app.lock()) live->wake_loop();
                       });
  } else {
    gate_->pass(false, std::move(deliver));
  }
  gate_->release(now);
}

void KeyRoute::character(AppWindow& window, unsigned codepoint) {
  gate_->pass(true, [w = window.weak_from_this(), e = CharEvent{char32_t(codepoint)}] {
    if (auto win = w.lock()) win->core().post(e);
  });
  gate_->release(a11y::KeyGate::Clock::now());
}

void KeyRoute::pointer(std::function<void()> deliver) {
  gate_->pass_pointer(std::move(deliver));
  gate_->release(a11y::KeyGate::Clock::now());
}

void KeyRoute::release() {
  gate_->release(a11y::KeyGate::Clock::now());
}

std::optional<double> KeyRoute::wait_seconds() const {
  const auto due = gate_->deadline();
  if (!due) return std::nullopt;
  const auto left = *due - a11y::KeyGate::Clock::now();
  // A little past the deadline, so the key is overdue when the loop wakes.
  return std::max(0.0, std::chrono::duration<double>(left).count()) + 0.001;
}

}  // namespace trellis
