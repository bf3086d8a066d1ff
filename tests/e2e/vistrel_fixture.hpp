#pragma once
// Runs the real Vistrel binary on the test X display with its own configuration
// directory, reads what it logs and what its windows show.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/png_writer.hpp"
#include "support/process.hpp"
#include "support/support.hpp"
#include "support/x11.hpp"

namespace e2e {

// The three lines Debug logs in a freshly started program (the first is also the
// program's start line).
inline const std::vector<std::string> kFirstReport = {
    "Vistrel v1.0-dev wol=false",
    "TvStatus='Disconnected' TvIp='' TvMac=''",
    "driver=(mobile:false, desktop:true, browser:false)",
};

// Everything a freshly started program has logged after one press of Debug.
inline std::vector<std::string> start_then_first_report() {
  std::vector<std::string> all = {kFirstReport[0]};
  all.insert(all.end(), kFirstReport.begin(), kFirstReport.end());
  return all;
}

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// What a window shows on screen, its inside without the frame, 0xRRGGBB row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;
  bool empty() const { return rgb.empty(); }
  bool operator==(const Picture&) const = default;
};

// gtest shows a picture by its size, not its bytes.
inline void PrintTo(const Picture& p, std::ostream* out) {
  *out << p.width << "x" << p.height << " picture";
}

// Where two pictures of the same size differ.
struct PictureDiff {
  long pixels = 0;     // pixels whose colour differs
  int first_row = -1;  // the rectangle that holds them (-1 when none)
  int last_row = -1;
  int first_column = -1;
  int last_column = -1;
  bool same_size = true;
  int rows() const { return first_row < 0 ? 0 : last_row - first_row + 1; }
  int columns() const { return first_column < 0 ? 0 : last_column - first_column + 1; }
};

inline PictureDiff compare(const Picture& a, const Picture& b) {
  PictureDiff d;
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
    d.same_size = false;
    d.pixels = std::max<long>(long(a.rgb.size()), long(b.rgb.size()));
    return d;
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const size_t i = size_t(y) * a.width + x;
      if (a.rgb[i] == b.rgb[i]) continue;
      ++d.pixels;
      if (d.first_row < 0) d.first_row = y;
      d.last_row = y;
      if (d.first_column < 0 || x < d.first_column) d.first_column = x;
      d.last_column = std::max(d.last_column, x);
    }
  }
  return d;
}

// The part of `p` inside the rectangle where `d` found differences.
inline Picture crop(const Picture& p, const PictureDiff& d) {
  Picture out;
  if (d.first_row < 0 || !d.same_size) return out;
  out.width = d.last_column - d.first_column + 1;
  out.height = d.last_row - d.first_row + 1;
  for (int y = d.first_row; y <= d.last_row; ++y) {
    const auto row = p.rgb.begin() + long(y) * p.width;
    out.rgb.insert(out.rgb.end(), row + d.first_column, row + d.last_column + 1);
  }
  return out;
}

inline std::ostream& operator<<(std::ostream& out, const PictureDiff& d) {
  if (!d.same_size) return out << "sizes differ";
  return out << d.pixels << " pixels differ, in rows " << d.first_row << ".." << d.last_row
             << ", columns " << d.first_column << ".." << d.last_column;
}

// Writes a picture as a PNG file, for looking at what a test compared.
inline bool write_picture(const Picture& p, const std::string& path) {
  trellis::Image image(p.width, p.height);
  for (size_t i = 0; i < p.rgb.size(); ++i) {
    image.pixels[i * 4] = uint8_t(p.rgb[i] >> 16);
    image.pixels[i * 4 + 1] = uint8_t(p.rgb[i] >> 8);
    image.pixels[i * 4 + 2] = uint8_t(p.rgb[i]);
    image.pixels[i * 4 + 3] = 255;
  }
  return rendertest::write_png(path, image);
}

class VistrelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::ensure_display(); }

  void SetUp() override { x_ = std::make_unique<testsupport::XDisplay>(); }

  // The toolkit directory of this test's configuration.
  std::string toolkit_dir() const { return config_->path() + "/trellis"; }
  std::string prefs_file() const { return toolkit_dir() + "/vistrel/preferences.json"; }
  std::string settings_file() const { return toolkit_dir() + "/settings.json"; }

  // Starts the program; `env` adds to (or, with nullopt, removes from) the defaults.
  testsupport::Process& start(Env env = {}, std::vector<std::string> args = {}) {
    Env full = {{"XDG_CONFIG_HOME", config_->path()},
                {"RESOURCE_NAME", std::nullopt},
                {"TRELLIS_THEME", std::nullopt},
                {"TRELLIS_SCALE", std::nullopt}};
    for (auto& e : env) full.push_back(std::move(e));
    // VISTREL_E2E_BINARY runs the tests against another build of the program.
    const char* binary = std::getenv("VISTREL_E2E_BINARY");
    std::vector<std::string> argv = {binary && *binary ? binary : VISTREL_BINARY};
    for (auto& a : args) argv.push_back(std::move(a));
    program_ = std::make_unique<testsupport::Process>(
        testsupport::Process::Options{.args = std::move(argv), .env = std::move(full)});
    return *program_;
  }

  // The main window once it is on screen, with the keyboard focus.
  testsupport::XWindow main_window() {
    auto w = x_->wait_for_window("Vistrel", program_->pid());
    EXPECT_NE(w, 0u) << "no main window; stderr:\n" << program_->stderr_text();
    if (w) {
      x_->wait_for_focus(w);  // the program focuses a window it shows
      x_->focus(w);
    }
    return w;
  }

  // Presses `keys` (keysym names, "S-" in front for Shift) in the focused window and
  // waits for a new window titled `title`, which the program (or the window manager)
  // gives the focus.
  testsupport::XWindow open_window(const std::vector<std::string>& keys, const std::string& title) {
    const auto before = x_->find_windows(title, program_->pid());
    for (const auto& k : keys) {
      if (k.rfind("S-", 0) == 0) x_->key(k.substr(2), {"Shift_L"});
      else x_->key(k);
    }
    testsupport::XWindow found = 0;
    testsupport::eventually(
        [&] {
          for (auto w : x_->find_windows(title, program_->pid())) {
            if (std::find(before.begin(), before.end(), w) == before.end() && x_->viewable(w))
              found = w;
          }
          return found != 0;
        },
        std::chrono::milliseconds(10000));
    EXPECT_NE(found, 0u) << "no new window \"" << title << "\"; stderr:\n"
                         << program_->stderr_text();
    if (found) {
      EXPECT_TRUE(x_->wait_for_focus(found, 5000)) << title << " did not get the focus";
      // A window manager gives it the focus as it maps it; the program's own request for
      // it comes after, and must not take the focus back from where a test moves it.
      EXPECT_TRUE(x_->ping(found)) << title << ": the program does not answer";
    }
    return found;
  }

  // Log messages so far, without their date-time prefix.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::string text = program_->stderr_text();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) break;  // a line still being written
      std::string line = text.substr(pos, end + 1 - pos);
      out.push_back(testsupport::strip_log_prefix(line).value_or(line));
      pos = end + 1;
    }
    return out;
  }

  size_t count(const std::string& message) const {
    size_t n = 0;
    for (const auto& m : messages()) n += m == message;
    return n;
  }

  // Waits until `message` has been logged `times` times.
  bool wait_for_message(const std::string& message, size_t times = 1, int timeout_ms = 10000) {
    return testsupport::eventually([&] { return count(message) >= times; },
                                   std::chrono::milliseconds(timeout_ms));
  }

  // The window's inside as the screen shows it (empty when it cannot be read).
  Picture capture(testsupport::XWindow w) {
    Picture p;
    auto g = x_->geometry(w);
    if (!g) return p;
    p.rgb = x_->pixels(g->x, g->y, g->width, g->height);
    if (p.rgb.empty()) return p;
    p.width = g->width;
    p.height = g->height;
    return p;
  }

  // Where Settings' Apply shows in the window (its inside's coordinates), once the
  // window has stopped changing: Apply is the high-importance button at the bottom
  // right, in the primary colour (as the chosen scale "Normal" at the top is), so it is
  // the longest run of that colour along a row in the lower right quarter (a colour
  // swatch's is half a button's). None while it is out of view.
  std::optional<std::pair<int, int>> apply_button_in(testsupport::XWindow settings) {
    constexpr uint32_t kPrimaryBlue = 0x2196F3;
    Picture pic = capture(settings);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!(capture(settings) == pic) || pic.empty()) return std::nullopt;
    int best = 0, best_x = 0, best_y = 0;
    for (int y = pic.height / 2; y < pic.height; ++y) {
      int run = 0;
      for (int x = pic.width / 2; x < pic.width; ++x) {
        run = pic.rgb[size_t(y) * pic.width + x] == kPrimaryBlue ? run + 1 : 0;
        if (run > best) best = run, best_x = x - run / 2, best_y = y;
      }
    }
    if (best < 80) return std::nullopt;
    return std::pair<int, int>{best_x, best_y};
  }

  // Scrolls Settings down with the wheel, the pointer at (x, y) on the screen, and
  // presses Apply with a click once it is in view: whether Apply wrote the settings file.
  ::testing::AssertionResult wheel_to_apply_and_click(testsupport::XWindow settings, int x, int y) {
    x_->move_pointer(x, y);
    for (int i = 0; i < 10; ++i) {
      x_->button(5, true);  // the wheel, down
      x_->button(5, false);
    }
    std::optional<std::pair<int, int>> apply;
    if (!testsupport::eventually([&] { return (apply = apply_button_in(settings)).has_value(); },
                                 std::chrono::milliseconds(5000)))
      return ::testing::AssertionFailure() << "no Apply button in view";
    const auto g = x_->geometry(settings);
    if (!g) return ::testing::AssertionFailure() << "Settings has gone";
    x_->click(g->x + apply->first, g->y + apply->second);
    if (!testsupport::eventually([&] { return std::filesystem::exists(settings_file()); },
                                 std::chrono::milliseconds(5000)))
      return ::testing::AssertionFailure() << "Apply clicked, no settings file written";
    return ::testing::AssertionSuccess();
  }

  // Starts over with an empty configuration directory (for table-driven cases).
  void fresh_config() { config_ = std::make_unique<testsupport::TempDir>(); }

  // Writes a file below the toolkit directory, creating the directories.
  void write_config(const std::string& relative, const std::string& content) {
    std::string path = toolkit_dir() + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::write_file(path, content);
  }

  std::unique_ptr<testsupport::TempDir> config_ = std::make_unique<testsupport::TempDir>();
  std::unique_ptr<testsupport::XDisplay> x_;
  std::unique_ptr<testsupport::Process> program_;
};

}  // namespace e2e
