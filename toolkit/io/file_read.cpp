#include "toolkit/io/file_read.hpp"

#include <fcntl.h>

#include <cerrno>
#include <limits>

#include "toolkit/core/fd_io.hpp"

namespace trellis {

bool ReadFailure::missing() const {
  return code == ENOENT || code == ENOTDIR;
}

std::variant<std::string, ReadFailure> read_whole_file(const std::string& path) {
  auto failure = [&path](const char* call, int err) {
    return ReadFailure{err, Error{std::string(call) + " " + path + ": " + errno_text(err)}};
  };
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("open", errno);
  std::string bytes;
  const int err = read_all(fd, bytes, std::numeric_limits<size_t>::max());
  (void)close_fd(fd);
  if (err != 0) return failure("read", err);
  return bytes;
}

}  // namespace trellis
