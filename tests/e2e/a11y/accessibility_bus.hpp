#pragma once
// A desktop's accessibility bus for the end-to-end tests: a session bus of its own
// with the AT-SPI bus launcher on it, which starts the accessibility bus and, on that,
// the registry, as a desktop session does for its screen reader.

#include <dirent.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../vistrel_fixture.hpp"

namespace e2e {

inline const char* const kLauncher = "/usr/libexec/at-spi-bus-launcher";

// The lines of a text, without their newlines.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// A session bus of its own (dbus-run-session around a shell that waits) with the
// AT-SPI bus launcher on it, which starts the accessibility bus and, on that, the
// registry. Everything goes when it does.
class AccessibilityBus {
 public:
  using Process = testsupport::Process;

  AccessibilityBus() {
    chmod(runtime_.path().c_str(), 0700);
    session_ = std::make_unique<Process>(
        Process::Options{.args = {"dbus-run-session", "--", "sh", "-c",
                                  "echo \"$DBUS_SESSION_BUS_ADDRESS\"; echo $$; exec sleep 3600"},
                         .env = {{"XDG_RUNTIME_DIR", runtime_.path()}}});
    testsupport::eventually([&] { return lines_of(session_->stdout_text()).size() >= 2; });
    const auto lines = lines_of(session_->stdout_text());
    if (lines.size() < 2) throw std::runtime_error("no session bus: " + session_->stderr_text());
    address_ = lines[0];
    waiter_ = std::stoi(lines[1]);
    launcher_ = std::make_unique<Process>(
        Process::Options{.args = {kLauncher, "--launch-immediately"}, .env = env()});
  }

  ~AccessibilityBus() {
    if (frozen_) freeze(false);
    launcher_->signal(SIGTERM);
    launcher_->wait_exit(5000);
    // The shell's end ends the session and its bus.
    kill(waiter_, SIGTERM);
    session_->wait_exit(5000);
  }

  // Stops (or lets go on) the accessibility bus and the registry on it, as a bus that
  // hangs: the processes the launcher started, and theirs.
  void freeze(bool stop) {
    std::vector<pid_t> below = {launcher_->pid()};
    for (size_t i = 0; i < below.size(); ++i) {
      for (pid_t child : children_of(below[i])) below.push_back(child);
    }
    for (size_t i = 1; i < below.size(); ++i) kill(below[i], stop ? SIGSTOP : SIGCONT);
    frozen_ = stop;
  }

  Env env() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_},
            {"XDG_RUNTIME_DIR", runtime_.path()},
            {"AT_SPI_BUS_ADDRESS", std::nullopt},
            {"NO_AT_BRIDGE", std::nullopt}};
  }

 private:
  testsupport::TempDir runtime_;
  std::unique_ptr<Process> session_, launcher_;
  std::string address_;
  pid_t waiter_ = 0;
  bool frozen_ = false;

  static std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    if (DIR* d = opendir("/proc")) {
      while (dirent* e = readdir(d)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0) continue;
        // The parent is the fourth field of /proc/<pid>/stat, after the name in
        // parentheses.
        const std::string stat = testsupport::read_file("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
          out.push_back(pid);
      }
      closedir(d);
    }
    return out;
  }
};

}  // namespace e2e
