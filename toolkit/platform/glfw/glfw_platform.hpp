#pragma once
// The desktop platform on GLFW: the event loop, platform windows, input callbacks,
// monitors and the desktop clipboard; frames go on screen through the GL presenter.
// Everything here runs on the loop's thread unless it says otherwise.

#include <atomic>
#include <memory>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/app/platform.hpp"
#include "toolkit/input/click_counter.hpp"

struct GLFWwindow;
typedef struct _XDisplay Display;

namespace trellis {

struct WindowVisual;

// A window's GLFW state. The loop's thread owns it; the drawing thread reads `glfw`
// while the window is attached to it.
struct GlfwWindow final : PlatformWindow {
  GLFWwindow* glfw = nullptr;
  bool detach_requested = false;
  bool software = false;  // presented by the software presenter (no GL context)
  // The window's visual as it was made; the drawing thread reads it once attached.
  std::shared_ptr<const WindowVisual> visual;
  // Frames may go to the window system: the window has been mapped (and is viewable,
  // or its wait for that is over). The software presenter draws a window's first frame
  // while the window is still being set up, and sends it once this is set. Set on the
  // loop's thread, read by the drawing thread.
  std::atomic<bool> shown{false};
  // The window system asked for the window to be drawn again (an expose): set on the
  // loop's thread, taken by the drawing thread.
  std::atomic<bool> exposed{false};
  // The window is iconified (minimised): set on the loop's thread, read by the drawing
  // thread, which lets go of what it keeps for drawing the window meanwhile.
  std::atomic<bool> iconified{false};
  // The size last asked of the window system, and whether it has yet to arrive.
  PixelSize requested;
  bool request_pending = false;
  // What was asked was held to the monitor's work area: the window manager may take a
  // little more off for its frame, which is not a size of the user's.
  bool held_to_screen = false;
  // Pointer state for turning GLFW callbacks into events.
  double cursor_x = 0, cursor_y = 0;
  ClickCounter clicks;
};

// The desktop platform's state of a window that has one (loop thread).
GlfwWindow& glfw_state(const AppWindow& window);
// The GLFW state of a window of the desktop platform (null before it is made).
GLFWwindow* glfw_window_of(const AppWindow& window);
// Whether the window was exposed since this was last asked (drawing thread).
bool take_exposed(AppWindow& window);
// Whether the window is iconified now (drawing thread).
bool iconified(const AppWindow& window);

std::unique_ptr<Platform> make_glfw_platform(App::Impl& app);

// While one lives, the X protocol errors its thread meets (a request it makes and
// then syncs) are counted instead of reported: for requests that may fail by design,
// such as attaching shared memory to a server on another machine.
class XErrorTrap {
 public:
  XErrorTrap();
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  // Waits for the server to answer everything sent so far; the errors met meanwhile.
  int sync(Display* display);

 private:
  friend int count_trapped_error();
  XErrorTrap* outer_;
  int errors_ = 0;
};

}  // namespace trellis
