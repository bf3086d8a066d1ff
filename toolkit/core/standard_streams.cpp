#include "toolkit/core/standard_streams.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "toolkit/core/fd_io.hpp"

namespace trellis {

void prepare_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Open takes the lowest free number, which is `fd` when the ones below it are
    // open (they are by now); dup2 covers the case where it is not. Not close-on-exec:
    // children inherit the standard streams.
    const int opened = open_retrying("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0 || opened == fd) continue;  // nothing to be done without /dev/null
    ::dup2(opened, fd);
    (void)close_fd(opened);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace trellis
