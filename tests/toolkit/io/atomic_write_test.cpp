#include "toolkit/io/atomic_write.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "support/support.hpp"

namespace trellis {
namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Records every call by name and file (names relative to the test's folder, the
// folder itself as "."), and fails the call named `fail_call` on `fail_file` with
// `fail_errno` instead of making it.
class RecordingCalls : public FileCalls {
 public:
  explicit RecordingCalls(std::string root) : root_(std::move(root)) {}

  std::vector<std::string> calls;
  std::string fail_call, fail_file;
  int fail_errno = 0;

  int open(const std::string& path, int flags, mode_t mode) override {
    if (faulted("open", name(path))) return -1;
    const int fd = FileCalls::open(path, flags, mode);
    if (fd >= 0) files_[fd] = name(path);
    return fd;
  }
  ssize_t write(int fd, const char* data, size_t size) override {
    if (faulted("write", files_[fd])) return -1;
    return FileCalls::write(fd, data, size);
  }
  int fsync(int fd) override { return faulted("fsync", files_[fd]) ? -1 : FileCalls::fsync(fd); }
  int ftruncate(int fd, off_t length) override {
    return faulted("ftruncate", files_[fd]) ? -1 : FileCalls::ftruncate(fd, length);
  }
  int fchown(int fd, uid_t owner, gid_t group) override {
    return faulted("fchown", files_[fd]) ? -1 : FileCalls::fchown(fd, owner, group);
  }
  int fchmod(int fd, mode_t mode) override {
    return faulted("fchmod", files_[fd]) ? -1 : FileCalls::fchmod(fd, mode);
  }
  int rename(const std::string& from, const std::string& to) override {
    return faulted("rename", name(from) + " " + name(to)) ? -1 : FileCalls::rename(from, to);
  }
  int unlink(const std::string& path) override {
    return faulted("unlink", name(path)) ? -1 : FileCalls::unlink(path);
  }
  int rmdir(const std::string& path) override {
    return faulted("rmdir", name(path)) ? -1 : FileCalls::rmdir(path);
  }
  int close(int fd) override {
    const std::string file = files_[fd];
    files_.erase(fd);
    return faulted("close", file) ? -1 : FileCalls::close(fd);
  }

 private:
  std::string name(const std::string& path) const {
    if (path == root_) return ".";
    return path.rfind(root_ + "/", 0) == 0 ? path.substr(root_.size() + 1) : path;
  }
  // Records the call; true when it is the one to fail (errno then set).
  bool faulted(const std::string& call, const std::string& file) {
    calls.push_back(call + " " + file);
    if (call != fail_call || file != fail_file) return false;
    errno = fail_errno;
    return true;
  }

  std::string root_;
  std::map<int, std::string> files_;
};

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

ino_t inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The order is the whole point: the bytes are flushed before the rename makes them the
// file, and the folder after it, so that no crash can leave a renamed but empty file
// or lose the rename.
TEST(ReplaceFileTest, WritesFlushesRenamesThenFlushesTheFolder) {
  struct Case {
    const char* what;
    bool existing;
    std::vector<std::string> calls;
  } cases[] = {
      {"a new file",
       false,
       {"open .f.json.new", "write .f.json.new", "fsync .f.json.new", "rename .f.json.new f.json",
        "close .f.json.new", "open .", "fsync .", "close ."}},
      {"an existing file, whose permissions the new one takes",
       true,
       {"open .f.json.new", "fchmod .f.json.new", "write .f.json.new", "fsync .f.json.new",
        "rename .f.json.new f.json", "close .f.json.new", "open .", "fsync .", "close ."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string file = tmp.file("f.json");
    if (c.existing) {
      write_file(file, "old");
      ::chmod(file.c_str(), 0640);
    }
    RecordingCalls calls(tmp.path());
    auto failure = replace_file(file, "new content", {.new_file_mode = 0600}, calls);
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(calls.calls, c.calls);
    EXPECT_EQ(read_file(file), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.existing ? 0640u : 0600u);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"f.json"});
  }
}

// Whatever call fails before the rename (a full disk, an I/O error), the old file stays
// whole and the new file is removed; the failure names the call.
TEST(ReplaceFileTest, AFailureBeforeTheRenameKeepsTheOldFile) {
  struct Case {
    const char* call;
    const char* file;
    int err;
    const char* message;  // the start of the failure's text
  } cases[] = {
      {"open", ".f.json.new", ENOSPC, "open "},
      {"fchmod", ".f.json.new", EPERM, "chmod "},
      {"write", ".f.json.new", ENOSPC, "write "},
      {"fsync", ".f.json.new", EIO, "fsync "},
      {"rename", ".f.json.new f.json", EXDEV, "rename "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::strerror(c.err));
    TempDir tmp;
    const std::string file = tmp.file("f.json");
    write_file(file, "old whole content");
    RecordingCalls calls(tmp.path());
    calls.fail_call = c.call;
    calls.fail_file = c.file;
    calls.fail_errno = c.err;
    auto failure = replace_file(file, "new", {}, calls);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message.rfind(c.message, 0), 0u) << failure->message;
    EXPECT_NE(failure->message.find(std::strerror(c.err)), std::string::npos) << failure->message;
    EXPECT_EQ(read_file(file), "old whole content");
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"f.json"});
  }

  // After the rename the file is new; a folder that cannot be flushed is still told.
  TempDir tmp;
  const std::string file = tmp.file("f.json");
  write_file(file, "old");
  RecordingCalls calls(tmp.path());
  calls.fail_call = "fsync";
  calls.fail_file = ".";
  calls.fail_errno = EIO;
  auto failure = replace_file(file, "new", {}, calls);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "fsync " + tmp.path() + ": " + std::strerror(EIO));
  EXPECT_EQ(read_file(file), "new");
}

TEST(ReplaceFileTest, ContentItsReadersWouldRefuseIsNotWritten) {
  TempDir tmp;
  const std::string file = tmp.file("f.json");
  write_file(file, "old");
  auto failure = replace_file(file, std::string(101, 'x'), {.max_size = 100});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message,
            "the new content of " + file +
                " would be 101 bytes, more than the 100 bytes its readers accept");
  EXPECT_EQ(read_file(file), "old");
  EXPECT_FALSE(replace_file(file, std::string(100, 'x'), {.max_size = 100}));
  EXPECT_EQ(read_file(file).size(), 100u);
}

// What killed saves, other programs or the user left at the new file's name, and
// the new files of earlier versions' saves, never stop a save.
TEST(ReplaceFileTest, LeftoversAtTheNewFilesNameAreClearedOrPassedBy) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> make;
    std::vector<std::string> left;  // the folder's entries after the save
  } cases[] = {
      {"a half-written new file",
       [](auto& d) { write_file(d + "/.f.json.new", "{\"a\":"); },
       {"f.json"}},
      {"an empty folder",
       [](auto& d) { std::filesystem::create_directory(d + "/.f.json.new"); },
       {"f.json"}},
      {"a folder with content, kept",
       [](auto& d) {
         std::filesystem::create_directories(d + "/.f.json.new/inner");
         write_file(d + "/.f.json.new-1", "{");  // the next name, a leftover too
       },
       {".f.json.new", "f.json"}},
      {"a FIFO",
       [](auto& d) { ASSERT_EQ(::mkfifo((d + "/.f.json.new").c_str(), 0600), 0); },
       {"f.json"}},
      {"a link to a file elsewhere",
       [](auto& d) {
         write_file(d + "/../elsewhere", "kept");
         ASSERT_EQ(::symlink("../elsewhere", (d + "/.f.json.new").c_str()), 0);
       },
       {"f.json"}},
      {"an earlier version's new file of a process that has ended",
       [](auto& d) {
         const pid_t pid = ::fork();
         if (pid == 0) ::_exit(0);
         ::waitpid(pid, nullptr, 0);
         write_file(d + "/f.json.new-" + std::to_string(pid) + "-3", "{");
       },
       {"f.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp.file("cfg");
    std::filesystem::create_directory(dir);
    write_file(dir + "/f.json", "old");
    c.make(dir);
    for (const char* content : {"first", "second"}) {
      auto failure = replace_file(dir + "/f.json", content);
      ASSERT_FALSE(failure) << failure->message;
      EXPECT_EQ(read_file(dir + "/f.json"), content);
    }
    EXPECT_EQ(entries(dir), c.left);
    if (std::filesystem::exists(tmp.file("elsewhere"))) {
      EXPECT_EQ(read_file(tmp.file("elsewhere")), "kept");
    }
  }
}

// A file reached through symbolic links stays reached through them: the file at the
// end of the links is replaced, by a rename in its own folder.
TEST(ReplaceFileTest, ALinkStaysAndItsTargetIsReplacedInItsOwnFolder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it names
    std::string target;  // where the content lands, relative to the test's folder
    bool target_exists;
  } cases[] = {
      {"a relative link", {{"cfg/f.json", "../real/f.json"}}, "real/f.json", true},
      {"an absolute link", {{"cfg/f.json", "@/real/f.json"}}, "real/f.json", true},
      {"a chain of links",
       {{"cfg/f.json", "../real/step"}, {"real/step", "g.json"}},
       "real/g.json",
       true},
      {"a link that names no file yet",
       {{"cfg/f.json", "../real/new.json"}},
       "real/new.json",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::filesystem::create_directory(tmp.file("cfg"));
    std::filesystem::create_directory(tmp.file("real"));
    for (const auto& [link, to] : c.links) {
      const std::string named = to[0] == '@' ? tmp.path() + to.substr(1) : to;
      ASSERT_EQ(::symlink(named.c_str(), tmp.file(link).c_str()), 0);
    }
    const std::string target = tmp.file(c.target);
    if (c.target_exists) write_file(target, "old");
    const ino_t before = inode(target);
    auto failure = replace_file(tmp.file("cfg/f.json"), "new");
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.file("cfg/f.json")));
    EXPECT_EQ(read_file(target), "new");
    if (c.target_exists) {
      EXPECT_NE(inode(target), before) << "rewritten in place";
    }
    EXPECT_EQ(entries(tmp.file("cfg")), std::vector<std::string>{"f.json"});
    for (const auto& e : entries(tmp.file("real"))) EXPECT_NE(e[0], '.') << e;
  }

  TempDir tmp;
  ASSERT_EQ(::symlink("loop", tmp.file("loop").c_str()), 0);
  auto failure = replace_file(tmp.file("loop"), "x");
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->message.find(std::strerror(ELOOP)), std::string::npos) << failure->message;
}

// Runs `replace` in a child process as the user nobody; its exit status (0: success).
int as_nobody(const std::function<std::optional<Error>()>& replace) {
  return testsupport::exit_status_in_child(
      [&] {
        auto failure = replace();
        if (failure) std::fprintf(stderr, "replace failed: %s\n", failure->message.c_str());
        return failure ? 1 : 0;
      },
      true);
}

// Where no rename is possible, a file that may be written is rewritten in place; where
// it may not be written either, it stays as it was.
TEST(ReplaceFileTest, WhereNoRenameIsPossibleTheFileIsRewrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner, file_owner;
    mode_t file_mode;
    int status;  // of the save as nobody
    const char* content;
  } cases[] = {
      {"a read-only folder, the file writable", 0555, 65534, 65534, 0644, 0, "new, longer content"},
      {"a sticky folder, root's file writable by all", 01777, 0, 0, 0666, 0, "new, longer content"},
      {"a read-only folder, the file read-only", 0555, 65534, 65534, 0444, 1, "old content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0755);
    const std::string dir = tmp.file("cfg");
    std::filesystem::create_directory(dir);
    const std::string file = dir + "/f.json";
    write_file(file, "old content");
    ASSERT_EQ(::chown(file.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.file_mode), 0);
    ASSERT_EQ(::chown(dir.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.folder_mode), 0);
    const ino_t before = inode(file);
    EXPECT_EQ(as_nobody([&] { return replace_file(file, "new, longer content"); }), c.status);
    EXPECT_EQ(read_file(file), c.content);
    EXPECT_EQ(inode(file), before);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"f.json"});
    // Shorter content is cut to its length.
    if (c.status == 0) {
      EXPECT_EQ(as_nobody([&] { return replace_file(file, "short"); }), 0);
      EXPECT_EQ(read_file(file), "short");
    }
    ::chmod(dir.c_str(), 0700);
  }
}

}  // namespace
}  // namespace trellis
