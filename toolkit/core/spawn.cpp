#include "toolkit/core/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace trellis {
namespace {

// Waits for every child that start_detached started, on one thread for them all: each
// child is watched through a pidfd (a descriptor that becomes readable when it ends),
// polled every 100 ms where the system gives none. waitpid on each one pid never takes
// the status of a child that someone else started, and no SIGCHLD handler is needed.
// Made once and never destroyed: its thread lasts until the process ends.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper;
    return *reaper;
  }

  // Takes a place for one more child; the failure when all are taken or no thread
  // can wait for it.
  std::optional<Error> reserve(const std::string& program) {
    std::lock_guard lock(mutex_);
    if (static_cast<int>(children_.size()) + reserved_ >= kMaxRunningHelpers) {
      return Error{"Cannot start " + program + ": the " + std::to_string(kMaxRunningHelpers) +
                   " programs started before are still running"};
    }
    if (!started_) {
      if (wake_fd_ < 0) wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wake_fd_ < 0) return Error{"Cannot start " + program + ": eventfd: " + errno_text(errno)};
      try {
        std::thread([this] { run(); }).detach();
      } catch (const std::system_error& e) {
        return Error{"Cannot start " + program + ": no thread to wait for it (" + e.what() + ")"};
      }
      started_ = true;
    }
    ++reserved_;
    return std::nullopt;
  }

  // Ends a reservation: with the child that was started (`pid` > 0), or without.
  void settle(pid_t pid) {
    {
      std::lock_guard lock(mutex_);
      --reserved_;
      if (pid <= 0) return;
      int pidfd = -1;
#ifdef SYS_pidfd_open
      pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
      if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
      children_.push_back({pid, pidfd});
    }
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

 private:
  struct Child {
    pid_t pid;
    int pidfd;  // -1 where the system gives none
  };

  void run() {
    std::vector<pollfd> fds;
    while (true) {
      bool polling = false;
      fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
      {
        std::lock_guard lock(mutex_);
        for (const auto& child : children_) {
          if (child.pidfd >= 0) fds.push_back(pollfd{child.pidfd, POLLIN, 0});
          else polling = true;
        }
      }
      (void)::poll(fds.data(), fds.size(), polling ? 100 : -1);
      uint64_t count = 0;
      (void)!::read(wake_fd_, &count, sizeof count);
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < children_.size();) {
        const pid_t got = ::waitpid(children_[i].pid, nullptr, WNOHANG);
        if (got == children_[i].pid || (got < 0 && errno == ECHILD)) {
          if (children_[i].pidfd >= 0) ::close(children_[i].pidfd);
          children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }
    }
  }

  std::mutex mutex_;
  std::vector<Child> children_;  // started and not yet reaped
  int reserved_ = 0;             // places taken by starts in progress
  bool started_ = false;
  int wake_fd_ = -1;
};

}  // namespace

std::optional<Error> start_detached(const std::string& program,
                                    const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  if (int err = posix_spawnattr_init(&attr); err != 0) {
    return Error{"Cannot start " + program + ": " + errno_text(err)};
  }
  // The child starts with no blocked signals and default actions, whatever this
  // process's threads have set up for themselves.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  Reaper& reaper = Reaper::instance();
  if (auto refused = reaper.reserve(program)) {
    posix_spawnattr_destroy(&attr);
    return refused;
  }
  const int err = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  reaper.settle(err == 0 ? pid : 0);
  if (err != 0) return Error{"Cannot start " + program + ": " + errno_text(err)};
  return std::nullopt;
}

std::optional<Error> open_web_address(const WebAddress& address) {
  return start_detached("xdg-open", {address.text()});
}

}  // namespace trellis
