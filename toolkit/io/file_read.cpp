#include "toolkit/io/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace trellis {

bool ReadFailure::missing() const {
  return code == ENOENT || code == ENOTDIR;
}

std::variant<std::string, ReadFailure> read_whole_file(const std::string& path) {
  auto failure = [&path](const char* call, int err) {
    return ReadFailure{err, Error{std::string(call) + " " + path + ": " + errno_text(err)}};
  };
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failure("open", errno);

  std::string bytes;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return failure("read", err);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace trellis
