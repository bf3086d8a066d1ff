/*
 * Keeps the state that App, its windows, the event loop and the drawing thread share. A new window
 * gets its theme and listeners and then joins the list under the App mutex; close() only sets a
 * flag and wakes the loop, and release_removed_window() takes the window off the list. Work for
 * the loop goes through a task queue that accepts it only while the loop is marked as running.
 */
#include "toolkit/app/app.hpp"

#include <algorithm>

#include "toolkit/app/app_impl.hpp"
#include "toolkit/app/draw_thread.hpp"
#include "toolkit/app/platform.hpp"
#include "toolkit/core/spawn.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis {

// --- shared state --------------------------------------------------------------------

App::Impl::Impl(std::string app_id, Mode app_mode) : id(std::move(app_id)), mode(app_mode) {}

bool App::Impl::post_to_loop(std::function<void()> task) {
  return post_to_loop_unless_removing(nullptr, std::move(task));
}

// The checks, the push and the wake share one lock, so the loop cannot be marked as ended, nor the
// window as being removed, between check and push. A null window skips the second check.
bool App::Impl::post_to_loop_unless_removing(const AppWindow* window, std::function<void()> task) {
  std::lock_guard lock(mutex);
  if (!loop_running || (window && window->removing)) return false;
  loop_tasks.push_back(std::move(task));
  wake_loop_locked();
  return true;
}

void App::Impl::wake_loop() {
  std::lock_guard lock(mutex);
  wake_loop_locked();
}

void App::Impl::wake_loop_locked() {
  platform->wake_loop_locked();
}

void App::Impl::set_loop_running(bool running) {
  std::lock_guard lock(mutex);
  loop_running = running;
  if (running) loop_thread = std::this_thread::get_id();
}

bool App::Impl::on_loop_thread() const {
  std::lock_guard lock(mutex);
  return loop_running && loop_thread == std::this_thread::get_id();
}

// Hands out a shared reference, so callers can ask the source without holding the mutex, and a
// source replaced meanwhile lives until they finish.
std::shared_ptr<LookSource> App::Impl::look_source() const {
  std::lock_guard lock(mutex);
  return look;
}

Theme App::Impl::current_theme() const {
  return theme_from(look_source().get());
}

Theme App::Impl::theme_from(LookSource* source) {
  if (!source) return resolve_theme(builtin_theme(), Variant::Dark, kDefaultPrimary);
  return resolve_theme(source->theme_spec(), source->variant(), source->primary());
}

float App::Impl::user_scale_from(LookSource* source) {
  return source ? source->user_scale() : 1.0f;
}

std::optional<MonitorInfo> App::Impl::monitor_at(int x, int y) const {
  std::lock_guard lock(mutex);
  if (monitors.empty()) return std::nullopt;
  for (const auto& m : monitors) {
    // The right and bottom edges lie outside: a monitor at x 0 with width 1920 holds 1919, while
    // 1920 falls to a neighbour that starts there.
    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return m;
  }
  return monitors.front();
}

std::vector<std::shared_ptr<AppWindow>> App::Impl::window_snapshot() const {
  std::lock_guard lock(mutex);
  return windows;
}

void release_removed_window(App::Impl& app, const std::shared_ptr<AppWindow>& window,
                            const std::function<void()>& serve_loop_tasks) {
  {
    std::lock_guard lock(app.mutex);
    // Set before the queue is served: from here on, posts naming this window are refused, and
    // those accepted earlier are left to serve_loop_tasks. Otherwise the worker could wait for the
    // loop while the loop waits for the worker below.
    window->removing = true;
  }
  serve_loop_tasks();
  // Dropping the content on the worker, behind what is queued, never pulls a widget
  // away from a running handler, and frees handlers that hold their own window.
  WindowCore& core = window->core();
  core.post_task([&core] { core.set_content(nullptr); });
  core.wait_idle();
  std::lock_guard lock(app.mutex);
  std::erase(app.windows, window);
}

// --- windows ---------------------------------------------------------------------------

AppWindow::AppWindow(std::shared_ptr<App::Impl> app, std::string title, const Theme& theme)
    : app_(std::move(app)), title_(std::move(title)), core_(TextSystem::shared()) {
  core_.set_theme(theme);
}

AppWindow::~AppWindow() = default;

void AppWindow::set_content(std::unique_ptr<Widget> content) {
  core_.set_content(std::move(content));
}

AppWindow::Placement AppWindow::placement() const {
  std::lock_guard lock(mutex_);
  return placement_;
}

bool AppWindow::show_requested() const {
  std::lock_guard lock(mutex_);
  return show_requested_;
}

void AppWindow::keep_size(Size units) {
  std::lock_guard lock(mutex_);
  placement_.size = units;
}

void AppWindow::center_on_screen() {
  {
    // The lock ends before the platform is called, so a platform that reads placement() does not
    // lock mutex_ twice. Before set-up only the wish is stored.
    std::lock_guard lock(mutex_);
    placement_.center = true;
  }
  if (is_set_up()) app_->platform->center(*this);
}

void AppWindow::resize(Size units) {
  {
    std::lock_guard lock(mutex_);
    placement_.size = units;
  }
  if (is_set_up()) app_->platform->apply_size(*this, units);
}

void AppWindow::show() {
  {
    std::lock_guard lock(mutex_);
    show_requested_ = true;
  }
  app_->platform->show(*this);
}

void AppWindow::close() {
  if (closed_.exchange(true)) return;
  app_->wake_loop();
}

// --- the App ---------------------------------------------------------------------------

App::App(std::string id, Mode mode) : impl_(std::make_shared<Impl>(std::move(id), mode)) {
  impl_->platform = make_platform(mode, *impl_);
  impl_->platform->open_early();
  impl_->draw = std::make_unique<DrawThread>(*impl_, impl_->platform->make_presenter());
}

App::~App() {
  // The drawing thread goes first, while the platform and the windows it works with are still
  // there.
  impl_->draw.reset();
  impl_->platform->close_unused();
  // Goes through a copy because each release erases from the list. The loop has ended by now, so
  // there are no loop tasks to serve.
  for (const auto& w : impl_->window_snapshot()) release_removed_window(*impl_, w, [] {});
}

const std::string& App::id() const {
  return impl_->id;
}
App::Mode App::mode() const {
  return impl_->mode;
}

std::shared_ptr<Window> App::new_window(std::string title) {
  auto w = std::make_shared<AppWindow>(impl_, std::move(title), impl_->current_theme());
  w->core().set_dirty_listener([wake = impl_->draw_wake] { wake->signal(); });
  w->core().set_clipboard(impl_->platform->clipboard_for(*w));
  // Raw pointers, since the window's own core holds this listener and a shared one would keep the
  // window alive through itself.
  w->core().set_pointer_shape_listener([app = impl_.get(), window = w.get()](PointerShape shape) {
    app->platform->set_cursor(*window, shape);
  });
  // The window is listed last, so other threads find it in the list only with its listeners in
  // place.
  std::lock_guard lock(impl_->mutex);
  impl_->windows.push_back(w);
  return w;
}

int App::run() {
  return impl_->platform->run_loop();
}

DeviceInfo App::device() const {
  return DeviceInfo{.is_mobile = false, .has_keyboard = true, .is_browser = false};
}

std::optional<Error> App::open_url(const WebAddress& address) {
  return open_web_address(address);
}

void App::set_look_source(std::shared_ptr<LookSource> source) {
  std::lock_guard lock(impl_->mutex);
  impl_->look = std::move(source);
}

void App::apply_look() {
  // Counted before the wake, so the drawing thread can see the request once it is woken.
  impl_->look_requests.fetch_add(1);
  impl_->draw_wake->signal();
}

void App::set_icon(std::vector<Image> sizes) {
  {
    std::lock_guard lock(impl_->mutex);
    // A whole new vector replaces the old one, so a reader still holding the old pointer keeps an
    // unchanged icon.
    impl_->icon = std::make_shared<const std::vector<Image>>(std::move(sizes));
  }
  impl_->platform->icon_changed();
}

void App::wait_drawing_idle() {
  impl_->draw->wait_idle();
}

void App::set_frame_listener(std::function<void(Window&)> listener) {
  std::lock_guard lock(impl_->mutex);
  impl_->frame_listener = std::move(listener);
}

}  // namespace trellis
