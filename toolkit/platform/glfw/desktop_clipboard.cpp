#include "toolkit/platform/glfw/desktop_clipboard.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace trellis {

namespace {

// The desktop clipboard for one window: reads and writes go through the loop's
// thread; a caller on another thread waits for the answer, unless the loop is not
// running or the window is being removed, when the App's in-memory clipboard serves.
class DesktopClipboard final : public Clipboard {
 public:
  DesktopClipboard(std::weak_ptr<App::Impl> app, AppWindow* window)
      : app_(std::move(app)), window_(window) {}

  std::string get() override {
    auto app = app_.lock();
    if (!app) return {};
    if (app->on_loop_thread()) return read_desktop(*app);
    auto answer = std::make_shared<Answer>();
    if (!app->post_to_loop_unless_removing(window_,
                                           [app, answer] { answer->give(read_desktop(*app)); })) {
      return app->memory_clipboard->get();
    }
    return answer->wait();
  }

  void set(const std::string& text) override {
    auto app = app_.lock();
    if (!app) return;
    app->memory_clipboard->set(text);
    if (app->on_loop_thread()) {
      glfwSetClipboardString(nullptr, text.c_str());
      return;
    }
    auto answer = std::make_shared<Answer>();
    if (app->post_to_loop_unless_removing(window_, [text, answer] {
          glfwSetClipboardString(nullptr, text.c_str());
          answer->give({});
        })) {
      answer->wait();
    }
  }

 private:
  struct Answer {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::string> value;
    void give(std::string v) {
      std::lock_guard lock(mutex);
      value = std::move(v);
      cv.notify_all();
    }
    std::string wait() {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return value.has_value(); });
      return *value;
    }
  };

  static std::string read_desktop(App::Impl&) {
    // Empty when the clipboard holds no text.
    const char* s = glfwGetClipboardString(nullptr);
    return s ? std::string(s) : std::string();
  }

  std::weak_ptr<App::Impl> app_;
  AppWindow* window_;
};

}  // namespace

std::shared_ptr<Clipboard> make_desktop_clipboard(std::weak_ptr<App::Impl> app, AppWindow* window) {
  return std::make_shared<DesktopClipboard>(std::move(app), window);
}

}  // namespace trellis
