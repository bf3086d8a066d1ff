/*
 * Gives tests scoped changes to process-wide state, a polling wait and forked helpers. TempDir,
 * ScopedEnv and LogCapture set something up in the constructor and undo it in the destructor. The
 * environment and the log sink belong to the whole process, so these scopes are felt by its other
 * threads too. LogCapture waits through eventually, while ensure_display and exit_status_in_child
 * each fork a child.
 */
#include "support.hpp"

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "toolkit/core/log.hpp"

namespace testsupport {

// `done` is tested before the deadline, so it runs at least once even with a timeout of 0. The
// pauses are 2, 4, 8 and then 10 ms.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
  return true;
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "vistrel-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable string.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore permissions first so tests that remove access still clean up.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Access is added before increment enters the entry, so a locked directory can be opened in
    // time. Errors land in `ec`, as a destructor must not throw.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once, because setenv may invalidate the pointer. A variable that was set but empty
  // is restored as empty, not unset.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value) setenv(name_.c_str(), value->c_str(), 1);
  else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}

LogCapture::LogCapture() {
  // The sink holds `this`, so it has to be reset before the object goes.
  trellis::set_log_sink([this](std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() {
  trellis::set_log_sink(nullptr);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

// Works on the copy from lines(), so the lock is not held here. A line without the prefix is kept
// whole, newline included.
std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> out;
  for (const auto& l : lines()) out.push_back(strip_log_prefix(l).value_or(l));
  return out;
}

// `pred` gets a fresh copy at each poll and runs without the lock, so it may itself log.
bool LogCapture::wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                          int timeout_ms) const {
  return eventually([&] { return pred(messages()); }, std::chrono::milliseconds(timeout_ms));
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

bool has_log_prefix(const std::string& line) {
  // "YYYY/MM/DD HH:MM:SS "
  static constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = line[i];
    if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return false;
  }
  return true;
}

std::optional<std::string> strip_log_prefix(const std::string& line) {
  if (!has_log_prefix(line)) return std::nullopt;
  // 20 is the length of the prefix has_log_prefix has just matched.
  std::string rest = line.substr(20);
  if (!rest.empty() && rest.back() == '\n') rest.pop_back();
  return rest;
}

std::string output_dir() {
  std::string dir = VISTREL_BUILD_DIR;
  if (const char* run = std::getenv("VISTREL_TEST_RUN"); run && *run) {
    const std::string name = run;
    // A plain folder name: never a path that leads elsewhere.
    if (name.find('/') == std::string::npos && name != "." && name != "..") dir += "/" + name;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ensure_display() {
  // The first start sets DISPLAY, so later calls return here and no second server is started.
  if (const char* d = std::getenv("DISPLAY"); d && *d) return d;
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Taken before the fork: the death signal is not sent for a parent that died before it was
  // requested, and comparing pids catches that case.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // The server is ended by the kernel once the thread that started it is gone, not
    // by an exit handler: threads of the GL driver may still talk to it while the
    // process exits, and leak checks run after the exit handlers.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(0);  // the parent is already gone
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    // With -displayfd the server picks a free display number and writes it to the pipe once it is
    // ready. The descriptor must therefore survive the exec.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2560x1600x24", "-dpi", "96",
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this copy closed, a server that ends without writing gives end of file and an empty
  // number instead of an endless wait.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  return display;
}

bool become_nobody() {
  // The user goes last: without root's rights the groups could no longer be changed.
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

int exit_status_in_child(const std::function<int()>& body, bool as_nobody) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and stream buffers inherited from the parent, which would
  // otherwise run or be flushed twice. Just the low eight bits reach the parent: 256 arrives as 0.
  if (pid == 0) ::_exit(as_nobody && !become_nobody() ? 3 : body());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
