#pragma once
// Input events as the toolkit sees them, independent of GLFW. Positions are in units
// relative to the window's top-left corner.

#include <variant>

#include "toolkit/paint/geometry.hpp"

namespace trellis {

enum class Key {
  Unknown,
  Space,
  Enter,
  KpEnter,
  Tab,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  Escape,
  A,
  C,
  V,
  X,
  Y,
  Z,
};

enum Mod : unsigned { ModNone = 0, ModShift = 1, ModCtrl = 2, ModAlt = 4, ModSuper = 8 };

enum class KeyAction { Press, Repeat, Release };

struct KeyEvent {
  Key key = Key::Unknown;
  KeyAction action = KeyAction::Press;
  unsigned mods = ModNone;
};

// A typed character (after the keyboard layout and input method).
struct CharEvent {
  char32_t codepoint = 0;
};

enum class PointerButton { Primary, Secondary, Middle };

struct PointerEvent {
  enum class Kind { Move, Press, Release, Leave } kind = Kind::Move;
  Point pos;
  PointerButton button = PointerButton::Primary;
  unsigned mods = ModNone;
  int click_count = 1;  // presses in a row: 2 for a double click, 3 for a triple (press only)
};

struct ScrollEvent {
  Point pos;
  float dx = 0, dy = 0;
  unsigned mods = ModNone;  // the modifier keys held (Shift turns a plain wheel sideways)
};

// The window gained or lost activation on the desktop.
struct ActivationEvent {
  bool active = false;
};

using Event = std::variant<KeyEvent, CharEvent, PointerEvent, ScrollEvent, ActivationEvent>;

}  // namespace trellis
