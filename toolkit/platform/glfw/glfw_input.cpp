/*
 * Translates GLFW key, modifier and mouse button codes with pure functions that keep no state. A
 * key goes first by the character its layout prints and then by its place, so the window callbacks
 * fetch that character before they ask for the key. Codes without a counterpart come back as
 * Key::Unknown or nullopt, and the callbacks drop those events.
 */
#include "toolkit/platform/glfw/glfw_input.hpp"

#include <GLFW/glfw3.h>

namespace trellis {

namespace {

Key key_by_place(int k) {
  switch (k) {
    case GLFW_KEY_SPACE:
      return Key::Space;
    case GLFW_KEY_ENTER:
      return Key::Enter;
    case GLFW_KEY_KP_ENTER:
      return Key::KpEnter;
    case GLFW_KEY_TAB:
      return Key::Tab;
    case GLFW_KEY_BACKSPACE:
      return Key::Backspace;
    case GLFW_KEY_DELETE:
      return Key::Delete;
    case GLFW_KEY_LEFT:
      return Key::Left;
    case GLFW_KEY_RIGHT:
      return Key::Right;
    case GLFW_KEY_UP:
      return Key::Up;
    case GLFW_KEY_DOWN:
      return Key::Down;
    case GLFW_KEY_HOME:
      return Key::Home;
    case GLFW_KEY_END:
      return Key::End;
    case GLFW_KEY_PAGE_UP:
      return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN:
      return Key::PageDown;
    case GLFW_KEY_ESCAPE:
      return Key::Escape;
    case GLFW_KEY_A:
      return Key::A;
    case GLFW_KEY_C:
      return Key::C;
    case GLFW_KEY_V:
      return Key::V;
    case GLFW_KEY_X:
      return Key::X;
    case GLFW_KEY_Y:
      return Key::Y;
    case GLFW_KEY_Z:
      return Key::Z;
    default:
      return Key::Unknown;
  }
}

}  // namespace

// Space lies just below this range, so it is found by place alone.
bool has_layout_name(int k) {
  return (k >= GLFW_KEY_APOSTROPHE && k <= GLFW_KEY_GRAVE_ACCENT) || k == GLFW_KEY_WORLD_1 ||
         k == GLFW_KEY_WORLD_2;
}

// A Cyrillic name is several UTF-8 bytes, the first outside ASCII, so it fails the test and the
// place decides.
Key key_from_glfw(int k, const char* layout_name) {
  // One ASCII character: the layout's own (a letter, or a sign the toolkit ignores).
  if (has_layout_name(k) && layout_name && layout_name[0] > ' ' && layout_name[0] < 0x7f &&
      !layout_name[1]) {
    switch (layout_name[0]) {
      case 'a':
      case 'A':
        return Key::A;
      case 'c':
      case 'C':
        return Key::C;
      case 'v':
      case 'V':
        return Key::V;
      case 'x':
      case 'X':
        return Key::X;
      case 'y':
      case 'Y':
        return Key::Y;
      case 'z':
      case 'Z':
        return Key::Z;
      // Falling back to the place here would give two keys one shortcut: on a French layout
      // GLFW_KEY_Q is named "a" and gives Key::A, so GLFW_KEY_A, named "q", must not.
      default:
        return Key::Unknown;
    }
  }
  return key_by_place(k);
}

// Bits not tested here, such as Caps Lock, are dropped.
unsigned mods_from_glfw(int m) {
  unsigned out = ModNone;
  if (m & GLFW_MOD_SHIFT) out |= ModShift;
  if (m & GLFW_MOD_CONTROL) out |= ModCtrl;
  if (m & GLFW_MOD_ALT) out |= ModAlt;
  if (m & GLFW_MOD_SUPER) out |= ModSuper;
  return out;
}

std::optional<PointerButton> button_from_glfw(int b) {
  switch (b) {
    case GLFW_MOUSE_BUTTON_LEFT:
      return PointerButton::Primary;
    case GLFW_MOUSE_BUTTON_RIGHT:
      return PointerButton::Secondary;
    case GLFW_MOUSE_BUTTON_MIDDLE:
      return PointerButton::Middle;
    default:
      return std::nullopt;
  }
}

}  // namespace trellis
