#pragma once
// The GLFW callbacks of a platform window, turned into the toolkit's events and state.
// They run on the loop's thread, inside glfwWaitEvents.

struct GLFWwindow;

namespace trellis {

class KeyRoute;

// Sets every callback of `g`, whose user pointer is its AppWindow.
void install_window_callbacks(GLFWwindow* g);

// Where the keys of the running loop's windows go first (null: straight to the window).
void set_key_route(KeyRoute* keys);

}  // namespace trellis
