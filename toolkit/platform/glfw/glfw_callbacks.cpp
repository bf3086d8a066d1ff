#include "toolkit/platform/glfw/glfw_callbacks.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>

#include "toolkit/platform/glfw/glfw_a11y_keys.hpp"
#include "toolkit/platform/glfw/glfw_input.hpp"
#include "toolkit/platform/glfw/glfw_platform.hpp"
#include "toolkit/theme/scale.hpp"

namespace trellis {

namespace {

// Where the running loop's windows' keys go first.
KeyRoute* g_keys = nullptr;

GlfwWindow& state_of(const AppWindow& w) {
  return glfw_state(w);
}

AppWindow& window_of(GLFWwindow* g) {
  return *static_cast<AppWindow*>(glfwGetWindowUserPointer(g));
}

// A pointer event for its window, behind the keys held for the key listeners' answer
// where there are any: a click acts after the keys typed before it.
template <class Event>
void post_pointer(AppWindow& w, const Event& e) {
  if (!g_keys) return w.core().post(e);
  g_keys->pointer([win = w.weak_from_this(), e] {
    if (auto live = win.lock()) live->core().post(e);
  });
}

Point to_units(const AppWindow& w, double x, double y) {
  const float s = w.scale_factor();
  return {static_cast<float>(x / s), static_cast<float>(y / s)};
}

void on_framebuffer_size(GLFWwindow* g, int width, int height) {
  AppWindow& w = window_of(g);
  GlfwWindow& st = state_of(w);
  if (width > kMaxWindowPixels || height > kMaxWindowPixels) {
    // Made larger from outside than any frame can be (a client resizing it without a
    // window manager, which would honour the size limits): nothing is drawn at that
    // size, since a frame of it would not fit in one request or in memory, and the
    // window is asked back within bounds, where drawing resumes.
    w.set_pixel_size({0, 0});
    glfwSetWindowSize(g, std::min(width, kMaxWindowPixels), std::min(height, kMaxWindowPixels));
    return;
  }
  const PixelSize px{width, height};
  w.set_pixel_size(px);
  if (width > 0 && height > 0) {
    const float s = w.scale_factor();
    const Size units{width / s, height / s};
    w.core().set_size(units);
    // A size of the window's own (the user's, or the window manager's) is the size it
    // keeps from now on; one on the way to the size asked for is not.
    const bool trimmed =
        st.held_to_screen && px.width <= st.requested.width && px.height <= st.requested.height;
    if (px == st.requested) st.request_pending = false;
    else if (!st.request_pending && !trimmed) w.keep_size(units);
  }
  w.core().mark_dirty();
}

void on_window_pos(GLFWwindow* g, int x, int y) {
  AppWindow& w = window_of(g);
  w.pos_x.store(x);
  w.pos_y.store(y);
}

void on_refresh(GLFWwindow* g) {
  AppWindow& w = window_of(g);
  state_of(w).exposed.store(true);
  w.core().mark_dirty();
}

void on_close(GLFWwindow* g) {
  glfwSetWindowShouldClose(g, GLFW_FALSE);
  window_of(g).close();
}

void on_iconify(GLFWwindow* g, int iconified) {
  AppWindow& w = window_of(g);
  state_of(w).iconified.store(iconified == GLFW_TRUE);
  // A round of the drawing thread lets go of the window's image, or draws it anew.
  w.core().mark_dirty();
}

void on_focus(GLFWwindow* g, int focused) {
  window_of(g).core().post(ActivationEvent{focused == GLFW_TRUE});
}

void on_key(GLFWwindow* g, int key, int scancode, int action, int mods) {
  if (g_keys) return g_keys->key(window_of(g), key, scancode, action, mods);
  const Key k = key_from_glfw(key, has_layout_name(key) ? glfwGetKeyName(key, scancode) : nullptr);
  if (k == Key::Unknown) return;
  const KeyAction a = action == GLFW_PRESS    ? KeyAction::Press
                      : action == GLFW_REPEAT ? KeyAction::Repeat
                                              : KeyAction::Release;
  window_of(g).core().post(KeyEvent{k, a, mods_from_glfw(mods)});
}

void on_char(GLFWwindow* g, unsigned int codepoint) {
  if (g_keys) return g_keys->character(window_of(g), codepoint);
  window_of(g).core().post(CharEvent{static_cast<char32_t>(codepoint)});
}

void on_cursor_pos(GLFWwindow* g, double x, double y) {
  AppWindow& w = window_of(g);
  GlfwWindow& st = state_of(w);
  st.cursor_x = x;
  st.cursor_y = y;
  PointerEvent e;
  e.kind = PointerEvent::Kind::Move;
  e.pos = to_units(w, x, y);
  post_pointer(w, e);
}

void on_cursor_enter(GLFWwindow* g, int entered) {
  if (entered) return;
  AppWindow& w = window_of(g);
  PointerEvent e;
  e.kind = PointerEvent::Kind::Leave;
  e.pos = to_units(w, state_of(w).cursor_x, state_of(w).cursor_y);
  post_pointer(w, e);
}

void on_mouse_button(GLFWwindow* g, int button, int action, int mods) {
  const auto b = button_from_glfw(button);
  if (!b) return;
  AppWindow& w = window_of(g);
  PointerEvent e;
  e.kind = action == GLFW_PRESS ? PointerEvent::Kind::Press : PointerEvent::Kind::Release;
  e.pos = to_units(w, state_of(w).cursor_x, state_of(w).cursor_y);
  e.button = *b;
  e.mods = mods_from_glfw(mods);
  if (action == GLFW_PRESS)
    e.click_count =
        state_of(w).clicks.press(button, state_of(w).cursor_x, state_of(w).cursor_y, glfwGetTime());
  post_pointer(w, e);
}

// GLFW's scroll callback carries no modifiers: the keys held are those GLFW has seen
// go down in the window and not yet up.
unsigned scroll_mods(GLFWwindow* g) {
  const auto held = [g](int a, int b) {
    return glfwGetKey(g, a) == GLFW_PRESS || glfwGetKey(g, b) == GLFW_PRESS;
  };
  unsigned mods = ModNone;
  if (held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT)) mods |= ModShift;
  if (held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL)) mods |= ModCtrl;
  if (held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT)) mods |= ModAlt;
  return mods;
}

void on_scroll(GLFWwindow* g, double dx, double dy) {
  AppWindow& w = window_of(g);
  post_pointer(w, ScrollEvent{to_units(w, state_of(w).cursor_x, state_of(w).cursor_y),
                              static_cast<float>(dx), static_cast<float>(dy), scroll_mods(g)});
}

}  // namespace

void set_key_route(KeyRoute* keys) {
  g_keys = keys;
}

void install_window_callbacks(GLFWwindow* g) {
  glfwSetFramebufferSizeCallback(g, on_framebuffer_size);
  glfwSetWindowPosCallback(g, on_window_pos);
  glfwSetWindowRefreshCallback(g, on_refresh);
  glfwSetWindowCloseCallback(g, on_close);
  glfwSetWindowFocusCallback(g, on_focus);
  glfwSetWindowIconifyCallback(g, on_iconify);
  glfwSetKeyCallback(g, on_key);
  glfwSetCharCallback(g, on_char);
  glfwSetCursorPosCallback(g, on_cursor_pos);
  glfwSetCursorEnterCallback(g, on_cursor_enter);
  glfwSetMouseButtonCallback(g, on_mouse_button);
  glfwSetScrollCallback(g, on_scroll);
}

}  // namespace trellis
