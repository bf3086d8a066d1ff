#pragma once
// Turning GLFW's input codes into the toolkit's events.

#include <optional>

#include "toolkit/input/events.hpp"

namespace trellis {

// The toolkit key for a GLFW key code; Key::Unknown for keys the toolkit ignores.
// GLFW numbers the printable keys by their place on a US keyboard, but a shortcut
// such as Ctrl+Z belongs with the letter on the key cap: `layout_name` is what the
// keyboard layout puts on the key (glfwGetKeyName), or null. A key whose layout
// gives it no Latin character (a Cyrillic or Greek layout) keeps its place, as in
// other desktop programs, so the shortcuts still work there.
Key key_from_glfw(int glfw_key, const char* layout_name = nullptr);
// Whether GLFW can name the key by the keyboard layout (the printable keys but space).
bool has_layout_name(int glfw_key);
// GLFW modifier bits to the toolkit's Mod bits.
unsigned mods_from_glfw(int glfw_mods);
// GLFW mouse button to the toolkit's pointer button; nullopt for extra buttons.
std::optional<PointerButton> button_from_glfw(int glfw_button);

}  // namespace trellis
