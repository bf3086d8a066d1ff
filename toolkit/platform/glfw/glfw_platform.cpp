#include "toolkit/platform/glfw/glfw_platform.hpp"
#include "toolkit/platform/glfw/glfw_x11.hpp"

// epoxy/glx.h comes before any other header that may pull in GL/gl.h.
#include <epoxy/glx.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <tuple>

#include "toolkit/a11y/accessibility_bridge.hpp"
#include "toolkit/app/draw_thread.hpp"
#include "toolkit/core/error_report.hpp"
#include "toolkit/platform/glfw/desktop_clipboard.hpp"
#include "toolkit/platform/glfw/desktop_events.hpp"
#include "toolkit/platform/glfw/desktop_settings.hpp"
#include "toolkit/platform/glfw/font_settings.hpp"
#include "toolkit/platform/glfw/gl_presenter.hpp"
#include "toolkit/platform/glfw/glfw_a11y_keys.hpp"
#include "toolkit/platform/glfw/glfw_callbacks.hpp"
#include "toolkit/platform/glfw/leak_checks.hpp"
#include "toolkit/platform/glfw/monitors.hpp"
#include "toolkit/platform/glfw/renderer_choice.hpp"
#include "toolkit/platform/glfw/software_presenter.hpp"
#include "toolkit/platform/glfw/visual_check.hpp"
#include "toolkit/platform/glfw/window_geometry.hpp"
#include "toolkit/platform/glfw/window_icon.hpp"
#include "toolkit/platform/glfw/window_placement.hpp"
#include "toolkit/platform/glfw/x_errors.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {

namespace {

// GLFW reports failures through one callback on the thread that made the call; the
// loop keeps the last description of its own thread as the "window system's reason".
thread_local std::string t_last_glfw_error;

void on_glfw_error(int /*code*/, const char* description) {
  t_last_glfw_error = description ? description : "";
}

std::optional<std::string> take_glfw_error() {
  std::optional<std::string> e;
  if (!t_last_glfw_error.empty()) e = t_last_glfw_error;
  t_last_glfw_error.clear();
  return e;
}

GlfwWindow& state_of(const AppWindow& w) {
  return glfw_state(w);
}

// Reads the monitors anew and gives each the desktop's dots per inch; where the desktop
// sets none, the screen's (at 96 the monitor's own density counts, where it tells it).
void refresh_monitors(App::Impl& app, std::optional<double> dpi) {
  Display* display = glfwGetX11Display();
  if (!dpi) dpi = screen_dpi(display);
  std::vector<MonitorInfo> out = read_monitors(display);
  for (MonitorInfo& m : out) m.density.content_scale = dpi ? float(*dpi / 96.0) : 1.0f;
  std::lock_guard lock(app.mutex);
  app.monitors = std::move(out);
}

void no_context_hints() {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
}

void context_hints() {
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // Flat 2D drawing clipped with scissor rectangles needs neither depth nor stencil.
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
}

// --- the platform --------------------------------------------------------------------

// GLFW is one per process: the Apps that hold it open are counted, and the last to let
// go shuts it down. Main thread only, as App construction, run() and destruction are.
int g_glfw_holders = 0;

void init_x_threads() {
  // Windows are drawn (GLX) on the drawing thread while this thread reads events:
  // Xlib must lock its connection. Has to come before any other Xlib call.
  static const bool done = [] { return XInitThreads() != 0; }();
  (void)done;
}

void run_loop_tasks(App::Impl& app) {
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(app.mutex);
      tasks.swap(app.loop_tasks);
    }
    if (tasks.empty()) return;
    for (auto& t : tasks) t();
  }
}

const std::vector<Image> kNoIcon;

std::shared_ptr<const std::vector<Image>> icon_of(App::Impl& app) {
  std::lock_guard lock(app.mutex);
  return app.icon;
}

// What the display tells about its GL, without making a context.
GlFacts read_gl_facts() {
  GlFacts facts;
  Display* display = glfwGetX11Display();
  if (!display) return facts;
  int opcode = 0, event = 0, error = 0;
  facts.has_glx = XQueryExtension(display, "GLX", &opcode, &event, &error);
  facts.direct = display_is_local(std::getenv("DISPLAY"));
  for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
    facts.gpu_capable =
        facts.gpu_capable || XQueryExtension(display, name, &opcode, &event, &error);
  }
  // Asking the GL itself loads its driver (tens of megabytes): only where it may be a GPU.
  if (!facts.has_glx || !facts.direct || !facts.gpu_capable) return facts;
  const int screen = DefaultScreen(display);
  if (!epoxy_has_glx_extension(display, screen, "GLX_MESA_query_renderer")) return facts;
  unsigned accelerated = 0, version[2] = {0, 0};
  if (glXQueryRendererIntegerMESA(display, screen, 0, GLX_RENDERER_ACCELERATED_MESA,
                                  &accelerated)) {
    facts.renderer_known = true;
    facts.accelerated = accelerated != 0;
    glXQueryRendererIntegerMESA(display, screen, 0, GLX_RENDERER_OPENGL_CORE_PROFILE_VERSION_MESA,
                                version);
    facts.core_version = int(version[0] * 10 + version[1]);
    if (const char* name =
            glXQueryRendererStringMESA(display, screen, 0, GLX_RENDERER_DEVICE_ID_MESA))
      facts.renderer_name = name;
  }
  return facts;
}

// Whether the display's root window names an accessibility bus (the bus launcher of
// the desktop session puts its address there).
bool display_names_accessibility_bus() {
  Display* display = glfwGetX11Display();
  if (!display) return false;
  const Atom atom = XInternAtom(display, "AT_SPI_BUS", True);
  if (atom == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 0, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      type != None;
  if (data) XFree(data);
  return found;
}

// The desktop's presenter: each window goes to the GL or the software presenter, as
// it was made; the GL one is made only once a GL window needs it.
class DesktopPresenter final : public Presenter {
 public:
  explicit DesktopPresenter(App::Impl& app) : app_(app), software_(make_software_presenter()) {}

  // Only software windows are expected.
  void expect(int width, int height) override { software_->expect(width, height); }
  void attach(AppWindow& w) override { of(w).attach(w); }
  void detach(AppWindow& w) override { of(w).detach(w); }
  void present(AppWindow& w, const DisplayList& list, float scale, int width, int height,
               Color clear) override {
    of(w).present(w, list, scale, width, height, clear);
  }

  void end_round(bool presented) override {
    if (gl_) gl_->end_round(presented);
    software_->end_round(presented);
    // Presenting talks to the X server on this thread, and Xlib may read the loop's
    // pending input events (a close request, a key) into its queue while it waits for
    // a reply. The loop sleeps on the connection's socket and would not see them until
    // the next event arrives, so it is woken to look at its queue.
    if (presented) app_.wake_loop();
  }

  std::optional<std::chrono::steady_clock::time_point> wake_at() const override {
    return software_->wake_at();
  }

  void release_all() override {
    if (gl_) gl_->release_all();
    software_->release_all();
  }

 private:
  Presenter& of(const AppWindow& w) {
    if (state_of(w).software) return *software_;
    if (!gl_) gl_ = make_gl_presenter();
    return *gl_;
  }

  App::Impl& app_;
  std::unique_ptr<Presenter> gl_;
  const std::unique_ptr<Presenter> software_;
};

class GlfwPlatform final : public Platform {
 public:
  explicit GlfwPlatform(App::Impl& app) : app_(app) {}

  void open_early() override {
    if (!init_glfw()) take_glfw_error();  // run_loop() tries again and reports
  }

  void close_unused() override {
    if (holds_glfw()) terminate_glfw();
  }

  int run_loop() override;

  void wake_loop_locked() override {
    // Holding the App's mutex keeps GLFW from being terminated meanwhile.
    if (glfw_live_) glfwPostEmptyEvent();
  }

  void show(AppWindow&) override { app_.wake_loop(); }

  void apply_size(AppWindow& window, Size units) override {
    app_.post_to_loop([w = window.shared_from_this(), units] {
      if (glfw_window_of(*w)) apply_size_now(*w, units);
    });
  }

  void center(AppWindow& window) override {
    app_.post_to_loop([w = window.shared_from_this()] {
      if (glfw_window_of(*w)) center_now(*w);
    });
  }

  void icon_changed() override {
    app_.post_to_loop([this] {
      const PackedIcon& icon = packed_icon();
      for (const auto& w : app_.window_snapshot()) {
        if (GLFWwindow* g = glfw_window_of(*w)) set_window_icon(g, icon);
      }
    });
  }

  void set_cursor(AppWindow& window, PointerShape shape) override {
    app_.post_to_loop([this, w = window.shared_from_this(), shape] {
      GLFWwindow* g = glfw_window_of(*w);
      if (!g) return;
      if (shape == PointerShape::IBeam && !ibeam_)
        ibeam_ = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
      glfwSetCursor(g, shape == PointerShape::IBeam ? ibeam_ : nullptr);  // null: the arrow
    });
  }

  float display_factor(const AppWindow& w) override {
    const PixelSize px = w.pixel_size();
    const int cx = w.pos_x.load() + px.width / 2;
    const int cy = w.pos_y.load() + px.height / 2;
    if (auto m = app_.monitor_at(cx, cy)) return trellis::display_factor(m->density);
    return 1;
  }

  std::shared_ptr<Clipboard> clipboard_for(AppWindow& window) override {
    return make_desktop_clipboard(app_.weak_from_this(), &window);
  }

  std::unique_ptr<Presenter> make_presenter() override {
    return std::make_unique<DesktopPresenter>(app_);
  }

 private:
  bool holds_glfw() const {
    std::lock_guard lock(app_.mutex);
    return glfw_live_;
  }

  bool init_glfw() {
    init_x_threads();
    glfwSetErrorCallback(on_glfw_error);
    take_glfw_error();
    if (!glfwInit()) return false;
    install_x_error_handlers();
    follow_desktop_font_settings(glfwGetX11Display(), TextSystem::shared(), true);
    ++g_glfw_holders;
    std::lock_guard lock(app_.mutex);
    glfw_live_ = true;
    return true;
  }

  void terminate_glfw() {
    {
      std::lock_guard lock(app_.mutex);
      glfw_live_ = false;
    }
    if (ibeam_) glfwDestroyCursor(ibeam_);
    ibeam_ = nullptr;
    if (--g_glfw_holders > 0) return;
    keep_libraries_mapped_for_leak_checks();
    glfwTerminate();
  }

  // Creates and places the platform window (not mapped yet), its context sharing with `share`
  // (none to start a share group); false (after the report) when the window system
  // refuses.
  bool create_platform_window(const std::shared_ptr<AppWindow>& w, GLFWwindow* share);
  // Puts a window on screen and hands it to the drawing thread.
  bool bring_up(const std::shared_ptr<AppWindow>& w) {
    if (!create_platform_window(w, share_anchor())) return false;
    GLFWwindow* g = glfw_window_of(*w);
    GlfwWindow& st = state_of(*w);
    // A software window's first frame is drawn while the window is mapped, and sent
    // once it is shown; a GL window is drawn once it is shown.
    if (st.software) app_.draw->attach(w);
    if (icon_of(app_)) set_window_icon(g, packed_icon());
    map_window(g);
    st.shown.store(true);
    if (st.software) w->core().mark_dirty();
    else app_.draw->attach(w);
    focus_window(g);
    if (a11y_) a11y_->window_shown(w);
    return true;
  }
  // The program's icon as the windows' property holds it, packed again only when the
  // App is given another.
  const PackedIcon& packed_icon() {
    const auto icon = icon_of(app_);
    if (!packed_ || icon != packed_from_) {
      packed_icon_ = pack_icon(icon ? *icon : kNoIcon);
      packed_from_ = icon;
      packed_ = true;
    }
    return packed_icon_;
  }
  // One step of taking a closed window off the screen: true once it is removed.
  bool remove_step(const std::shared_ptr<AppWindow>& w);

  // A context of the share group to create the next one from: any window's that is
  // still there (a closing one's too: it goes only after the new one is made). None
  // when no window has a context: the next one starts a new group. GL objects live as
  // long as any context of their group does, so no hidden context is kept for them.
  GLFWwindow* share_anchor() const {
    for (const auto& w : app_.window_snapshot()) {
      GLFWwindow* g = glfw_window_of(*w);
      if (g && !state_of(*w).software) return g;
    }
    return nullptr;
  }

  // The renderer for new windows, worked out when the first is made (loop thread).
  Renderer renderer() {
    if (!renderer_) {
      const char* value = std::getenv("TRELLIS_RENDERER");
      const RendererChoice choice =
          choose_renderer(value ? std::optional<std::string>(value) : std::nullopt, read_gl_facts);
      if (choice.override_error) report_error("Error reading renderer", choice.override_error);
      renderer_ = choice.renderer;
      renderer_forced_ = value && !choice.override_error && *value;
    }
    return *renderer_;
  }

  // Takes up what changed on the desktop since the last look: monitors and work areas
  // are read anew; a new display factor re-scales every window, as a new look does;
  // new font settings redraw every window's text.
  void follow_desktop() {
    const DesktopEvents::Changes changes = desktop_->take();
    if (!changes.monitors && !changes.settings) return;
    if (changes.settings) {
      dpi_ = read_desktop_dpi(glfwGetX11Display(), desktop_->settings_manager());
      if (follow_desktop_font_settings(glfwGetX11Display(), TextSystem::shared(), false)) {
        // The same frames with their glyphs drawn anew (the presenters see that
        // glyphs changed and draw them whole).
        for (const auto& w : app_.window_snapshot()) w->core().mark_dirty();
      }
    }
    std::vector<float> before;
    for (const auto& w : app_.window_snapshot()) before.push_back(display_factor(*w));
    refresh_monitors(app_, dpi_);
    if (changes.monitors) {
      for (const auto& w : app_.window_snapshot()) refit_now(*w);
    }
    std::vector<float> after;
    for (const auto& w : app_.window_snapshot()) after.push_back(display_factor(*w));
    if (before != after) {
      app_.look_requests.fetch_add(1);
      app_.draw_wake->signal();
    }
  }

  App::Impl& app_;
  std::unique_ptr<DesktopEvents> desktop_;  // while the loop runs
  std::optional<double> dpi_;               // the desktop's, as last read (loop thread)
  bool glfw_live_ = false;                  // guarded by the App's mutex: GLFW up, wake-ups allowed
  std::optional<Renderer> renderer_;
  GLFWcursor* ibeam_ = nullptr;  // loop thread; goes with GLFW
  bool renderer_forced_ = false;
  // The icon packed_icon_ was packed from (loop thread).
  std::shared_ptr<const std::vector<Image>> packed_from_;
  PackedIcon packed_icon_;
  bool packed_ = false;
  // The windows on the accessibility bus, while the loop runs and there is one.
  std::unique_ptr<AccessibilityBridge> a11y_;
};

bool GlfwPlatform::create_platform_window(const std::shared_ptr<AppWindow>& w, GLFWwindow* share) {
  const uint64_t looks_before = app_.look_requests.load();
  const MonitorInfo monitor = monitor_for_new(app_, *w);
  const std::shared_ptr<LookSource> source = app_.look_source();
  const float scale = window_scale_factor(App::Impl::user_scale_from(source.get()),
                                          trellis::display_factor(monitor.density));
  w->set_scale(scale);

  const AppWindow::Placement place = w->placement();
  const Size min = w->core().min_size();
  // Within the monitor's work area (what does not fit of the content scrolls).
  const PixelSize limit = fit_limit(app_, nullptr, monitor);
  const PixelSize first = fitted(
      {units_to_pixels(place.size.w, min.w, scale), units_to_pixels(place.size.h, min.h, scale)},
      limit);
  const PixelSize least =
      fitted({units_to_pixels(0, min.w, scale), units_to_pixels(0, min.h, scale)}, limit);
  const int width = first.width, height = first.height;
  // The drawing thread makes ready for the window's first frame while it is made here.
  if (renderer() == Renderer::Software) app_.draw->expect(width, height);

  auto create = [&](bool software) {
    glfwDefaultWindowHints();
    if (software) no_context_hints();
    else context_hints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // The window system's class is the title; the instance is RESOURCE_NAME when set.
    const char* resource = std::getenv("RESOURCE_NAME");
    glfwWindowHintString(GLFW_X11_CLASS_NAME, w->title().c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME,
                         resource && *resource ? resource : w->title().c_str());
    take_glfw_error();
    GLFWwindow* made =
        glfwCreateWindow(width, height, w->title().c_str(), nullptr, software ? nullptr : share);
    install_x_error_handlers();
    return made;
  };
  bool software = renderer() == Renderer::Software;
  GLFWwindow* g = create(software);
  if (!g && !software && !renderer_forced_) {
    // No GL context after all (too old, refused): this window and the ones after it are
    // drawn in software.
    take_glfw_error();
    renderer_ = Renderer::Software;
    software = true;
    g = create(true);
  }
  if (!g) {
    report_error("window creation error", take_glfw_error());
    return false;
  }
  std::shared_ptr<const WindowVisual> visual = read_window_visual(g);
  if (auto problem =
          software ? software_visual_problem(visual.get()) : gl_visual_problem(visual.get())) {
    glfwDestroyWindow(g);
    report_error("window creation error", problem);
    return false;
  }
  if (!w->native) w->native = std::make_unique<GlfwWindow>();
  state_of(*w).glfw = g;
  state_of(*w).software = software;
  state_of(*w).visual = std::move(visual);
  glfwSetWindowUserPointer(g, w.get());
  install_window_callbacks(g);

  // A window just made has the size it was made with and is not mapped yet: its size
  // limits and its place are set without asking the window system for either.
  std::optional<std::pair<int, int>> at;
  if (place.center) at = centred_in_work_area(monitor, width, height);
  place_new_window(g, least, at);
  int x = 0, y = 0;
  if (at) std::tie(x, y) = *at;
  else glfwGetWindowPos(g, &x, &y);
  w->pos_x.store(x);
  w->pos_y.store(y);
  w->set_pixel_size({width, height});
  state_of(*w).requested = {width, height};
  state_of(*w).held_to_screen = width == limit.width || height == limit.height;
  state_of(*w).request_pending = false;
  w->core().set_size({width / scale, height / scale});
  w->mark_set_up();
  // Requests made from other threads while the window was being made: placement
  // asked for before it counted as set up, and a look applied while it did not yet
  // take part, are taken up now.
  const AppWindow::Placement now = w->placement();
  if (!(now.size == place.size)) apply_size_now(*w, now.size);
  if (now.center && !place.center) center_now(*w, monitor);
  if (app_.look_requests.load() != looks_before) {
    app_.look_requests.fetch_add(1);
    app_.draw_wake->signal();
  }
  return true;
}

bool GlfwPlatform::remove_step(const std::shared_ptr<AppWindow>& w) {
  if (GLFWwindow* g = glfw_window_of(*w)) {
    GlfwWindow& st = state_of(*w);
    if (!st.detach_requested) {
      st.detach_requested = true;
      if (a11y_) a11y_->window_removed(w);
      app_.draw->detach(w);
      return false;
    }
    if (!w->detached.load()) return false;
    glfwDestroyWindow(g);
    st.glfw = nullptr;
  }
  release_removed_window(app_, w, [this] { run_loop_tasks(app_); });
#if defined(__GLIBC__)
  // What the window's widgets, text and worker freed sits in the arenas of the threads
  // that freed it; it goes back to the system now rather than staying with the process.
  malloc_trim(0);
#endif
  return true;
}

int GlfwPlatform::run_loop() {
  if (!holds_glfw() && !init_glfw()) {
    const char* display = std::getenv("DISPLAY");
    report_error(display && *display ? "Cannot open display " + std::string(display)
                                     : std::string("Cannot open display: DISPLAY is not set"),
                 take_glfw_error());
    return 1;
  }
  app_.set_loop_running(true);
  desktop_ = std::make_unique<DesktopEvents>(glfwGetX11Display());
  dpi_ = read_desktop_dpi(glfwGetX11Display(), desktop_->settings_manager());
  refresh_monitors(app_, dpi_);
  a11y_ = AccessibilityBridge::start(app_.id, display_names_accessibility_bus());
  KeyRoute keys(app_);
  keys.set_bridge(a11y_.get());
  set_key_route(&keys);

  int result = 0;
  for (;;) {
    run_loop_tasks(app_);
    bool removed = false, failed = false;
    for (const auto& w : app_.window_snapshot()) {
      if (w->closed()) {
        removed = remove_step(w) || removed;
      } else if (w->show_requested() && !glfw_window_of(*w) && !bring_up(w)) {
        failed = true;
        break;
      }
    }
    if (failed) {
      result = 1;
      break;
    }
    if (removed) {
      std::lock_guard lock(app_.mutex);
      if (app_.windows.empty()) break;
    }
    // Held keys are let on when their answers come (which wakes the loop) or once
    // they are overdue.
    if (const auto wait = keys.wait_seconds()) {
      glfwWaitEventsTimeout(*wait);
    } else {
      glfwWaitEvents();
    }
    keys.release();
    follow_desktop();
  }

  // Shutting down: nothing new reaches the loop; what did is still served while the
  // window system is there.
  app_.set_loop_running(false);
  set_key_route(nullptr);
  keys.set_bridge(nullptr);
  a11y_.reset();
  run_loop_tasks(app_);
  app_.draw->stop_presenting();
  for (const auto& w : app_.window_snapshot()) {
    if (GLFWwindow* g = glfw_window_of(*w)) {
      glfwDestroyWindow(g);
      state_of(*w).glfw = nullptr;
    }
  }
  desktop_.reset();
  terminate_glfw();
  return result;
}

}  // namespace

GlfwWindow& glfw_state(const AppWindow& window) {
  return static_cast<GlfwWindow&>(*window.native);
}

GLFWwindow* glfw_window_of(const AppWindow& window) {
  return window.native ? static_cast<const GlfwWindow&>(*window.native).glfw : nullptr;
}

bool iconified(const AppWindow& window) {
  return window.native && static_cast<const GlfwWindow&>(*window.native).iconified.load();
}

bool take_exposed(AppWindow& window) {
  return window.native && static_cast<GlfwWindow&>(*window.native).exposed.exchange(false);
}

std::unique_ptr<Platform> make_glfw_platform(App::Impl& app) {
  return std::make_unique<GlfwPlatform>(app);
}

}  // namespace trellis
