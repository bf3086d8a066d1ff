// The real program started with its standard streams closed, or with standard error a
// pipe whose reader has gone: log lines must go nowhere harmful (never into a
// descriptor the program opened itself, such as its display connection) and a failed
// write must not end the program.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "vistrel_fixture.hpp"

extern char** environ;

namespace e2e {
namespace {

// The program, started with standard streams set up by the caller's file actions
// (the fixture's runner always gives it pipes of its own).
class Launched {
 public:
  Launched(const std::string& config_home, posix_spawn_file_actions_t* actions) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      if (const char* eq = std::strchr(*e, '='))
        env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    env["XDG_CONFIG_HOME"] = config_home;
    for (const char* name : {"RESOURCE_NAME", "TRELLIS_THEME", "TRELLIS_SCALE"}) env.erase(name);
    std::vector<std::string> strings;
    for (const auto& [name, value] : env) strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = VISTREL_BINARY;
    char* argv[] = {program.data(), nullptr};
    const int rc = posix_spawn(&pid_, program.c_str(), actions, nullptr, argv, envp.data());
    if (rc != 0) throw std::runtime_error(std::string("cannot start: ") + std::strerror(rc));
  }
  ~Launched() {
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Launched(const Launched&) = delete;
  Launched& operator=(const Launched&) = delete;

  pid_t pid() const { return pid_; }

  // The exit status, or 128 + the signal that ended it; nullopt while it runs.
  std::optional<int> wait_exit(int timeout_ms) {
    testsupport::eventually(
        [&] {
          int status = 0;
          if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          }
          return status_.has_value();
        },
        std::chrono::milliseconds(timeout_ms));
    return status_;
  }

  // What descriptor `fd` of the program refers to ("/dev/null", "pipe:[…]", "socket:[…]").
  std::string descriptor(int fd) const {
    std::error_code error;
    auto target = std::filesystem::read_symlink(
        "/proc/" + std::to_string(pid_) + "/fd/" + std::to_string(fd), error);
    return error ? "closed" : target.string();
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

TEST_F(VistrelTest, ClosedOrBrokenStandardStreamsNeitherMisdirectNorEndTheProgram) {
  struct Case {
    const char* name;
    std::vector<int> closed;  // descriptors closed for the program
    bool broken_stderr;       // standard error a pipe whose reader is gone
    // What descriptors 0, 1 and 2 must refer to, by prefix; empty: not looked at.
    std::vector<std::string> expected;
  } cases[] = {
      {"standard error closed", {2}, false, {"", "", "/dev/null"}},
      {"all three closed", {0, 1, 2}, false, {"/dev/null", "/dev/null", "/dev/null"}},
      {"standard error a pipe nobody reads", {}, true, {"", "", "pipe:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_config();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : c.closed) posix_spawn_file_actions_addclose(&actions, fd);
    int pipe_fds[2] = {-1, -1};
    if (c.broken_stderr) {
      ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
      close(pipe_fds[0]);  // the reader is gone before the first line is written
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    }
    Launched program(config_->path(), &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) close(pipe_fds[1]);

    // The start-up line has been written before the window is shown.
    auto w = x_->wait_for_window("Vistrel", program.pid());
    EXPECT_NE(w, 0u) << "no main window; ended with " << program.wait_exit(0).value_or(-1);
    if (!w) continue;
    for (int fd = 0; fd < 3; ++fd) {
      if (c.expected[fd].empty()) continue;  // inherited from this test as it is
      const std::string target = program.descriptor(fd);
      EXPECT_EQ(target.rfind(c.expected[fd], 0), 0u) << "descriptor " << fd << ": " << target;
    }

    // "Debug" writes three log lines: Tab order gear, replay, Connections, Debug.
    x_->wait_for_focus(w);
    x_->focus(w);
    for (int i = 0; i < 4; ++i) x_->key("Tab");
    x_->key("space");
    EXPECT_EQ(program.wait_exit(1000), std::nullopt) << "the program ended after Debug";
    x_->send_delete_window(w);
    EXPECT_EQ(program.wait_exit(10000), 0);
  }
}

// A version in the preferences that holds terminal commands (a title, a cleared screen),
// a newline that would forge a log line and a right-to-left override: standard error
// carries them as visible escapes, one line per message, never a raw control byte.
TEST_F(VistrelTest, HostileTextReachesStandardErrorAsVisibleEscapes) {
  write_config("vistrel/preferences.json",
               R"({"version":"2.0\u001b]0;owned\u0007\u001b[2J\n2027/01/01 00:00:00 forged)"
               R"( \u202e\u009b"})");
  start();
  auto w = main_window();
  ASSERT_NE(w, 0u);
  for (int i = 0; i < 4; ++i) x_->key("Tab");
  x_->key("space");  // Debug
  const std::string version_line =
      "Vistrel v2.0\\x1b]0;owned\\x07\\x1b[2J\\x0a2027/01/01 00:00:00 forged \\u202e\\u009b "
      "wol=false";
  EXPECT_TRUE(wait_for_message(version_line, 2)) << program_->stderr_text();
  x_->send_delete_window(w);
  EXPECT_EQ(program_->wait_exit(10000), 0);
  const std::string text = program_->stderr_text();
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a raw ESC byte on standard error";
  EXPECT_EQ(text.find('\x07'), std::string::npos);
  EXPECT_EQ(text.find("\u202e"), std::string::npos);
  EXPECT_EQ(text.find("\u009b"), std::string::npos);
  for (const auto& m : messages()) EXPECT_NE(m.find("forged"), 0u) << "a forged line: " << m;
  EXPECT_EQ(count(version_line), 2u);  // the start-up line and Debug's
}

}  // namespace
}  // namespace e2e
