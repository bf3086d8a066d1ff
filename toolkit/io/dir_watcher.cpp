#include "toolkit/io/dir_watcher.hpp"

#include "toolkit/core/paths.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace trellis {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR;

}  // namespace

std::variant<std::unique_ptr<DirWatcher>, Error> DirWatcher::create(Handler handler) {
  const int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return Error{"inotify_init1: " + errno_text(errno)};
  const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    const int err = errno;
    close(inotify_fd);
    return Error{"eventfd: " + errno_text(err)};
  }
  std::unique_ptr<DirWatcher> watcher(new DirWatcher(std::move(handler), inotify_fd, wake_fd));
  try {
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
  } catch (const std::system_error& e) {
    return Error{std::string("starting the watch thread: ") + e.what()};
  }
  return watcher;
}

DirWatcher::DirWatcher(Handler handler, int inotify_fd, int wake_fd)
    : handler_(std::move(handler)), inotify_fd_(inotify_fd), wake_fd_(wake_fd) {}

DirWatcher::~DirWatcher() {
  stop();
  close(inotify_fd_);
  close(wake_fd_);
}

std::optional<Error> DirWatcher::watch(const std::string& dir) {
  std::lock_guard lock(mutex_);
  const int wd = inotify_add_watch(inotify_fd_, dir.c_str(), kWatchMask);
  if (wd < 0) return Error{"inotify_add_watch " + dir + ": " + errno_text(errno)};
  // Adding the same directory again gives the same descriptor; any other old watch
  // (a moved directory, say) must not keep reporting.
  if (wd_ >= 0 && wd_ != wd) inotify_rm_watch(inotify_fd_, wd_);
  if (wd != wd_) end_reported_ = false;
  wd_ = wd;
  return std::nullopt;
}

void DirWatcher::ensure_and_watch(const std::string& dir) {
  const std::string target = dir.empty() ? "." : dir;
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    bool there = is_directory(target);
    if (!there) {
      if (auto error = make_dirs(target)) {
        report_error("Unable to create settings storage:", *error);
      } else {
        there = true;
      }
    }
    auto error = watch(target);
    if (!error) return;
    if (there && attempt < kTries && !is_directory(target)) continue;  // deleted meanwhile
    report_error("Settings watch error:", *error);
    return;
  }
}

void DirWatcher::stop() {
  if (!stopping_.exchange(true)) {
    const uint64_t one = 1;
    while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  if (thread_.joinable()) thread_.join();
}

std::optional<DirEvent> DirWatcher::translate(int wd, uint32_t mask, const char* name) {
  using Kind = DirEvent::Kind;
  if (mask & IN_Q_OVERFLOW) return DirEvent{Kind::Overflow, {}, false};
  std::lock_guard lock(mutex_);
  if (wd != wd_ || wd_ < 0) return std::nullopt;  // a replaced or removed watch
  DirEvent event{Kind::Created, name ? name : "", (mask & IN_ISDIR) != 0};
  if (mask & IN_IGNORED) {
    // The watch is gone. After a deletion that was already said; otherwise (an
    // unmount) this is the news.
    wd_ = -1;
    if (end_reported_) return std::nullopt;
    event.kind = Kind::WatchEnded;
    return event;
  }
  if (mask & IN_DELETE_SELF) {
    end_reported_ = true;
    event.kind = Kind::DirectoryDeleted;
  } else if (mask & IN_MOVE_SELF) {
    event.kind = Kind::DirectoryMoved;
  } else if (mask & IN_CREATE) {
    event.kind = Kind::Created;
  } else if (mask & IN_MODIFY) {
    event.kind = Kind::Modified;
  } else if (mask & IN_CLOSE_WRITE) {
    event.kind = Kind::Written;
  } else if (mask & IN_ATTRIB) {
    event.kind = Kind::Attributes;
  } else if (mask & IN_MOVED_TO) {
    event.kind = Kind::MovedIn;
  } else if (mask & IN_MOVED_FROM) {
    event.kind = Kind::MovedOut;
  } else if (mask & IN_DELETE) {
    event.kind = Kind::Deleted;
  } else {
    return std::nullopt;  // IN_UNMOUNT: IN_IGNORED follows
  }
  return event;
}

void DirWatcher::run() {
  alignas(struct inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!stopping_.load()) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      report_error("Directory watch failed", "poll: " + errno_text(errno));
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      report_error("Directory watch failed", "read: " + errno_text(errno));
      return;
    }
    for (ssize_t offset = 0; offset < n;) {
      inotify_event record;
      std::memcpy(&record, buffer + offset, sizeof record);
      const char* name = record.len ? buffer + offset + sizeof record : nullptr;
      offset += static_cast<ssize_t>(sizeof record + record.len);
      if (auto event = translate(record.wd, record.mask, name)) {
        if (stopping_.load()) return;
        handler_(*event);
      }
    }
  }
}

}  // namespace trellis
