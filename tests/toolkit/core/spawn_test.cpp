#include "toolkit/core/spawn.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/process.hpp"
#include "support/support.hpp"

namespace trellis {
namespace {

using testsupport::eventually;
using testsupport::read_file;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

// Children of this process: all of them (or those named `name`), or only those that
// have ended but were never waited for.
int children(bool zombies_only, const std::string& name = "") {
  int count = 0;
  const std::string me = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string stat = read_file(entry.path().string() + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 4 > stat.size()) continue;
    // After "comm)": " S ppid ..."
    const char state = stat[paren + 2];
    const std::string ppid = stat.substr(paren + 4, stat.find(' ', paren + 4) - (paren + 4));
    const size_t open = stat.find('(');
    if (!name.empty() && stat.substr(open + 1, paren - open - 1) != name) continue;
    if (ppid == me && (state == 'Z' || !zombies_only)) ++count;
  }
  return count;
}

int zombie_children() {
  return children(true);
}

// A stand-in for the desktop's opener: records its arguments, says something on
// standard error, then waits to be released (at most 20 s) before it ends.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string script = dir_.file("xdg-open");
    // The arguments go to a temporary name and are then renamed, so a test that sees args reads it
    // complete. The file done is written last.
    write_file(script,
               "#!/bin/sh\n"
               "{ echo \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > "
               "\"$FAKE_DIR/args.tmp\"\n"
               "mv \"$FAKE_DIR/args.tmp\" \"$FAKE_DIR/args\"\n"
               "echo 'opener on stderr' >&2\n"
               "i=0; while [ ! -e \"$FAKE_DIR/release\" ] && [ $i -lt 400 ]; do sleep 0.05; "
               "i=$((i+1)); done\n"
               ": > \"$FAKE_DIR/done\"\n");
    chmod(script.c_str(), 0755);
    const char* old_path = std::getenv("PATH");
    // The script's directory comes first so that it wins over an installed xdg-open; the rest of
    // PATH stays because the script itself needs mv and sleep.
    path_.emplace("PATH", dir_.path() + ":" + (old_path ? old_path : "/usr/bin:/bin"));
    fake_dir_.emplace("FAKE_DIR", dir_.path());
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(dir_.file(name)); }

  // Runs `start` with standard error sent to a file; returns its result.
  std::optional<Error> with_stderr_to_file(const std::function<std::optional<Error>()>& start) {
    // Keeps a second descriptor for the real standard error. A child started meanwhile inherits
    // the file as its descriptor 2 and goes on writing there after this process has switched back.
    const int saved = dup(2);
    const int fd = open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    auto result = start();
    dup2(saved, 2);
    close(saved);
    return result;
  }

  TempDir dir_;
  // Filled in SetUp because the values depend on dir_; declared after it, so they are destroyed
  // before it.
  std::optional<ScopedEnv> path_, fake_dir_;
};

TEST_F(FakeOpener, OpensTheAddressWithoutWaitingAndReapsTheChild) {
  auto parsed = parse_web_address("https://en.wikipedia.org/wiki/MAC_address");
  ASSERT_TRUE(std::holds_alternative<WebAddress>(parsed));
  auto err = with_stderr_to_file([&] { return open_web_address(std::get<WebAddress>(parsed)); });
  ASSERT_FALSE(err) << err->message;
  // Had the call waited, the opener would have timed out and finished by now.
  EXPECT_FALSE(exists("done"));

  ASSERT_TRUE(eventually([&] { return exists("args"); }));
  EXPECT_EQ(read_file(dir_.file("args")), "1\n[https://en.wikipedia.org/wiki/MAC_address]\n");
  write_file(dir_.file("release"), "");
  ASSERT_TRUE(eventually([&] { return exists("done"); }));
  EXPECT_TRUE(eventually([] { return zombie_children() == 0; })) << "the opener was never reaped";
  EXPECT_EQ(read_file(dir_.file("stderr")), "opener on stderr\n");
}

TEST_F(FakeOpener, ArgumentsReachTheProgramVerbatim) {
  // With release already present the script skips its waiting loop.
  write_file(dir_.file("release"), "");
  // Each argument would change if a shell read it again: "a b" would split and "$(touch pwned)"
  // would create a file. The count and the brackets make the empty argument visible as "[]".
  const std::vector<std::string> args = {"a b", "$(touch pwned)", "x;y|z", "'\"", "", "-n"};
  auto err = start_detached("xdg-open", args);
  ASSERT_FALSE(err) << err->message;
  ASSERT_TRUE(eventually([&] { return exists("done"); }));
  EXPECT_EQ(read_file(dir_.file("args")), "6\n[a b]\n[$(touch pwned)]\n[x;y|z]\n['\"]\n[]\n[-n]\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

int threads_of_this_process() {
  return static_cast<int>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// 100 presses of a help button while the opener hangs: a few openers run, the presses
// beyond them are refused with the reason, no press costs a thread, and once the openers
// end they are all reaped and their places free again.
TEST_F(FakeOpener, PressesBeyondAFewRunningOpenersAreRefusedWithoutAThreadEach) {
  auto parsed = parse_web_address("https://en.wikipedia.org/wiki/IP_address");
  ASSERT_TRUE(std::holds_alternative<WebAddress>(parsed));
  const WebAddress& address = std::get<WebAddress>(parsed);
  const int threads_before = threads_of_this_process();
  int started = 0;
  std::vector<std::string> refusals;
  with_stderr_to_file([&] {
    for (int press = 0; press < 100; ++press) {
      if (auto err = open_web_address(address)) refusals.push_back(err->message);
      else ++started;
    }
    return std::nullopt;
  });
  EXPECT_EQ(started, kMaxRunningHelpers);
  ASSERT_EQ(refusals.size(), 100u - kMaxRunningHelpers);
  EXPECT_EQ(refusals[0], "Cannot start xdg-open: the " + std::to_string(kMaxRunningHelpers) +
                             " programs started before are still running");
  EXPECT_LE(threads_of_this_process(), threads_before + 1) << "a thread per child";
  EXPECT_FALSE(exists("done"));
  EXPECT_EQ(children(false, "xdg-open"), kMaxRunningHelpers);

  write_file(dir_.file("release"), "");
  // Each opener ends and is reaped: none is left, not even as a zombie.
  EXPECT_TRUE(eventually([] { return children(false, "xdg-open") == 0; }))
      << "an opener was never reaped";
  // Every place is free again.
  for (int more = 0; more < kMaxRunningHelpers; ++more) {
    auto err = with_stderr_to_file([&] { return open_web_address(address); });
    EXPECT_FALSE(err) << err->message;
  }
  EXPECT_TRUE(eventually([] { return zombie_children() == 0; }));
}

TEST(SpawnTest, AFailureToStartComesBackAsAnError) {
  TempDir empty;
  struct Case {
    std::string program;
    std::string path;
    const char* reason;
  } cases[] = {
      {"xdg-open", empty.path(), "No such file or directory"},
      {"trellis-no-such-program", "/usr/bin:/bin", "No such file or directory"},
  };
  // A file that is there but may not be run.
  write_file(empty.file("not-executable"), "#!/bin/sh\n");
  chmod(empty.file("not-executable").c_str(), 0644);
  for (const auto& c : cases) {
    ScopedEnv path("PATH", c.path);
    auto err = start_detached(c.program, {"https://example.com/"});
    ASSERT_TRUE(err) << c.program;
    EXPECT_EQ(err->message, "Cannot start " + c.program + ": " + c.reason);
  }
  // PATH holds just this directory, so the lookup meets the file without execute permission and
  // nothing else.
  ScopedEnv path("PATH", empty.path());
  auto err = start_detached("not-executable", {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "Cannot start not-executable: Permission denied");
}

}  // namespace
}  // namespace trellis
