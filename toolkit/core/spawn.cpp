#include "toolkit/core/spawn.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace trellis {
namespace {

// Waits for the child on a thread of its own. waitpid on the one pid never takes the
// status of a child that someone else started.
void reap_in_background(pid_t pid) {
  auto reap = [pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  };
  try {
    std::thread(reap).detach();
  } catch (const std::system_error&) {
    // No thread to spare: reap right away if the child is already gone. A child that
    // is still running stays unreaped until the process ends.
    waitpid(pid, nullptr, WNOHANG);
  }
}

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
  const int err = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return Error{"Cannot start " + program + ": " + errno_text(err)};
  reap_in_background(pid);
  return std::nullopt;
}

std::optional<Error> open_web_address(const WebAddress& address) {
  return start_detached("xdg-open", {address.text()});
}

}  // namespace trellis
