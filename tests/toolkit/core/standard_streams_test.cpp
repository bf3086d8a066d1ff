#include "toolkit/core/standard_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace trellis {
namespace {

// Whether `fd` is open on /dev/null.
bool on_dev_null(int fd) {
  struct stat st {
  }, null{};
  return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// In a child process: closes `closed`, prepares the streams and checks that each
// closed descriptor is now /dev/null, open for reading (0) or writing (1, 2), that
// the others are as they were, and that a write to a pipe whose reader has gone
// fails with EPIPE instead of ending the process. The exit status is the number of
// the first check that failed (0: all held).
int prepare_in_child(const std::vector<int>& closed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(5);
    for (int fd : closed) ::close(fd);
    struct stat before[3] = {};
    bool was_open[3];
    for (int fd = 0; fd < 3; ++fd) was_open[fd] = ::fstat(fd, &before[fd]) == 0;

    prepare_standard_streams();

    for (int fd = 0; fd < 3; ++fd) {
      struct stat now {};
      if (was_open[fd]) {
        if (::fstat(fd, &now) != 0 || now.st_ino != before[fd].st_ino ||
            now.st_dev != before[fd].st_dev)
          ::_exit(10 + fd);
        continue;
      }
      if (!on_dev_null(fd)) ::_exit(20 + fd);
      const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
      if (mode != (fd == 0 ? O_RDONLY : O_WRONLY)) ::_exit(30 + fd);
    }
    int p[2];
    if (::pipe(p) != 0) ::_exit(40);
    ::close(p[0]);
    errno = 0;
    if (::write(p[1], "x", 1) != -1 || errno != EPIPE) ::_exit(41);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StandardStreamsTest, ClosedStreamsGoToDevNullAndBrokenPipesDoNotKill) {
  const std::vector<std::vector<int>> cases = {{0, 1, 2}, {2}, {0}, {1, 2}, {}};
  for (const auto& closed : cases) {
    EXPECT_EQ(prepare_in_child(closed), 0) << "closed: " << ::testing::PrintToString(closed);
  }
}

}  // namespace
}  // namespace trellis
