#pragma once
// Running a program under test: start it with extra environment, capture what it
// writes to standard output and standard error, wait for lines, for its end, and read
// its CPU time and resident memory from /proc.
//
//   testsupport::Process p({.args = {TRELLIS_DEMO_BINARY},
//                           .env = {{"RESOURCE_NAME", "demo"}, {"TRELLIS_SCALE", std::nullopt}}});
//   ASSERT_TRUE(p.wait_for_stderr("first frame"));
//   ...
//   EXPECT_EQ(p.wait_exit(10000), 0);

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class Process {
 public:
  struct Options {
    // args[0] is the program: a path, or a name looked up on PATH.
    std::vector<std::string> args;
    // Changes to this process's environment for the child: a value sets the
    // variable, nullopt removes it. Everything else is inherited.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // Working directory of the child; empty keeps this process's.
    std::string cwd;
  };

  // Starts the program. Throws std::runtime_error when it cannot be started.
  explicit Process(Options options);
  // Kills the program (SIGKILL) if it still runs, reaps it and stops the readers.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const;
  // When the program was started (for start-up timing).
  std::chrono::steady_clock::time_point started_at() const;

  // Everything the program has written so far.
  std::string stdout_text() const;
  std::string stderr_text() const;

  // Waits until the captured standard error contains `needle` (or satisfies `pred`).
  // Returns false on timeout or when the program ended without writing it.
  bool wait_for_stderr(const std::string& needle, int timeout_ms = 10000) const;
  bool wait_for_stderr(const std::function<bool(const std::string&)>& pred,
                       int timeout_ms = 10000) const;
  // When the captured standard error first contained `needle`, if it has.
  std::optional<std::chrono::steady_clock::time_point> first_seen(const std::string& needle) const;

  // Waits for the program to end: its exit status, or 128 + the signal that ended it;
  // nullopt when it still runs after `timeout_ms`.
  std::optional<int> wait_exit(int timeout_ms = 10000);
  bool running();

  // Sends a signal (SIGTERM by default).
  void signal(int sig = SIGTERM);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What /proc says about a running process.
struct ProcessStats {
  double cpu_seconds = 0;  // user + system time so far, children excluded
  long rss_kb = 0;         // resident set size (VmRSS)
  long threads = 0;
};
// Reads /proc/<pid>/stat and /proc/<pid>/status; nullopt when the process is gone.
std::optional<ProcessStats> read_process_stats(pid_t pid);

}  // namespace testsupport
