#pragma once
// Replacing the whole content of a small file (settings, preferences) so that readers
// and crashes only ever meet the old content or the new one, never an empty or
// part-written file.
//
// A replacement writes a new, hidden file beside the file it replaces (in the folder
// the file really lies in: a symbolic link is followed, so the link stays and its
// target is replaced in the target's own folder), flushes it to the device, renames it
// over the file and flushes the folder, so the rename itself survives a crash. Only
// where a rename is impossible (a folder in which no file may be made, or a sticky
// folder that refuses to replace another user's file) is the existing file rewritten
// in place instead.
//
// Saves of several processes into one folder take turns: each holds an exclusive
// lock on the folder while it replaces a file there (waited for a while, then done
// without, rather than hang behind a stopped process).
//
// Any thread; replacements of one file from several threads must be serialized by
// the caller (the lock between processes is not one between threads).

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/core/error_report.hpp"
#include "toolkit/io/file_read.hpp"

namespace trellis {

// The calls through which a replacement changes the file system, one virtual
// function per system call, each returning what the system call returns (-1 with
// errno set on failure). The default passes each to the system; tests put in their
// own to see the order of the calls and to make one fail.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  // open(2), retried on EINTR; O_CLOEXEC is added by the caller.
  virtual int open(const std::string& path, int flags, mode_t mode);
  virtual ssize_t write(int fd, const char* data, size_t size);
  virtual int fsync(int fd);
  virtual int ftruncate(int fd, off_t length);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual int fchmod(int fd, mode_t mode);
  virtual int rename(const std::string& from, const std::string& to);
  virtual int unlink(const std::string& path);
  virtual int rmdir(const std::string& path);
  virtual int close(int fd);
};

// The calls that go straight to the system.
FileCalls& system_file_calls();

struct ReplaceOptions {
  // The permissions of a file that does not exist yet (less the umask). A file that
  // exists keeps its own permissions and, where the system allows, its owner.
  mode_t new_file_mode = 0644;
  // Content longer than this is refused before anything is touched: the file's
  // readers would refuse it.
  size_t max_size = kMaxConfigFileSize;
};

// Replaces the content of `path` with `content` as above. Returns the first failure
// and leaves the old file whole on every failure but one of the in-place rewrite.
// A path holding something else than a regular file (a FIFO, a device, a socket,
// also behind a link) is refused; a directory in its place makes the rename fail.
std::optional<Error> replace_file(const std::string& path, std::string_view content,
                                  const ReplaceOptions& options = {},
                                  FileCalls& calls = system_file_calls());

}  // namespace trellis
