#pragma once
// Opening and reading the toolkit's small files (settings, theme, preferences), and
// mapping large ones read in place (fonts).
//
// Whatever stands at the path, nothing here blocks or reads without end: files are
// opened with O_NONBLOCK, so a FIFO never waits for a writer, and anything that is
// not a regular file (a FIFO, a device such as /dev/zero, a directory, a socket) is
// refused before a byte is read. A regular file is read only up to a stated bound.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <variant>

#include "toolkit/core/error_report.hpp"

namespace trellis {

// The bound for the toolkit's configuration files: far above any real one, low
// enough that a file put there by mistake is never read into memory whole.
inline constexpr size_t kMaxConfigFileSize = 1 << 20;

// Why a file could not be opened or read: the errno value of the failing call (0
// when the file was refused for what it is) and a message naming the call or the
// reason and the path ("open /a/b: Permission denied", "/a/b is not a regular file
// (a FIFO)", "/a/b is larger than 1048576 bytes").
struct ReadFailure {
  int code = 0;
  Error error;
  // True when the file (or a directory on its path) does not exist.
  bool missing() const;
};

// The refusal of what stands at `path` when it is not a regular file (its kind from
// `mode`): "/a/b is not a regular file (a FIFO)", code 0.
ReadFailure not_a_regular_file(const std::string& path, mode_t mode);

// Opens `path` with `flags` (O_CLOEXEC and O_NONBLOCK are added) and `mode`, and
// checks that what it opened is a regular file. The descriptor stays non-blocking,
// which changes nothing for a regular file. The caller closes it. Any thread.
std::variant<int, ReadFailure> open_regular_file(const std::string& path, int flags,
                                                 mode_t mode = 0);

// The whole content of the regular file at `path`, refused when it is larger than
// `max_size` bytes (without reading it when its size says so). A failure to close
// the file counts only when nothing failed before it. Any thread.
std::variant<std::string, ReadFailure> read_whole_file(const std::string& path, size_t max_size);

// A regular file mapped read-only into memory, unmapped when the object goes.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  friend std::variant<MappedFile, ReadFailure> map_whole_file(const std::string&, size_t);
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// The regular file at `path` mapped whole, refused (before mapping) when it is larger
// than `max_size` bytes. An empty file gives an empty mapping. Any thread.
std::variant<MappedFile, ReadFailure> map_whole_file(const std::string& path, size_t max_size);

}  // namespace trellis
