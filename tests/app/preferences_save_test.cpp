// The preferences file under a save that goes wrong: a full disk, a read-only folder
// or file system, a kill at any step of the save, another instance reading while it
// runs. Whatever happens, the file holds either its old content or the new, whole,
// and the next start reads every key.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/preferences_file.hpp"
#include "app/preferences_store.hpp"
#include "prefs_fixture.hpp"
#include "toolkit/core/log.hpp"

namespace vistrel {
namespace {

using testing_prefs::PrefsFixture;
using namespace std::chrono_literals;

using testsupport::kNobody;

// The file's content before the save (about 4 KB, with wake-on-LAN on) and after it.
std::string old_content() {
  return "{\"pad\":\"" + std::string(4000, 'p') + "\",\"version\":\"1.0\",\"wake_on_lan\":true}\n";
}
std::string new_content(const std::string& version = "2.0") {
  return "{\"pad\":\"" + std::string(4000, 'p') + "\",\"version\":\"" + version +
         "\",\"wake_on_lan\":true}\n";
}

// A tmpfs of `bytes` mounted on `at` for the scope; mounted() is false where this
// process may not mount.
class SmallFileSystem {
 public:
  SmallFileSystem(std::string at, size_t bytes) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  bool make_read_only() const {
    return ::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills what is left with a file `name`; false when the disk did not fill.
  bool fill(const std::string& name) const {
    const int fd = ::open((at_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    int err = 0;
    while (true) {
      if (::write(fd, block.data(), block.size()) < 0) {
        err = errno;
        break;
      }
    }
    // Smaller pieces, down to the last byte.
    while (::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return err == ENOSPC;
  }

 private:
  std::string at_;
  bool mounted_ = false;
};

// Fails every write to the new file with ENOSPC: a full disk where none can be mounted.
class FullDiskCalls : public trellis::FileCalls {
 public:
  ssize_t write(int, const char*, size_t) override {
    errno = ENOSPC;
    return -1;
  }
};

class PreferencesSaveTest : public PrefsFixture {
 protected:
  std::string toolkit_dir() const { return tmp_.path() + "/trellis"; }

  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir()))
      out.push_back(e.path().filename().string());
    return out;
  }

  // The next start reads every key of the old file or of the new one, without a report.
  void expect_next_start_reads_everything() {
    log_.clear();
    PreferencesStore store("vistrel");
    EXPECT_TRUE(store.read_bool("wake_on_lan", false));
    EXPECT_EQ(store.read_text("pad", ""), std::string(4000, 'p'));
    const std::string version = store.read_text("version", "");
    EXPECT_TRUE(version == "1.0" || version == "2.0") << version;
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
  }
};

// Runs `body` in a child process (as the user nobody when `as_nobody`), with its log
// lines collected; gives the child's exit status (-1: it did not exit) and its reports.
struct ChildResult {
  int status = -1;
  std::vector<std::string> messages;
};
ChildResult in_child(const std::function<void()>& body, bool as_nobody = false) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (as_nobody && !testsupport::become_nobody()) ::_exit(3);
    const int out = fds[1];
    trellis::set_log_sink(
        [out](std::string_view line) { (void)!::write(out, line.data(), line.size()); });
    body();
    trellis::set_log_sink(nullptr);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fds[0]);
  ChildResult result;
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  for (size_t pos = 0, end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
    const std::string line = text.substr(pos, end + 1 - pos);
    const std::string message = testsupport::strip_log_prefix(line).value_or(line);
    if (message.rfind("  At: ", 0) != 0) result.messages.push_back(message);
  }
  return result;
}

// The save where the file system stands in its way.
TEST_F(PreferencesSaveTest, AFailedSaveKeepsTheOldFileWhole) {
  struct Case {
    const char* what;
    bool needs_root;
    // Sets the scene; false when it cannot be set here (the case then says so).
    std::function<bool(std::optional<SmallFileSystem>& fs)> prepare;
    bool as_nobody;
    bool saved;         // the new content, or the old one kept
    std::string cause;  // part of the cause of the save's report (when not saved)
  } cases[] = {
      {"a full disk (a small tmpfs)", true,
       [this](auto& fs) {
         fs.emplace(toolkit_dir(), 64 << 10);
         if (!fs->mounted()) return false;
         put(old_content());
         return fs->fill("filler");
       },
       false, false, "No space left on device"},
      {"a read-only file system", true,
       [this](auto& fs) {
         fs.emplace(toolkit_dir(), 64 << 10);
         if (!fs->mounted()) return false;
         put(old_content());
         return fs->make_read_only();
       },
       false, false, "Read-only file system"},
      {"a read-only folder, the file writable: rewritten in place", true,
       [this](auto&) {
         put(old_content());
         ::chmod(tmp_.path().c_str(), 0755);
         ::chmod(toolkit_dir().c_str(), 0755);
         return ::chown(file().c_str(), kNobody, kNobody) == 0 &&
                ::chown(dir().c_str(), kNobody, kNobody) == 0 && ::chmod(dir().c_str(), 0555) == 0;
       },
       true, true, ""},
      {"a read-only folder and file", true,
       [this](auto&) {
         put(old_content());
         ::chmod(tmp_.path().c_str(), 0755);
         ::chmod(toolkit_dir().c_str(), 0755);
         return ::chown(file().c_str(), kNobody, kNobody) == 0 &&
                ::chmod(file().c_str(), 0444) == 0 &&
                ::chown(dir().c_str(), kNobody, kNobody) == 0 && ::chmod(dir().c_str(), 0555) == 0;
       },
       true, false, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<SmallFileSystem> fs;
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped without root: %s\n", c.what);
      continue;
    }
    if (!c.prepare(fs)) {
      ADD_FAILURE() << "could not set the scene";
      continue;
    }
    const ChildResult run = in_child(
        [] {
          PreferencesStore store("vistrel");
          store.write_text("version", "2.0");
        },
        c.as_nobody);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(content(), c.saved ? new_content() : old_content());
    if (c.saved) {
      EXPECT_EQ(run.messages, std::vector<std::string>{});
    } else {
      ASSERT_EQ(run.messages.size(), 2u) << testing::PrintToString(run.messages);
      EXPECT_EQ(run.messages[0], "Trellis error:  Failed on saving preferences");
      EXPECT_NE(run.messages[1].find(c.cause), std::string::npos) << run.messages[1];
    }
    ::chmod(dir().c_str(), 0700);
    EXPECT_EQ(entries(), std::vector<std::string>{"preferences.json"});
    expect_next_start_reads_everything();
    fs.reset();
    std::filesystem::remove_all(toolkit_dir());
  }

  // The same full disk made by the file-system seam, which every machine can run.
  put(old_content());
  FullDiskCalls full;
  {
    PreferencesStore store("vistrel");
    store.set_file_calls(full);
    store.write_text("version", "2.0");
  }
  EXPECT_EQ(content(), old_content());
  EXPECT_EQ(entries(), std::vector<std::string>{"preferences.json"});
  expect_next_start_reads_everything();
}

// Kills the process at the `step`-th call of a save (counted from 1; a write is cut
// after half of its bytes), and counts the calls of a save that is not killed.
class KillingCalls : public trellis::FileCalls {
 public:
  explicit KillingCalls(int step) : step_(step) {}
  int calls() const { return calls_; }

  int open(const std::string& path, int flags, mode_t mode) override {
    arrive();
    return FileCalls::open(path, flags, mode);
  }
  ssize_t write(int fd, const char* data, size_t size) override {
    if (++calls_ == step_) {
      (void)FileCalls::write(fd, data, size / 2);
      ::raise(SIGKILL);
    }
    return FileCalls::write(fd, data, size);
  }
  int fsync(int fd) override { return arrive(), FileCalls::fsync(fd); }
  int ftruncate(int fd, off_t length) override {
    return arrive(), FileCalls::ftruncate(fd, length);
  }
  int fchown(int fd, uid_t u, gid_t g) override { return arrive(), FileCalls::fchown(fd, u, g); }
  int fchmod(int fd, mode_t mode) override { return arrive(), FileCalls::fchmod(fd, mode); }
  int rename(const std::string& from, const std::string& to) override {
    return arrive(), FileCalls::rename(from, to);
  }
  int unlink(const std::string& path) override { return arrive(), FileCalls::unlink(path); }
  int rmdir(const std::string& path) override { return arrive(), FileCalls::rmdir(path); }
  int close(int fd) override { return arrive(), FileCalls::close(fd); }

 private:
  void arrive() {
    if (++calls_ == step_) ::raise(SIGKILL);
  }
  const int step_;
  int calls_ = 0;
};

// kill -9 before each call of the save, and in the middle of its write: the file is
// the old one or the new one, whole, and the next start reads it and clears what the
// killed save left.
TEST_F(PreferencesSaveTest, AKillAtAnyStepLeavesTheOldOrTheNewFile) {
  int steps = 0;
  for (int step = 1; step < 40; ++step) {
    SCOPED_TRACE("killed at call " + std::to_string(step));
    std::filesystem::remove_all(toolkit_dir());
    put(old_content());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      KillingCalls calls(step);
      {
        PreferencesStore store("vistrel");
        store.set_file_calls(calls);
        store.write_text("version", "2.0");
      }
      const int made = calls.calls();
      (void)!::write(fds[1], &made, sizeof made);
      ::_exit(0);
    }
    ::close(fds[1]);
    int made = 0;
    const bool finished = ::read(fds[0], &made, sizeof made) == sizeof made;
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string now = content();
    EXPECT_TRUE(now == old_content() || now == new_content())
        << "the file holds " << now.size() << " bytes: " << now.substr(0, 60);
    expect_next_start_reads_everything();
    {
      // The next save clears what the killed one left beside the file.
      PreferencesStore store("vistrel");
      store.write_text("version", "3.0");
    }
    EXPECT_EQ(content(), new_content("3.0"));
    EXPECT_EQ(entries(), std::vector<std::string>{"preferences.json"});
    if (finished) {
      ASSERT_TRUE(WIFEXITED(status));
      steps = made;
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  // Open, owner and mode, write, flush, rename, close, and the folder's flush.
  EXPECT_GE(steps, 8) << "the save made fewer calls than it should";
}

// A second instance starting while the first saves, again and again: it never meets
// a half-written file and always reads wake-on-LAN on.
TEST_F(PreferencesSaveTest, AnInstanceStartingDuringASaveReadsTheWholeFile) {
  put(old_content());
  // Contents of different lengths, so that a rewrite in place would show.
  const std::string longer = "2.0 " + std::string(300, 'v');
  const pid_t saver = ::fork();
  if (saver == 0) {
    for (int i = 0; i < 150; ++i) {
      PreferencesStore store("vistrel");
      store.write_text("version", i % 2 ? "1.0" : longer);
    }
    ::_exit(0);
  }
  ASSERT_GT(saver, 0);
  int reads = 0, torn = 0, starts = 0;
  std::vector<std::string> bad;
  for (bool running = true; running;) {
    running = ::waitpid(saver, nullptr, WNOHANG) == 0;
    const std::string now = content();
    ++reads;
    if (now != old_content() && now != new_content(longer)) ++torn;
    if (reads % 8 == 0) {
      log_.clear();
      PreferencesStore store("vistrel");
      ++starts;
      if (!store.read_bool("wake_on_lan", false) && bad.size() < 3)
        bad.push_back(testing::PrintToString(reports()));
    }
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(bad, std::vector<std::string>{}) << "of " << starts << " starts";
  EXPECT_GT(starts, 0);
}

}  // namespace
}  // namespace vistrel
