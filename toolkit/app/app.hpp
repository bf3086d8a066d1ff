#pragma once
// The application object: owns the windows, runs the event loop on the thread that
// started the program, draws on a drawing thread of its own, describes the device and
// opens web addresses. Knows nothing about any particular program.
//
// Threads: the loop (run()) and every window-system call happen on the thread that
// calls run(); windows are drawn on the App's drawing thread, which also re-applies
// the look; each window's input and handlers run on that window's worker. Every
// method below may be called from any thread unless it says otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/core/error_report.hpp"
#include "toolkit/core/web_address.hpp"
#include "toolkit/paint/geometry.hpp"
#include "toolkit/paint/image.hpp"
#include "toolkit/theme/theme.hpp"

namespace trellis {

class Window;
class Widget;

// What the toolkit knows about the device. On the Linux desktop: not mobile, has a
// keyboard, not inside a browser.
struct DeviceInfo {
  bool is_mobile = false;
  bool has_keyboard = true;
  bool is_browser = false;
};

// Where the current look comes from. The program supplies one (for example backed by
// a settings file); every call is made when a window's look or scale is worked out,
// on whatever thread does that (a thread creating a window, the loop's thread when a
// window is set up, the drawing thread when the look is applied), so an
// implementation must be thread-safe. Without a source: built-in theme, dark, blue,
// scale 1.
class LookSource {
 public:
  virtual ~LookSource() = default;
  virtual ThemeSpec theme_spec() = 0;
  virtual Variant variant() = 0;
  virtual Color primary() = 0;
  // The user scale factor; may write a report each time it is asked. It is asked
  // exactly once each time a window's scale factor is worked out.
  virtual float user_scale() = 0;
};

// The primary colour when no LookSource says otherwise.
inline constexpr Color kDefaultPrimary = rgb(0x21, 0x6e, 0xd9);

class App {
 public:
  enum class Mode { Desktop, Headless };

  // Headless apps create windows that are never shown on screen (tests): each has
  // its WindowCore (tree, layout, focus, events, handlers) and no window-system
  // window; show() sets it up at once at its requested size, with display factor 1.
  // A desktop App connects to the window system here, before it starts any thread,
  // so create it on the thread that will call run(), before the program starts
  // threads of its own (loading the GL driver is slower with more threads around).
  explicit App(std::string id, Mode mode = Mode::Desktop);
  // Stops drawing, releases the content of every window still open (so handlers
  // that hold their window cannot keep it alive) and joins the workers the App holds
  // the last reference to. The loop must have ended (or never run).
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string& id() const;
  Mode mode() const;

  // A new window with a title, using the current look. The platform window is
  // created on the loop's thread once the loop runs and the window is shown.
  std::shared_ptr<Window> new_window(std::string title);

  // Runs the event loop on the calling thread (the one that started the program).
  // Returns 0 when a pass has removed at least one closed window and none remains;
  // 1 when a window could not be created (after reporting "window creation error"
  // with the window system's reason). A display that cannot be opened is reported
  // (naming the display) and returns 1 at once. Headless: waits until a pass has
  // removed a closed window and none remains, then returns 0.
  int run();

  DeviceInfo device() const;

  // Starts "xdg-open" with the address's text form as its only argument, without
  // waiting; the child is reaped. A failure to start comes back as an error.
  std::optional<Error> open_url(const WebAddress& address);

  // The source of theme, variant, primary colour and user scale for windows created
  // from now on and for every apply_look().
  void set_look_source(std::shared_ptr<LookSource> source);
  // Re-applies the look to every open window on the drawing thread: theme, variant,
  // primary colour, layout, redraw, and the scale factor worked out anew; each window
  // keeps its size in units (never below its content's minimum). Never blocks the
  // caller: it only records the request and wakes the drawing thread.
  void apply_look();

  // The program's icon, as every window shows it (on the desktop: the window manager's
  // title bar and task switcher), one image for each size it comes in (8-bit RGBA,
  // not premultiplied). Windows open and opened later take it; an empty list leaves
  // the window manager's own.
  void set_icon(std::vector<Image> sizes);

  // Blocks until the drawing thread has handled everything handed to it so far
  // (look applications included). For tests; never from the drawing thread.
  void wait_drawing_idle();

  // Called on the drawing thread after a window's frame has been put on screen
  // (benchmarks and tests watch the first frame). Set before run().
  void set_frame_listener(std::function<void(Window&)> listener);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace trellis
