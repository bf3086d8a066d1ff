/*
 * Checks how GLFW key, modifier and mouse button codes are translated into the toolkit's own
 * values, without opening a window. Keys are looked up first by code alone, then by code together
 * with the name the keyboard layout gives them.
 */
#include "toolkit/platform/glfw/glfw_input.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace trellis {
namespace {

TEST(GlfwInputTest, KeysModifiersAndButtonsMap) {
  struct KeyCase {
    int glfw;
    Key key;
  } keys[] = {
      {GLFW_KEY_SPACE, Key::Space},
      {GLFW_KEY_TAB, Key::Tab},
      {GLFW_KEY_ENTER, Key::Enter},
      {GLFW_KEY_KP_ENTER, Key::KpEnter},
      {GLFW_KEY_ESCAPE, Key::Escape},
      {GLFW_KEY_BACKSPACE, Key::Backspace},
      {GLFW_KEY_LEFT, Key::Left},
      {GLFW_KEY_PAGE_DOWN, Key::PageDown},
      {GLFW_KEY_V, Key::V},
      {GLFW_KEY_B, Key::Unknown},
      {GLFW_KEY_LEFT_SHIFT, Key::Unknown},
  };
  // Codes with no counterpart, here B and left Shift, must give Unknown, not a neighbouring key.
  for (const auto& k : keys) EXPECT_EQ(key_from_glfw(k.glfw), k.key) << k.glfw;

  // What the layout puts on the key decides the letter, where it is a Latin one.
  struct LayoutCase {
    const char* layout;
    int glfw;
    // Null, empty, two-letter and non-Latin names leave the decision to the code: GLFW_KEY_C with
    // no name is still Key::C.
    const char* name;
    // A single Latin letter overrides the code even when the result is Unknown: GLFW_KEY_A named
    // "q" must not fall back to Key::A, or a French Q would act as A.
    Key key;
  } layouts[] = {
      {"German Z", GLFW_KEY_Y, "z", Key::Z},        {"German Y", GLFW_KEY_Z, "y", Key::Y},
      {"French A", GLFW_KEY_Q, "a", Key::A},        {"French Q", GLFW_KEY_A, "q", Key::Unknown},
      {"French W", GLFW_KEY_Z, "w", Key::Unknown},  {"Dvorak C", GLFW_KEY_I, "c", Key::C},
      {"Dvorak V", GLFW_KEY_PERIOD, "v", Key::V},   {"Dvorak X", GLFW_KEY_B, "x", Key::X},
      {"capital", GLFW_KEY_V, "V", Key::V},         {"a sign", GLFW_KEY_M, ",", Key::Unknown},
      {"Cyrillic", GLFW_KEY_A, "\xd1\x84", Key::A}, {"Greek", GLFW_KEY_Z, "\xce\xb6", Key::Z},
      {"no name", GLFW_KEY_C, nullptr, Key::C},     {"empty name", GLFW_KEY_X, "", Key::X},
      {"two letters", GLFW_KEY_V, "ab", Key::V},    {"not printable", GLFW_KEY_TAB, "a", Key::Tab},
      {"space", GLFW_KEY_SPACE, "a", Key::Space},
  };
  for (const auto& c : layouts) EXPECT_EQ(key_from_glfw(c.glfw, c.name), c.key) << c.layout;
  EXPECT_EQ(mods_from_glfw(GLFW_MOD_SHIFT | GLFW_MOD_CONTROL), ModShift | ModCtrl);
  // The comparison is exact, so the Num Lock bit has to be dropped.
  EXPECT_EQ(mods_from_glfw(GLFW_MOD_ALT | GLFW_MOD_SUPER | GLFW_MOD_NUM_LOCK), ModAlt | ModSuper);
  EXPECT_EQ(button_from_glfw(GLFW_MOUSE_BUTTON_LEFT), PointerButton::Primary);
  EXPECT_EQ(button_from_glfw(GLFW_MOUSE_BUTTON_RIGHT), PointerButton::Secondary);
  EXPECT_EQ(button_from_glfw(GLFW_MOUSE_BUTTON_MIDDLE), PointerButton::Middle);
  // Further buttons give no value, so callers must test the result before using it.
  EXPECT_EQ(button_from_glfw(GLFW_MOUSE_BUTTON_4), std::nullopt);
}

}  // namespace
}  // namespace trellis
