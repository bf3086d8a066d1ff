// Time from a write of the appearance settings file to every open window drawn with
// the new look, with 1, 10 and 50 main windows open on the X display (Xvfb when
// DISPLAY is unset). The write is what a Settings window's "Apply" does; the watcher
// sees it, reloads, and hands the change to the drawing thread.
//
//   bench_appearance_apply [rounds]     (default 15 changes of each kind per count)
//
// Two kinds of change: the theme variant (every window redrawn) and the scale (every
// window laid out anew, resized on screen and redrawn). Target: under 50 ms for 10
// windows. The "hand-over" column is the part before drawing: from the write to the
// watcher's first call of apply_appearance.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/main_window.hpp"
#include "appearance/appearance_startup.hpp"
#include "support/support.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/window/window_core.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vistrel::AppearanceSettings;

constexpr trellis::Size kMainWindowUnits{400, 600};

// What the last frame of each window showed, filled in by the frame listener.
class Frames {
 public:
  void on_frame(trellis::Window& w) {
    const Shown shown{w.core().theme().variant, w.scale_factor(), w.core().size()};
    std::lock_guard lock(mutex_);
    last_[&w] = shown;
    changed_.notify_all();
  }

  // Waits until each of `windows` has drawn a frame with `variant` at `scale` and its
  // size in units; false after 10 s.
  bool wait_all(const std::vector<std::shared_ptr<trellis::Window>>& windows,
                trellis::Variant variant, float scale) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& w : windows) {
        auto it = last_.find(w.get());
        if (it == last_.end()) return false;
        const Shown& s = it->second;
        if (s.variant != variant || std::abs(s.scale - scale) > 1e-4f) return false;
        if (std::abs(s.units.w - kMainWindowUnits.w) > 1 ||
            std::abs(s.units.h - kMainWindowUnits.h) > 1) {
          return false;
        }
      }
      return true;
    });
  }

 private:
  struct Shown {
    trellis::Variant variant;
    float scale;
    trellis::Size units;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<trellis::Window*, Shown> last_;
};

struct Summary {
  double median = 0, p90 = 0, max = 0;
};

Summary summarize(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  testsupport::ensure_display();
  testsupport::TempDir tmp;
  const std::string dir = tmp.path() + "/trellis";
  AppearanceSettings settings{"dark", 1, "blue"};
  if (auto e = vistrel::save_appearance_settings(settings, dir)) {
    std::fprintf(stderr, "cannot write the settings: %s\n", e->message.c_str());
    return 1;
  }

  trellis::App app("bench-appearance");
  Frames frames;
  app.set_frame_listener([&frames](trellis::Window& w) { frames.on_frame(w); });
  auto look = vistrel::start_appearance(app, dir);
  // The watcher of start_appearance_watcher, with the hand-over timed.
  std::atomic<Clock::rep> first_handover{0};
  auto watcher = std::make_unique<vistrel::AppearanceWatcher>(look, [&] {
    Clock::rep none = 0;
    first_handover.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    vistrel::apply_appearance(app);
  });
  vistrel::AppState state;
  state.Version = "bench";

  std::vector<std::shared_ptr<trellis::Window>> windows;
  bool ok = true;
  std::thread driver([&] {
    std::printf("%-8s %-8s %10s %10s %10s %14s\n", "windows", "change", "median ms", "p90 ms",
                "max ms", "hand-over ms");
    for (size_t count : {1, 10, 50}) {
      while (windows.size() < count)
        windows.push_back(vistrel::show_main_window(app, state, [] {}));
      const auto current =
          settings.theme == "light" ? trellis::Variant::Light : trellis::Variant::Dark;
      if (!frames.wait_all(windows, current, settings.scale)) {
        std::fprintf(stderr, "the windows did not come up\n");
        ok = false;
        break;
      }
      for (const char* change : {"theme", "scale"}) {
        std::vector<double> ms, handover;
        for (int i = 0; i < rounds && ok; ++i) {
          if (change[0] == 't') settings.theme = settings.theme == "light" ? "dark" : "light";
          else settings.scale = settings.scale == 1 ? 1.3f : 1;
          const auto variant =
              settings.theme == "light" ? trellis::Variant::Light : trellis::Variant::Dark;
          first_handover = 0;
          const auto start = Clock::now();
          if (auto e = vistrel::save_appearance_settings(settings, dir)) {
            std::fprintf(stderr, "save failed: %s\n", e->message.c_str());
            ok = false;
          } else if (!frames.wait_all(windows, variant, settings.scale)) {
            std::fprintf(stderr, "%zu windows: the %s change was not drawn within 10 s\n", count,
                         change);
            ok = false;
          } else {
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            const Clock::time_point handed{Clock::duration{first_handover.load()}};
            handover.push_back(std::chrono::duration<double, std::milli>(handed - start).count());
          }
          // Let the write's later events settle before the next change.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const Summary s = summarize(ms);
        std::printf("%-8zu %-8s %10.1f %10.1f %10.1f %14.2f\n", count, change, s.median, s.p90,
                    s.max, summarize(handover).median);
        std::fflush(stdout);
      }
      if (!ok) break;
    }
    for (auto& w : windows) w->close();
  });
  const int status = app.run();
  driver.join();
  watcher->stop();
  return ok && status == 0 ? 0 : 1;
}
