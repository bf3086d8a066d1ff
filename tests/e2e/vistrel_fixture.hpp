#pragma once
// Runs the real Vistrel binary on the test X display with its own configuration
// directory, and reads what it logs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"
#include "support/support.hpp"
#include "support/x11.hpp"

namespace e2e {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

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
