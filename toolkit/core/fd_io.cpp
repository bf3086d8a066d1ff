/*
 * Wraps the POSIX descriptor calls so that an interrupting signal is not reported as a failure,
 * and carries partial reads and writes on to the end.
 */
#include "toolkit/core/fd_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trellis {

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int read_all(int fd, std::string& out, size_t limit) {
  char buffer[16 * 1024];
  size_t total = 0;
  while (total < limit) {
    // The cap keeps the sum within the limit: with 20000, the first read asks for 16384 bytes and,
    // if filled, the next for 3616. Reaching the limit returns 0, just as end of file does.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - total));
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int close_fd(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace trellis
