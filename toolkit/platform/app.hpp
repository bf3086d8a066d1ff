#pragma once
// The application object: owns the windows, runs the event loop on the thread that
// started the program, draws on a drawing thread of its own, describes the device and
// opens web addresses. Knows nothing about any particular program.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/core/error_report.hpp"
#include "toolkit/core/web_address.hpp"
#include "toolkit/paint/geometry.hpp"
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
// on whatever thread does that. Without a source: built-in theme, dark, blue, scale 1.
class LookSource {
 public:
  virtual ~LookSource() = default;
  virtual ThemeSpec theme_spec() = 0;
  virtual Variant variant() = 0;
  virtual Color primary() = 0;
  // The user scale factor; may write a report each time it is asked.
  virtual float user_scale() = 0;
};

class App {
 public:
  enum class Mode { Desktop, Headless };

  // Headless apps create windows that are never shown on screen (tests).
  explicit App(std::string id, Mode mode = Mode::Desktop);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const std::string& id() const;

  // A new window with a title. Any thread; the platform window is created on the main
  // thread once the loop runs and the window is shown.
  std::shared_ptr<Window> new_window(std::string title);

  // Runs the event loop on the calling thread (the one that started the program).
  // Returns 0 when a pass has removed at least one closed window and none remains;
  // 1 when a window could not be created (after reporting "window creation error").
  // A display that cannot be opened is reported and returns 1 at once.
  int run();

  DeviceInfo device() const;

  // Starts "xdg-open" with the address as its only argument, without waiting; the
  // child is reaped. A failure to start comes back as an error.
  std::optional<Error> open_url(const WebAddress& address);

  void set_look_source(std::shared_ptr<LookSource> source);
  // Re-applies the look to every open window on the drawing thread: theme, variant,
  // primary colour, layout and scale factor worked out anew; sizes kept in units.
  // Never blocks the caller.
  void apply_look();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace trellis
