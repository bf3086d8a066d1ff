#pragma once
// The real program on a desktop with a window manager (openbox) and real time passing:
// windows are reparented into frames, new windows take the focus the way the window
// manager gives it, and pictures of windows are read back from the screen to compare.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../vistrel_fixture.hpp"
#include "support/png_writer.hpp"
#include "support/window_manager.hpp"
#include "toolkit/theme/theme.hpp"

namespace e2e {

inline const std::vector<std::string> kWindowTitles = {"Vistrel", "Vistrel Connections",
                                                       "Vistrel Settings"};

inline void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Checks `pred` every 10 ms until it holds; false once `timeout_ms` has passed.
inline bool poll_until(const std::function<bool()>& pred, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    sleep_ms(10);
  }
  return true;
}

class DesktopTest : public VistrelTest {
 protected:
  static void SetUpTestSuite() {
    VistrelTest::SetUpTestSuite();
    testsupport::ensure_window_manager();
  }

  void SetUp() override {
    VistrelTest::SetUp();
    ASSERT_FALSE(testsupport::window_manager_name(*x_).empty()) << "no window manager runs";
    // The pointer over the bare desktop: no window shows a hover look.
    x_->move_pointer(0, 0);
  }

  void TearDown() override {
    if (!program_) return;
    if (HasFailure() && program_->running()) save_screen("failed");
    close_program();
  }

  // A name for files of this test: suite, test and parameter, with '/' replaced.
  static std::string test_name() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
  }

  // Saves the whole screen as test-pictures/e2e-desktop-<test>-<what>.png in the build
  // directory.
  void save_screen(const std::string& what) {
    const std::string path =
        rendertest::picture_dir() + "/e2e-desktop-" + test_name() + "-" + what + ".png";
    if (x_->screenshot(path)) std::cerr << "screen saved to " << path << "\n";
  }

  // Saves a window's picture the same way, for comparing by eye what a test compared.
  void save_picture(const Picture& p, const std::string& what) {
    const std::string path =
        rendertest::picture_dir() + "/e2e-desktop-" + test_name() + "-" + what + ".png";
    if (write_picture(p, path)) std::cerr << "picture saved to " << path << "\n";
  }

  // The part of the window that lies on the screen (a window can be larger than it).
  Picture capture_on_screen(testsupport::XWindow w) {
    Picture p;
    auto g = x_->geometry(w);
    if (!g) return p;
    const int left = std::max(g->x, 0), top = std::max(g->y, 0);
    const int right = std::min(g->x + g->width, x_->screen_width());
    const int bottom = std::min(g->y + g->height, x_->screen_height());
    if (right <= left || bottom <= top) return p;
    p.rgb = x_->pixels(left, top, right - left, bottom - top);
    if (p.rgb.empty()) return p;
    p.width = right - left;
    p.height = bottom - top;
    return p;
  }

  // Whether the window shows a frame of the program's default (dark) look: a good part
  // of what is on screen is the window background, and something is drawn on it.
  bool drawn(testsupport::XWindow w) {
    const trellis::Color bg = trellis::builtin_theme().dark.background;
    const uint32_t background = uint32_t(bg.r) << 16 | uint32_t(bg.g) << 8 | bg.b;
    const Picture p = capture_on_screen(w);
    if (p.empty()) return false;
    const auto n = std::count(p.rgb.begin(), p.rgb.end(), background);
    return n >= long(p.rgb.size()) / 4 && n < long(p.rgb.size()) * 99 / 100;
  }

  // The window's picture once it has stopped changing: two pictures 300 ms apart are
  // the same. The last picture when it keeps changing for `timeout_ms`.
  Picture settled_capture(testsupport::XWindow w, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Picture last = capture(w);
    while (std::chrono::steady_clock::now() < deadline) {
      sleep_ms(300);
      Picture next = capture(w);
      if (!next.empty() && next == last) return next;
      last = std::move(next);
    }
    return last;
  }

  // The program's windows that are on screen.
  std::vector<testsupport::XWindow> program_windows() {
    std::vector<testsupport::XWindow> out;
    for (const auto& title : kWindowTitles) {
      for (auto w : x_->find_windows(title, program_->pid())) {
        if (x_->viewable(w)) out.push_back(w);
      }
    }
    return out;
  }

  // Gives the window the focus through the window manager, as picking it on a task bar
  // does, and waits until it has it and keeps it for a moment. Under load the window
  // manager may pass over a request that comes while it still handles the program's own
  // request for the focus of a window it has just shown, or act on that one after ours:
  // the window is then picked again.
  bool activate(testsupport::XWindow w) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      testsupport::activate_window(*x_, w);
      if (!x_->wait_for_focus(w, 1000)) continue;
      const auto held_from = std::chrono::steady_clock::now();
      bool kept = true;
      while (kept &&
             std::chrono::steady_clock::now() - held_from < std::chrono::milliseconds(300)) {
        sleep_ms(20);
        kept = x_->input_focus() == w;
      }
      if (kept) return true;
    }
    return false;
  }

  // Closes every window of the program as the title bars' close buttons do; returns
  // its exit status (nullopt when it does not end).
  std::optional<int> close_program() {
    if (!program_->running()) return program_->wait_exit(0);
    for (auto w : program_windows()) x_->send_delete_window(w);
    auto status = program_->wait_exit(10000);
    if (!status) {
      ADD_FAILURE() << "the program did not end when its windows were closed";
      program_->signal(SIGKILL);
      status = program_->wait_exit(10000);
    }
    return status;
  }

  // Stores `scale` in the appearance settings file, as the Settings window's Apply or
  // an editor does.
  void write_scale(const std::string& scale) {
    write_config("settings.json", R"({"theme":"","scale":)" + scale + R"(,"primary_color":""})");
  }
};

}  // namespace e2e
