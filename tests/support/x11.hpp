#pragma once
// Inspecting and driving windows on the X display for end-to-end tests: find a
// program's window by its title, read its class hint and geometry, close it as a
// window manager would, send real keyboard and pointer input through XTest, read
// pixels and take screenshots.
//
//   testsupport::ensure_display();
//   testsupport::XDisplay x;
//   testsupport::XWindow w = x.wait_for_window("Vistrel", program.pid());
//   ASSERT_NE(w, 0u);
//   EXPECT_EQ(x.class_hint(w)->class_name, "Vistrel");
//   x.focus(w);
//   x.key("Tab");
//   x.key("space");
//   x.send_delete_window(w);
//
// Errors from the X server (a window that went away meanwhile) never end the test
// program: they are ignored and the query returns nothing.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// An X window id (the Xlib Window type, without pulling Xlib into every test).
using XWindow = unsigned long;

class XDisplay {
 public:
  // Opens the display named by DISPLAY (see ensure_display()). Throws
  // std::runtime_error when it cannot be opened.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // The Xlib Display*, for anything not covered here.
  void* native() const;
  XWindow root() const;
  int screen_width() const;
  int screen_height() const;

  // Windows anywhere in the tree whose title (_NET_WM_NAME, else WM_NAME) is `title`;
  // with `pid` > 0 only those whose _NET_WM_PID is that process.
  std::vector<XWindow> find_windows(const std::string& title, pid_t pid = 0);
  // Waits until such a window is mapped (viewable); 0 on timeout.
  XWindow wait_for_window(const std::string& title, pid_t pid = 0, int timeout_ms = 10000);
  // Waits until the window no longer exists or is no longer mapped.
  bool wait_for_window_gone(XWindow window, int timeout_ms = 10000);

  std::string title(XWindow window);
  bool viewable(XWindow window);

  // WM_CLASS: instance (res_name) and class (res_class).
  struct ClassHint {
    std::string instance;
    std::string class_name;
  };
  std::optional<ClassHint> class_hint(XWindow window);

  // The window's inside (without decorations) in root coordinates.
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<Geometry> geometry(XWindow window);
  // Waits until the geometry satisfies `pred` (after a resize the program makes).
  std::optional<Geometry> wait_for_geometry(XWindow window,
                                            const std::function<bool(const Geometry&)>& pred,
                                            int timeout_ms = 10000);
  // Waits until the window has exactly this size. The result is true only when it got
  // it, and holds the last geometry seen either way (for the failure's message).
  struct SizeWait {
    std::optional<Geometry> last;
    bool reached = false;
    explicit operator bool() const { return reached; }
    const Geometry* operator->() const { return &*last; }
    const Geometry& operator*() const { return *last; }
  };
  SizeWait wait_for_size(XWindow window, int width, int height, int timeout_ms = 10000);

  // Sends WM_DELETE_WINDOW, as a window manager does when the user clicks the
  // title bar's close button.
  void send_delete_window(XWindow window);
  // Resizes the window from outside, as a user dragging its border would.
  void resize(XWindow window, int width, int height);

  // Sends the window's program a _NET_WM_PING, as a window manager does, and waits for
  // its answer: what the program asked of the server before it answered (a new
  // window's request for the focus, say) has been handled or passed on by then. False
  // when no answer comes within `timeout_ms`.
  bool ping(XWindow window, int timeout_ms = 10000);
  // Gives the window the keyboard focus (there is no window manager to do it).
  void focus(XWindow window);
  // The window that has the keyboard focus (0 for none or the root).
  XWindow input_focus();
  // Waits until `window` has the keyboard focus; false after `timeout_ms`.
  bool wait_for_focus(XWindow window, int timeout_ms = 2000);
  // Presses and releases a key by its keysym name ("Tab", "space", "Return", "a"),
  // holding the modifier keys named in `modifiers` ("Shift_L", "Control_L").
  void key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
  // Types plain ASCII text key by key.
  void type_text(const std::string& text);
  // Types any text (UTF-8) key by key, as a keyboard of another layout would: each
  // character goes on a key the keyboard leaves free, kept for it until this
  // connection closes (a program reads a key's symbol when the press reaches it, so
  // the key must not change meanwhile), then freed again.
  void type_unicode(const std::string& utf8);
  // Moves the pointer to root coordinates.
  void move_pointer(int x, int y);
  // Presses or releases a pointer button (1 primary, 2 middle, 3 secondary).
  void button(int button, bool press);
  // Moves there, presses and releases.
  void click(int x, int y, int button = 1);

  // Saves a PNG of the screen, or of the part of it that one window covers (taken
  // from the root window: GL windows read back black on their own), with
  // ImageMagick's import. False when that fails.
  bool screenshot(const std::string& path, XWindow window = 0);

  // The screen's colour at root coordinates, 0xRRGGBB.
  uint32_t pixel(int x, int y);
  // The colours of a rectangle of the screen, row by row; empty when it cannot be read.
  std::vector<uint32_t> pixels(int x, int y, int width, int height);
  // Waits until every request so far has been handled by the server.
  void sync();

 private:
  struct Impl;
  Impl* impl_;
};

// The same as XDisplay::screenshot, on a connection of its own.
bool screenshot(const std::string& path, XWindow window = 0);

}  // namespace testsupport
