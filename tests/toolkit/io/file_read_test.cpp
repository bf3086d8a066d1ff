#include "toolkit/io/file_read.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/support.hpp"

namespace trellis {
namespace {

// The bound counts the bytes read, not the size the file claims: files in /proc say
// they are empty and still have content.
TEST(ReadWholeFileTest, OutcomesAndTheBound) {
  testsupport::TempDir tmp;
  testsupport::write_file(tmp.file("ten"), "0123456789");
  struct Case {
    std::string path;
    size_t max_size;
    const char* content;  // nullptr: a failure
    std::string failure;  // the failure's message
    bool missing;
  } cases[] = {
      {tmp.file("ten"), 10, "0123456789", "", false},
      {tmp.file("ten"), 9, nullptr, tmp.file("ten") + " is larger than 9 bytes", false},
      {tmp.file("ten"), 0, nullptr, tmp.file("ten") + " is larger than 0 bytes", false},
      {"/proc/self/status", 16, nullptr, "/proc/self/status is larger than 16 bytes", false},
      {tmp.file("none"), 10, nullptr, "open " + tmp.file("none") + ": No such file or directory",
       true},
      {tmp.file("ten") + "/x", 10, nullptr, "open " + tmp.file("ten") + "/x: Not a directory",
       true},
      {tmp.path(), 10, nullptr, tmp.path() + " is not a regular file (a directory)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " within " + std::to_string(c.max_size));
    auto read = read_whole_file(c.path, c.max_size);
    if (c.content) {
      ASSERT_TRUE(std::holds_alternative<std::string>(read))
          << std::get<ReadFailure>(read).error.message;
      EXPECT_EQ(std::get<std::string>(read), c.content);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(read));
    EXPECT_EQ(std::get<ReadFailure>(read).error.message, c.failure);
    EXPECT_EQ(std::get<ReadFailure>(read).missing(), c.missing);
  }
  auto status = read_whole_file("/proc/self/status", kMaxConfigFileSize);
  ASSERT_TRUE(std::holds_alternative<std::string>(status));
  EXPECT_NE(std::get<std::string>(status).find("Pid:"), std::string::npos);
}

}  // namespace
}  // namespace trellis
