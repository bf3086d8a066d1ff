#include "toolkit/io/dir_watcher.hpp"

#include "toolkit/core/paths.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace trellis {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR;

// How often one call tries to make the path and watch it while the path keeps
// vanishing under its hands; after that the ancestor's watch brings it back.
constexpr int kEstablishRounds = 16;

std::string base_name(const std::string& path) {
  const auto pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The deepest existing path above a missing one, and its entry on the way down.
struct Ancestor {
  std::string dir;   // "." for the working directory
  std::string next;  // the component of the path just below it
  bool is_dir = false;
};

Ancestor nearest_existing_ancestor(const std::string& path) {
  std::string child = path;
  while (true) {
    const std::string parent = parent_dir(child);
    const std::string dir = parent.empty() ? "." : parent;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return {dir, base_name(child), S_ISDIR(st.st_mode)};
    if (parent.empty() || parent == "/") return {dir, base_name(child), false};
    child = parent;
  }
}

// Whether a failure to watch `target` (errno `err`) comes from the path being deleted
// at this moment, so that another try can succeed: the directory is missing and the
// next component below its nearest existing ancestor can be made. Making it is the
// probe, and the first step of the next try. Anything else (a file in the way, no
// permission, a full disk, a dangling link) is a failure to report.
bool vanishing(const std::string& target, int err) {
  if (err != ENOENT) return false;
  if (is_directory(target)) return true;  // made again meanwhile
  const Ancestor a = nearest_existing_ancestor(target);
  if (!a.is_dir) return false;
  const std::string next = join_path({a.dir, a.next});
  if (::mkdir(next.c_str(), 0700) == 0) return true;
  if (errno == ENOENT) return true;  // the ancestor went too
  if (errno != EEXIST) return false;
  // Made meanwhile, and perhaps gone again already; what stands there must lead to
  // a directory.
  struct stat st {};
  if (::lstat(next.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISDIR(st.st_mode) || is_directory(next);
}

}  // namespace

std::variant<std::unique_ptr<DirWatcher>, Error> DirWatcher::create(Handler handler,
                                                                    TimerHandler on_timer) {
  const int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return Error{"inotify_init1: " + errno_text(errno)};
  const int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    const int err = errno;
    close(inotify_fd);
    return Error{"eventfd: " + errno_text(err)};
  }
  std::unique_ptr<DirWatcher> watcher(
      new DirWatcher(std::move(handler), std::move(on_timer), inotify_fd, wake_fd));
  try {
    watcher->thread_ = std::thread([w = watcher.get()] { w->run(); });
  } catch (const std::system_error& e) {
    return Error{std::string("starting the watch thread: ") + e.what()};
  }
  return watcher;
}

DirWatcher::DirWatcher(Handler handler, TimerHandler on_timer, int inotify_fd, int wake_fd)
    : handler_(std::move(handler)),
      on_timer_(std::move(on_timer)),
      inotify_fd_(inotify_fd),
      wake_fd_(wake_fd) {}

DirWatcher::~DirWatcher() {
  stop();
  close(inotify_fd_);
  close(wake_fd_);
}

std::optional<Error> DirWatcher::watch(const std::string& dir) {
  int err = 0;
  bool new_dir = false;
  return add_main_watch(dir, err, new_dir);
}

std::optional<Error> DirWatcher::add_main_watch(const std::string& dir, int& err, bool& new_dir) {
  std::lock_guard lock(mutex_);
  const int wd = inotify_add_watch(inotify_fd_, dir.c_str(), kWatchMask);
  if (wd < 0) {
    err = errno;
    return Error{"inotify_add_watch " + dir + ": " + errno_text(err)};
  }
  // Adding the same directory again gives the same descriptor; any other old watch
  // (a moved directory, say) must not keep reporting.
  const int old = wd_;
  new_dir = wd != old;
  if (new_dir) end_reported_ = false;
  wd_ = wd;
  if (new_dir) release_locked(old);
  return std::nullopt;
}

void DirWatcher::queue_entries(const std::string& dir) {
  std::vector<DirEvent> found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      found.push_back({DirEvent::Kind::Created, name, entry->d_type == DT_DIR});
    }
    ::closedir(d);
  }
  if (found.empty()) return;
  {
    std::lock_guard lock(mutex_);
    queued_.insert(queued_.end(), found.begin(), found.end());
  }
  wake();
}

void DirWatcher::wake() {
  const uint64_t one = 1;
  while (write(wake_fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void DirWatcher::deliver_queued() {
  std::vector<DirEvent> events;
  {
    std::lock_guard lock(mutex_);
    events.swap(queued_);
  }
  for (const auto& event : events) {
    if (stopping_.load()) return;
    handler_(event);
  }
}

bool DirWatcher::watch_ancestor_locked(const std::string& dir, const std::string& next) {
  const int wd = inotify_add_watch(inotify_fd_, dir.c_str(), kWatchMask);
  if (wd < 0) return false;
  const int old = ancestor_wd_;
  ancestor_wd_ = wd;
  ancestor_dir_ = dir;
  ancestor_next_ = next;
  if (old != wd) release_locked(old);
  return true;
}

void DirWatcher::drop_ancestor() {
  std::lock_guard lock(mutex_);
  const int old = ancestor_wd_;
  ancestor_wd_ = -1;
  ancestor_dir_.clear();
  ancestor_next_.clear();
  release_locked(old);
}

void DirWatcher::release_locked(int wd) {
  // One directory watched in two roles has one descriptor.
  if (wd < 0 || wd == wd_ || wd == ancestor_wd_) return;
  for (const auto& a : also_) {
    if (a.wd == wd) return;
  }
  inotify_rm_watch(inotify_fd_, wd);
}

std::vector<Error> DirWatcher::watch_also(const std::vector<std::string>& dirs) {
  std::lock_guard lock(mutex_);
  std::vector<AlsoWatch> old;
  old.swap(also_);
  std::vector<Error> failures;
  for (const auto& dir : dirs) {
    bool listed = false;
    for (const auto& a : also_) listed = listed || a.dir == dir;
    if (listed) continue;
    AlsoWatch watch{dir};
    bool requested_before = false;
    for (const auto& o : old) {
      if (o.dir != dir) continue;
      requested_before = true;
      if (o.wd >= 0) watch = o;
    }
    if (watch.wd < 0) {
      watch.wd = inotify_add_watch(inotify_fd_, dir.c_str(), kWatchMask);
      if (watch.wd < 0 && errno != ENOENT && !requested_before)
        failures.push_back(Error{"inotify_add_watch " + dir + ": " + errno_text(errno)});
    }
    also_.push_back(std::move(watch));
  }
  for (const auto& o : old) release_locked(o.wd);
  return failures;
}

void DirWatcher::ensure_and_watch(const std::string& dir) {
  std::lock_guard establishing(establish_mutex_);
  {
    std::lock_guard lock(mutex_);
    target_ = dir.empty() ? "." : dir;
  }
  establish();
}

void DirWatcher::establish() {
  std::string target;
  {
    std::lock_guard lock(mutex_);
    target = target_;
  }
  if (target.empty()) return;
  std::optional<Error> create_error, watch_error;
  bool blocked = false;
  for (int round = 0; round < kEstablishRounds && !blocked; ++round) {
    create_error = is_directory(target) ? std::nullopt : make_dirs(target);
    int err = 0;
    bool new_dir = false;
    watch_error = add_main_watch(target, err, new_dir);
    if (!watch_error) {
      drop_ancestor();
      // A renewal that lands on another directory (made again, or moved into
      // place) has missed what came into it before the watch began: its entries
      // are reported as created.
      if (new_dir && established_) queue_entries(target);
      established_ = true;
      return;
    }
    if (!vanishing(target, err)) {
      blocked = true;
      break;
    }
    // The path is being deleted. Watching its nearest existing ancestor makes sure
    // that the next change on the way down brings the watcher back here, however
    // the tries below end; a change before the ancestor's watch began is met by the
    // next try.
    const Ancestor a = nearest_existing_ancestor(target);
    if (!a.is_dir) continue;  // gone again: the next try looks further up
    std::lock_guard lock(mutex_);
    if (!watch_ancestor_locked(a.dir, a.next) && errno != ENOENT) blocked = true;
  }
  if (!blocked) {
    std::unique_lock lock(mutex_);
    // Still being deleted after all the tries: the ancestor's watch goes on. The entry
    // it waits for may have been made again before that watch began (between the look
    // for the ancestor and the watch), when no change of it is coming: then the thread
    // tries again once this call is over.
    if (ancestor_wd_ >= 0) {
      const std::string awaited = join_path({ancestor_dir_, ancestor_next_});
      lock.unlock();
      struct stat st {};
      if (::lstat(awaited.c_str(), &st) == 0) {
        lock.lock();
        renew_asked_ = true;
        lock.unlock();
        wake();
      }
      return;
    }
  }
  drop_ancestor();
  if (create_error) report_error("Unable to create settings storage:", *create_error);
  if (watch_error) report_error("Settings watch error:", *watch_error);
}

void DirWatcher::set_timer(std::optional<Clock::time_point> when) {
  {
    std::lock_guard lock(mutex_);
    if (timer_ == when) return;
    timer_ = when;
  }
  wake();  // the thread works out its sleep anew
}

int DirWatcher::timeout_ms_locked() const {
  if (!timer_) return -1;
  const auto left = *timer_ - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up, so that the thread never wakes just before the time and spins.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

void DirWatcher::fire_timer() {
  {
    std::lock_guard lock(mutex_);
    if (!timer_ || Clock::now() < *timer_) return;
    timer_.reset();
  }
  if (on_timer_ && !stopping_.load()) on_timer_();
}

void DirWatcher::stop() {
  if (!stopping_.exchange(true)) wake();
  if (thread_.joinable()) thread_.join();
}

DirWatcher::Translated DirWatcher::translate(int wd, uint32_t mask, const char* name) {
  std::lock_guard lock(mutex_);
  Translated out;
  if (mask & IN_Q_OVERFLOW) {
    out.event = DirEvent{DirEvent::Kind::Overflow, {}, false};
    out.renew = !target_.empty();
    return out;
  }
  if (wd < 0) return out;
  const std::string entry = name ? name : "";
  if (wd == ancestor_wd_) {
    // While the path is gone: the entry on the way to it changed, or the ancestor
    // itself went.
    if (mask & IN_IGNORED) ancestor_wd_ = -1;
    out.renew = (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) || entry == ancestor_next_;
  }
  if (wd == wd_) {
    out.event = to_event(mask, entry, {}, wd_, end_reported_);
  } else {
    for (auto& a : also_) {
      if (a.wd != wd) continue;
      out.event = to_event(mask, entry, a.dir, a.wd, a.end_reported);
      break;
    }
  }
  // A replaced or removed watch reports nothing; one that has ended is gone in
  // every role.
  if (mask & IN_IGNORED) {
    for (auto& a : also_) {
      if (a.wd == wd) a.wd = -1;
    }
  }
  return out;
}

std::optional<DirEvent> DirWatcher::to_event(uint32_t mask, const std::string& name,
                                             const std::string& also_dir, int& wd,
                                             bool& end_reported) {
  using Kind = DirEvent::Kind;
  DirEvent event{Kind::Created, name, (mask & IN_ISDIR) != 0, also_dir};
  if (mask & IN_IGNORED) {
    // The watch is gone. After a deletion that was already said; otherwise (an
    // unmount) this is the news.
    wd = -1;
    if (end_reported) return std::nullopt;
    event.kind = Kind::WatchEnded;
  } else if (mask & IN_DELETE_SELF) {
    end_reported = true;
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
    int timeout;
    {
      std::lock_guard lock(mutex_);
      timeout = timeout_ms_locked();
    }
    if (poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      report_error("Directory watch failed", "poll: " + errno_text(errno));
      return;
    }
    if (stopping_.load()) return;
    if (fds[1].revents) {
      uint64_t count;
      (void)!read(wake_fd_, &count, sizeof count);
      bool renew = false;
      {
        std::lock_guard lock(mutex_);
        std::swap(renew, renew_asked_);
      }
      if (renew) {
        std::lock_guard establishing(establish_mutex_);
        establish();
      }
      deliver_queued();
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
      if (n < 0 && errno != EINTR && errno != EAGAIN) {
        report_error("Directory watch failed", "read: " + errno_text(errno));
        return;
      }
      for (ssize_t offset = 0; offset < n;) {
        inotify_event record;
        std::memcpy(&record, buffer + offset, sizeof record);
        const char* name = record.len ? buffer + offset + sizeof record : nullptr;
        offset += static_cast<ssize_t>(sizeof record + record.len);
        Translated t = translate(record.wd, record.mask, name);
        if (stopping_.load()) return;
        if (t.renew) {
          std::lock_guard establishing(establish_mutex_);
          establish();
        }
        if (t.event) handler_(*t.event);
        deliver_queued();
      }
    }
    fire_timer();
  }
}

}  // namespace trellis
