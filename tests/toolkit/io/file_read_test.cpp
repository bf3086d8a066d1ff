#include "toolkit/io/file_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Large files read in place (fonts): what stands at the path is checked before it is
// mapped, and a FIFO never waits for a writer.
TEST(MapWholeFileTest, OutcomesAndTheBound) {
  testsupport::TempDir tmp;
  testsupport::write_file(tmp.file("ten"), "0123456789");
  testsupport::write_file(tmp.file("empty"), "");
  ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0644), 0);
  struct Case {
    std::string path;
    size_t max_size;
    const char* content;  // nullptr: a failure
    std::string failure;  // the failure's message
  } cases[] = {
      {tmp.file("ten"), 10, "0123456789", ""},
      {tmp.file("empty"), 10, "", ""},
      {tmp.file("ten"), 9, nullptr, tmp.file("ten") + " is larger than 9 bytes"},
      {tmp.file("none"), 10, nullptr, "open " + tmp.file("none") + ": No such file or directory"},
      {tmp.path(), 10, nullptr, tmp.path() + " is not a regular file (a directory)"},
      {tmp.file("fifo"), 10, nullptr, tmp.file("fifo") + " is not a regular file (a FIFO)"},
      {"/dev/zero", 10, nullptr, "/dev/zero is not a regular file (a character device)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " within " + std::to_string(c.max_size));
    auto mapped = map_whole_file(c.path, c.max_size);
    if (c.content) {
      ASSERT_TRUE(std::holds_alternative<MappedFile>(mapped))
          << std::get<ReadFailure>(mapped).error.message;
      const MappedFile& m = std::get<MappedFile>(mapped);
      EXPECT_EQ(std::string(m.data() ? m.data() : "", m.size()), c.content);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(mapped));
    EXPECT_EQ(std::get<ReadFailure>(mapped).error.message, c.failure);
  }
  // A mapping moved elsewhere is unmapped once, by its last owner.
  auto first = map_whole_file(tmp.file("ten"), 10);
  ASSERT_TRUE(std::holds_alternative<MappedFile>(first));
  MappedFile moved = std::move(std::get<MappedFile>(first));
  MappedFile target;
  target = std::move(moved);
  EXPECT_EQ(moved.data(), nullptr);
  EXPECT_EQ(std::string(target.data(), target.size()), "0123456789");
}

}  // namespace
}  // namespace trellis
