#pragma once
// Helpers shared by the test programs: waiting for a condition, temporary directories,
// environment overrides, captured log lines and an X server for tests that need a
// display.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Checks `done` until it holds, at first every 2 ms and then less often (up to every
// 10 ms); returns false once `timeout` has passed without it. For what another thread
// or process does in its own time: a test asserts on the result,
//   ASSERT_TRUE(eventually([&] { return store.read_text("version", "") == "2"; }));
// and adds to `done` whatever must happen between two checks.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A fresh directory under the system's temporary directory, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nullopt unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Captures the toolkit logger's lines for the scope (instead of standard error).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Whole lines, each with its date-time prefix and newline.
  std::vector<std::string> lines() const;
  // The messages only: prefix ("YYYY/MM/DD HH:MM:SS ") and newline removed.
  std::vector<std::string> messages() const;
  // Waits up to `timeout_ms` until `pred(messages())` holds; returns whether it did.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                int timeout_ms = 5000) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Whether the line starts with the logger's "YYYY/MM/DD HH:MM:SS " prefix.
bool has_log_prefix(const std::string& line);
// Strips the "YYYY/MM/DD HH:MM:SS " prefix; returns nullopt when the line lacks it.
std::optional<std::string> strip_log_prefix(const std::string& line);

// The directory a test writes what it leaves for a person to look at (pictures,
// screenshots, logs of the programs it started), created on demand: the build
// directory, or below it a folder named by VISTREL_TEST_RUN when that is set. A test
// that ctest runs twice at the same time (once per presenter) sets a different run for
// each, so neither overwrites the other's files.
std::string output_dir();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// The user and group nobody, for tests that act as another user than the files' owner.
inline constexpr unsigned kNobody = 65534;

// In a forked child: drops the supplementary groups and becomes the user nobody.
// False when the process may not (it is not root).
bool become_nobody();

// Runs `body` in a forked child (as the user nobody when `as_nobody`; exit status 3
// when it cannot become nobody) and gives the child's exit status, which is what
// `body` returns; -1 when it did not exit.
int exit_status_in_child(const std::function<int()>& body, bool as_nobody = false);

// Makes sure an X display is available: when DISPLAY is unset, starts Xvfb once per
// test program (2560x1600x24, -dpi 96) and sets DISPLAY; it ends when the calling
// thread does, so call it from the main thread (a test suite's set-up).
// Returns the display name.
std::string ensure_display();

}  // namespace testsupport
