#pragma once
// The desktop's changes that concern every window, followed as they happen: the
// monitors (RandR screen, output and CRTC changes), the work areas the window manager
// leaves (_NET_WORKAREA and its per-monitor areas, the current desktop) and the
// desktop's settings (the X resources on the root window, the XSETTINGS manager's
// settings, a manager starting or ending).
//
// GLFW reads and handles every X event inside glfwWaitEvents and drops those of windows
// it does not know, such as the root window's. So the events are noticed as Xlib turns
// them from the wire into its queue: a hook chained after Xlib's own converter (and
// RandR's) marks what changed. The hook may run on any thread that reads the
// connection (the drawing thread too, while it waits for a reply) with the
// connection's lock held, so it only sets flags; the loop takes them after each wait.

typedef struct _XDisplay Display;

namespace trellis {

class DesktopEvents {
 public:
  // Asks the server for the events and puts the hooks in place. Loop thread; one at a
  // time per process.
  explicit DesktopEvents(Display* display);
  // Takes the hooks out again.
  ~DesktopEvents();
  DesktopEvents(const DesktopEvents&) = delete;
  DesktopEvents& operator=(const DesktopEvents&) = delete;

  struct Changes {
    bool monitors = false;  // monitors or work areas
    bool settings = false;  // desktop settings (the display factor among them)
  };
  // What changed since the last call. Loop thread.
  Changes take();

  // The window of the XSETTINGS manager of the default screen, None when none runs.
  // Found anew when a manager starts or ends. Loop thread.
  unsigned long settings_manager() const;

 private:
  void find_settings_manager();
  Display* display_;
};

}  // namespace trellis
