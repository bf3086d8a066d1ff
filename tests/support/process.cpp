/*
 * Runs a child program with its output captured through pipes, and samples a process's figures
 * from /proc. The constructor spawns the child and starts a reader thread, which appends to the
 * captured text under the mutex and wakes waiters through `changed`. wait_exit reaps the child,
 * then has the reader empty both pipes before it returns. The destructor kills what still runs and
 * ends the reader through the stop pipe before it closes the control pipes.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support.hpp"

extern char** environ;

namespace testsupport {

using Clock = std::chrono::steady_clock;

struct Process::Impl {
  pid_t pid = -1;
  Clock::time_point started;
  // Empty until waitpid has reaped the child, then kept for good, since a pid can be reaped once.
  // Unlike the captured text it is not guarded by the mutex.
  std::optional<int> status;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::string out, err;
  std::vector<std::pair<size_t, Clock::time_point>> err_marks;  // (length, when) per read
  bool readers_done = false;
  int stop_pipe[2] = {-1, -1};
  // Written once the process has exited: the reader then reads all that is in the
  // pipes before it says it has (drained), so what the process wrote before it
  // exited is in out and err. A grandchild may hold the pipes open for longer.
  int drain_pipe[2] = {-1, -1};
  // Counters rather than a flag: a request is met once `drained` reaches its number, so requests
  // merged into one wake-up are all answered.
  uint64_t drain_asked = 0, drained = 0;
  std::thread reader;

  // Reads both pipes until they close or the stop pipe is written.
  void read_loop(int out_fd, int err_fd) {
    pollfd fds[4] = {{out_fd, POLLIN, 0},
                     {err_fd, POLLIN, 0},
                     {stop_pipe[0], POLLIN, 0},
                     {drain_pipe[0], POLLIN, 0}};
    // Non-blocking, so that reading a pipe until it is empty ends with EAGAIN instead of waiting
    // for a writer that still lives.
    for (int i = 0; i < 2; ++i) fcntl(fds[i].fd, F_SETFL, fcntl(fds[i].fd, F_GETFL) | O_NONBLOCK);
    int open_count = 2;
    char buf[4096];
    // Reads what pipe i holds now (at most one buffer unless `all`); false once it is
    // closed.
    const auto read_pipe = [&](int i, bool all) {
      for (;;) {
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        // Zero means that the last copy of the write end is closed; any other error ends the pipe
        // the same way.
        if (n <= 0) {
          close(fds[i].fd);
          // poll skips negative descriptors, so the slot can stay and the stop and drain pipes
          // keep their indexes.
          fds[i].fd = -1;
          --open_count;
          return false;
        }
        {
          std::lock_guard lock(mutex);
          if (i == 0) {
            out.append(buf, static_cast<size_t>(n));
          } else {
            err.append(buf, static_cast<size_t>(n));
            // The mark holds the length after this read, so marks rise in step with the text and
            // first_seen can search them in order.
            err_marks.emplace_back(err.size(), Clock::now());
          }
          changed.notify_all();
        }
        // One buffer a round brings the loop back to the stop pipe even when the child writes
        // without a pause.
        if (!all) return true;
      }
    };
    while (open_count > 0) {
      if (poll(fds, 4, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[2].revents) break;
      if (fds[3].revents) {
        char asked[64];
        (void)!read(drain_pipe[0], asked, sizeof asked);
        // Taken before the pipes are read: a request made during the reading has a higher number
        // and its own byte in the drain pipe, so it gets another round.
        uint64_t target;
        {
          std::lock_guard lock(mutex);
          target = drain_asked;
        }
        for (int i = 0; i < 2; ++i) {
          if (fds[i].fd >= 0) read_pipe(i, true);
        }
        std::lock_guard lock(mutex);
        drained = target;
        changed.notify_all();
        // The drain has made the other revents stale, so poll again before looking at them.
        continue;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0 && fds[i].revents) read_pipe(i, false);
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0) close(fds[i].fd);
    }
    std::lock_guard lock(mutex);
    // Frees those waiting for text or a drain that can no longer come.
    readers_done = true;
    changed.notify_all();
  }
};

namespace {

std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  // Keyed by name, so a change replaces the inherited value instead of adding a second entry; if a
  // name is changed twice, the last change wins.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [name, value] : changes) {
    if (value) env[name] = *value;
    else env.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The program's path: as given when it names a directory, else the first executable
// file of that name on the child's PATH; empty when there is none.
std::string find_program(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& e : env) {
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  }
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

Process::Process(Options options) : impl_(std::make_unique<Impl>()) {
  if (options.args.empty()) throw std::runtime_error("Process: no program given");
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps stray copies of the write ends out of started programs; one left open
  // there would hold back the end of file.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      pipe2(impl_->stop_pipe, O_CLOEXEC) != 0 || pipe2(impl_->drain_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("Process: pipe failed");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates do not carry close-on-exec, so the child keeps the pipes as its descriptors 1
  // and 2.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  // argv and envp point into options.args and env_strings, so neither may change before the spawn
  // returns.
  std::vector<char*> argv;
  for (auto& a : options.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = child_environment(options.env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string program = find_program(options.args[0], env_strings);
  impl_->started = Clock::now();
  // posix_spawn returns its error number rather than setting errno, so a program that was not
  // found can share the same failure path.
  const int rc = program.empty() ? ENOENT
                                 : posix_spawn(&impl_->pid, program.c_str(), &actions, nullptr,
                                               argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the reader would never see the end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("Process: cannot start " + options.args[0] + ": " + std::strerror(rc));
  }
  // The reader takes over both read ends and closes them itself. It works on a plain pointer to
  // Impl and must be joined before Impl is destroyed.
  impl_->reader = std::thread(
      [impl = impl_.get(), o = out_pipe[0], e = err_pipe[0]] { impl->read_loop(o, e); });
}

Process::~Process() {
  if (running()) {
    kill(impl_->pid, SIGKILL);
    wait_exit(10000);
  }
  // Grandchildren may keep the pipes open; stop reading regardless.
  if (write(impl_->stop_pipe[1], "x", 1) < 0) {
  }
  // Joined before the pipes are closed, so the reader cannot poll a descriptor number that has
  // been given out again.
  if (impl_->reader.joinable()) impl_->reader.join();
  close(impl_->stop_pipe[0]);
  close(impl_->stop_pipe[1]);
  close(impl_->drain_pipe[0]);
  close(impl_->drain_pipe[1]);
}

pid_t Process::pid() const {
  return impl_->pid;
}
Clock::time_point Process::started_at() const {
  return impl_->started;
}

std::string Process::stdout_text() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->out;
}

std::string Process::stderr_text() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->err;
}

bool Process::wait_for_stderr(const std::string& needle, int timeout_ms) const {
  return wait_for_stderr([&](const std::string& s) { return s.find(needle) != std::string::npos; },
                         timeout_ms);
}

// `pred` runs with the mutex held, so it must not call stdout_text() or stderr_text(). The last
// call to it tells a match from a timeout or the end of output.
bool Process::wait_for_stderr(const std::function<bool(const std::string&)>& pred,
                              int timeout_ms) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return pred(impl_->err) || impl_->readers_done;
  }) && pred(impl_->err);
}

// A needle of 5 bytes at position 10 is complete at length 15; with marks at 12 and 20, the time
// returned is that of the second read.
std::optional<Clock::time_point> Process::first_seen(const std::string& needle) const {
  std::lock_guard lock(impl_->mutex);
  const size_t pos = impl_->err.find(needle);
  if (pos == std::string::npos) return std::nullopt;
  for (const auto& [length, when] : impl_->err_marks) {
    if (length >= pos + needle.size()) return when;
  }
  return std::nullopt;
}

std::optional<int> Process::wait_exit(int timeout_ms) {
  if (impl_->status) return impl_->status;
  eventually(
      [&] {
        int st = 0;
        const pid_t r = waitpid(impl_->pid, &st, WNOHANG);
        // A child ended by SIGKILL (9) gives 137, as a shell would report it.
        if (r == impl_->pid) impl_->status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return impl_->status || (r < 0 && errno != EINTR);  // exited, or cannot be waited for
      },
      std::chrono::milliseconds(timeout_ms));
  if (impl_->status) {
    // The process has exited: what it wrote is in the pipes, and is read before this
    // returns, so that stdout_text() and stderr_text() hold all of it.
    std::unique_lock lock(impl_->mutex);
    // Counted before the byte is written and under the lock, so the reader it wakes finds this
    // request in `drain_asked`.
    const uint64_t target = ++impl_->drain_asked;
    if (write(impl_->drain_pipe[1], "x", 1) < 0) {
    }
    impl_->changed.wait_for(lock, std::chrono::seconds(10),
                            [&] { return impl_->drained >= target || impl_->readers_done; });
  }
  return impl_->status;
}

// A timeout of 0 still makes one check, without sleeping. That check reaps a child that has ended,
// so asking also stores the status.
bool Process::running() {
  return !impl_->status && !wait_exit(0);
}

// Once the child is reaped its pid may belong to another process, so nothing is sent. Until then
// an ended child still holds the pid.
void Process::signal(int sig) {
  if (!impl_->status) kill(impl_->pid, sig);
}

std::optional<ProcessStats> read_process_stats(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  std::ifstream stat_file(base + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The command name may itself contain spaces and parentheses, so the last ')' is the one that
  // closes it.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  // Fields after "(comm)": state is field 3; utime and stime are fields 14 and 15.
  std::istringstream rest(stat.substr(paren + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  // fields[0] is field 3, so field n sits at n - 3: utime at 11 and stime at 12, which takes 13
  // entries.
  if (fields.size() < 13) return std::nullopt;
  ProcessStats s;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  s.cpu_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks;

  // If the process ends between the two reads, the memory and thread figures stay at 0.
  std::ifstream status(base + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::stol(line.substr(6));
    if (line.rfind("Threads:", 0) == 0) s.threads = std::stol(line.substr(8));
  }
  return s;
}

}  // namespace testsupport
