#include "toolkit/io/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <thread>
#include <variant>
#include <vector>

#include "toolkit/core/fd_io.hpp"
#include "toolkit/core/paths.hpp"

namespace trellis {

int FileCalls::open(const std::string& path, int flags, mode_t mode) {
  return open_retrying(path.c_str(), flags, mode);
}
ssize_t FileCalls::write(int fd, const char* data, size_t size) {
  return ::write(fd, data, size);
}
int FileCalls::fsync(int fd) {
  return ::fsync(fd);
}
int FileCalls::ftruncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}
int FileCalls::fchown(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}
int FileCalls::fchmod(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}
int FileCalls::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}
int FileCalls::unlink(const std::string& path) {
  return ::unlink(path.c_str());
}
int FileCalls::rmdir(const std::string& path) {
  return ::rmdir(path.c_str());
}
int FileCalls::close(int fd) {
  return close_fd(fd) == 0 ? 0 : -1;
}

FileCalls& system_file_calls() {
  static FileCalls calls;
  return calls;
}

namespace {

Error call_failure(const char* call, const std::string& path, int err = errno) {
  return Error{std::string(call) + " " + path + ": " + errno_text(err)};
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all of `text` through `calls`, continuing short writes; the errno value of
// the failure, or 0.
int write_through(FileCalls& calls, int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = calls.write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// The path a write of `path` must replace: `path` itself, or, while it is a symbolic
// link, what the link points to (a relative link read from the link's own folder).
// A link that points nowhere yet gives the path of the file it would name.
std::variant<std::string, Error> follow_links(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return call_failure("readlink", current);
    if (static_cast<size_t>(n) >= target.size()) continue;  // it grew: read it again
    const std::string link(target.data(), static_cast<size_t>(n));
    current = link.front() == '/' ? link : join_path({parent_dir(current), link});
  }
  return call_failure("open", path, ELOOP);
}

// An exclusive flock on a folder for as long as the object lives.
class FolderLock {
 public:
  explicit FolderLock(const std::string& dir)
      : fd_(open_retrying(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    for (int waited_ms = 0; ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && waited_ms < 2000;
         waited_ms += 10) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;  // no locks here: go on
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) (void)close_fd(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  const int fd_;
};

// Removes the new files that saves of earlier versions left when they were killed
// part-way ("<name>.new-<pid>-<n>"), once the process that made one has ended.
void remove_stale_new_files(const std::string& dir, const std::string& name, FileCalls& calls) {
  const std::string prefix = name + ".new-";
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = entry_name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) continue;
    long pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (ec != std::errc() || end != rest.data() + dash || pid <= 0) continue;
    if (rest.substr(dash + 1).find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    stale.push_back(join_path({dir, entry_name}));
  }
  ::closedir(d);
  for (const auto& file : stale) (void)calls.unlink(file);
}

// How many names the new file may take: ".<name>.new", then ".<name>.new-1" and on,
// for when something that cannot be removed (a folder with content) holds a name.
constexpr int kNewFileNames = 8;

std::string new_file_name(const std::string& dir, const std::string& name, int index) {
  std::string file = "." + name + ".new";
  if (index > 0) file += "-" + std::to_string(index);
  return join_path({dir, file});
}

// Clears `temp` for a new file: what a killed save left there is removed (under the
// folder lock, no running save owns it); an empty folder is removed too. False when
// the name stays taken.
bool clear_name(const std::string& temp, FileCalls& calls) {
  struct stat st {};
  if (::lstat(temp.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return calls.rmdir(temp) == 0;
  return calls.unlink(temp) == 0 || errno == ENOENT;
}

// Rewrites the existing regular file `path` in place: its bytes overwritten from the
// start, cut to the new length, flushed. Overwriting before cutting keeps the blocks
// the file holds, so a full disk does not cost the old content.
std::optional<Error> rewrite_in_place(const std::string& path, std::string_view content,
                                      FileCalls& calls) {
  const int fd = calls.open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return call_failure("open", path);
  std::optional<Error> failure;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    failure = call_failure("fstat", path);
  } else if (!S_ISREG(st.st_mode)) {
    failure = not_a_regular_file(path, st.st_mode).error;
  } else if (int err = write_through(calls, fd, content)) {
    failure = call_failure("write", path, err);
  } else if (calls.ftruncate(fd, static_cast<off_t>(content.size())) != 0) {
    failure = call_failure("truncate", path);
  } else if (calls.fsync(fd) != 0) {
    failure = call_failure("fsync", path);
  }
  (void)calls.close(fd);  // flushed already, or failed before
  return failure;
}

// Flushes the folder's entries, so that a rename done in it survives a crash. A file
// system that cannot flush a folder (EINVAL) has nothing to flush.
std::optional<Error> flush_folder(const std::string& dir, FileCalls& calls) {
  const std::string path = dir.empty() ? "." : dir;
  const int fd = calls.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return call_failure("open", path);
  std::optional<Error> failure;
  if (calls.fsync(fd) != 0 && errno != EINVAL) failure = call_failure("fsync", path);
  (void)calls.close(fd);
  return failure;
}

bool rename_impossible(int err) {
  // A folder the user may not write in, a sticky folder that refuses to replace
  // another user's file, a file that is a mount point of its own.
  return err == EACCES || err == EPERM || err == EBUSY;
}

}  // namespace

std::optional<Error> replace_file(const std::string& path, std::string_view content,
                                  const ReplaceOptions& options, FileCalls& calls) {
  if (content.size() > options.max_size) {
    return Error{"the new content of " + path + " would be " + std::to_string(content.size()) +
                 " bytes, more than the " + std::to_string(options.max_size) +
                 " bytes its readers accept"};
  }
  auto followed = follow_links(path);
  if (auto* error = std::get_if<Error>(&followed)) return *error;
  const std::string target = std::get<std::string>(followed);

  struct stat old {};
  bool exists = false;
  if (::stat(target.c_str(), &old) == 0) {
    exists = true;
    if (!S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode))
      return not_a_regular_file(path, old.st_mode).error;
  } else if (errno != ENOENT) {
    return call_failure("stat", target);
  }
  const bool regular = exists && S_ISREG(old.st_mode);

  const std::string dir = parent_dir(target);
  const std::string name = base_name(target);
  FolderLock lock(dir);
  remove_stale_new_files(dir, name, calls);

  // The new file: owner only until it has the old file's owner and permissions.
  const mode_t create_mode = regular ? 0600 : options.new_file_mode;
  std::string temp;
  int fd = -1;
  for (int index = 0; index < kNewFileNames && fd < 0; ++index) {
    temp = new_file_name(dir, name, index);
    if (!clear_name(temp, calls) && errno != EACCES && errno != EPERM) continue;
    fd = calls.open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
    if (fd >= 0) break;
    const int err = errno;
    if (rename_impossible(err) && regular) return rewrite_in_place(target, content, calls);
    if (err != EEXIST) return call_failure("open", temp, err);
  }
  if (fd < 0) return call_failure("open", temp, EEXIST);

  std::optional<Error> failure;
  if (regular) {
    struct stat made {};
    if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
      // Another user's file (saved by root, say) keeps its owner; a user who may not
      // give the file away keeps the new file's, which is then the user's own.
      (void)calls.fchown(fd, old.st_uid, old.st_gid);
    }
    // After the owner, which may have cleared set-id bits.
    if (calls.fchmod(fd, old.st_mode & 07777) != 0) failure = call_failure("chmod", temp);
  }
  if (!failure) {
    if (int err = write_through(calls, fd, content)) failure = call_failure("write", temp, err);
  }
  if (!failure && calls.fsync(fd) != 0) failure = call_failure("fsync", temp);
  bool in_place = false;
  if (!failure && calls.rename(temp, target) != 0) {
    const int err = errno;
    in_place = rename_impossible(err) && regular;
    failure = call_failure("rename", target, err);
  }
  if (failure) (void)calls.unlink(temp);
  // Closed after the rename: a watcher of the folder sees the end of the new file's
  // writing under the file's own name, and nothing is left to read about it later.
  (void)calls.close(fd);
  if (in_place) return rewrite_in_place(target, content, calls);
  if (failure) return failure;
  return flush_folder(dir, calls);
}

}  // namespace trellis
