// The tests' own process runner: what a program wrote before it exited is all there
// once wait_exit has seen it exit, whatever the reading thread was doing meanwhile.

#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace {

TEST(TestProcessTest, EverythingWrittenBeforeTheExitIsReadByThen) {
  struct Case {
    const char* name;
    size_t out_bytes, err_bytes;
  } cases[] = {
      {"nothing", 0, 0},
      {"a line on each", 12, 12},
      // More than a pipe holds: the program waits for the reader, and exits with the
      // last of it still in the pipe.
      {"more than a pipe holds, on standard error", 0, 300000},
      {"more than a pipe holds, on both", 300000, 300000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 20; ++run) {
      const std::string script = "head -c " + std::to_string(c.out_bytes) +
                                 " /dev/zero | tr '\\0' o; head -c " + std::to_string(c.err_bytes) +
                                 " /dev/zero | tr '\\0' e >&2";
      testsupport::Process p({.args = {"/bin/sh", "-c", script}});
      ASSERT_EQ(p.wait_exit(), 0);
      EXPECT_EQ(p.stdout_text(), std::string(c.out_bytes, 'o'));
      EXPECT_EQ(p.stderr_text(), std::string(c.err_bytes, 'e'));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
