#include "appearance/appearance_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "support/support.hpp"

namespace vistrel {
namespace {

using testsupport::eventually;
using testsupport::LogCapture;
using testsupport::TempDir;

int count_of(const std::vector<std::string>& messages, const std::string& m) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), m));
}

// A watcher over a fresh toolkit directory that counts its applications. Every event
// is processed in order, so once the reload of a later event has been seen, the
// earlier events have been handled too; stopping then fixes the count.
class AppearanceWatcherConcurrencyTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp.path() + "/trellis";
  std::shared_ptr<AppearanceLook> look = std::make_shared<AppearanceLook>(dir);
  std::atomic<int> applied{0};
  std::unique_ptr<AppearanceWatcher> watcher;

  void start() {
    watcher = std::make_unique<AppearanceWatcher>(look, [this] { ++applied; });
  }
  float scale() { return look->record().get().scale; }
  // One directory created in the watched directory gives exactly one event.
  void mkdir_in(const std::string& name) {
    ASSERT_EQ(::mkdir((dir + "/" + name).c_str(), 0700), 0);
  }
};

TEST_F(AppearanceWatcherConcurrencyTest, StartCreatesTheDirectory) {
  LogCapture log;
  start();
  EXPECT_TRUE(trellis::is_directory(dir));
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/settings.json"));
}

TEST_F(AppearanceWatcherConcurrencyTest, ReloadsOnWrite) {
  start();
  testsupport::write_file(dir + "/settings.json", R"({"scale":1.3,"theme":"light"})");
  EXPECT_TRUE(eventually([&] { return scale() == 1.3f && applied > 0; }));
  EXPECT_EQ(look->record().get().theme, "light");
}

TEST_F(AppearanceWatcherConcurrencyTest, ReloadsOnRenameIntoTheDirectory) {
  ASSERT_FALSE(trellis::make_dirs(dir));
  start();
  // A file written elsewhere and renamed in: one event, one reload.
  const std::string outside = tmp.path() + "/new.json";
  testsupport::write_file(outside, R"({"scale":1.8})");
  ASSERT_EQ(std::rename(outside.c_str(), (dir + "/settings.json").c_str()), 0);
  EXPECT_TRUE(eventually([&] { return scale() == 1.8f; }));
  mkdir_in("marker");
  EXPECT_TRUE(eventually([&] { return applied >= 2; }));
  watcher->stop();
  EXPECT_EQ(applied, 2);  // the rename and the marker
}

TEST_F(AppearanceWatcherConcurrencyTest, ReloadsOnAChangeOfAnyFileAndMergesNothing) {
  ASSERT_FALSE(trellis::make_dirs(dir));
  testsupport::write_file(dir + "/settings.json", R"({"scale":0.5})");
  start();
  // Entries unrelated to the settings: each event reloads the settings file.
  for (const char* name : {"a", "b", "c", "d", "e"}) mkdir_in(name);
  EXPECT_TRUE(eventually([&] { return applied >= 5; }));
  EXPECT_EQ(scale(), 0.5f);
  // A new user theme file: the theme follows.
  testsupport::write_file(tmp.path() + "/theme.json", R"({"sizes":{"text":21}})");
  ASSERT_EQ(std::rename((tmp.path() + "/theme.json").c_str(), (dir + "/theme.json").c_str()), 0);
  EXPECT_TRUE(eventually([&] { return look->theme_spec().sizes.text == 21; }));
  watcher->stop();
  EXPECT_EQ(applied, 6);
}

TEST_F(AppearanceWatcherConcurrencyTest, RemovalRenewsWithoutReloading) {
  ASSERT_FALSE(trellis::make_dirs(dir));
  testsupport::write_file(dir + "/settings.json", R"({"scale":1.3})");
  mkdir_in("sub");
  look->reload();
  start();
  // Deleting the settings file and a subdirectory: no reload, the values stay, and
  // the watch goes on.
  ASSERT_EQ(::unlink((dir + "/settings.json").c_str()), 0);
  ASSERT_EQ(::rmdir((dir + "/sub").c_str()), 0);
  mkdir_in("after");  // one reload, after the two removals have been handled
  EXPECT_TRUE(eventually([&] { return applied >= 1; }));
  watcher->stop();
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(scale(), 1.3f);
}

TEST_F(AppearanceWatcherConcurrencyTest, RewatchesADeletedDirectory) {
  LogCapture log;
  start();
  testsupport::write_file(dir + "/settings.json", R"({"scale":1.3})");
  ASSERT_TRUE(eventually([&] { return scale() == 1.3f; }));
  std::filesystem::remove_all(dir);
  // Created again at once, and watched: a new file there is read.
  ASSERT_TRUE(eventually([&] { return trellis::is_directory(dir); }));
  EXPECT_EQ(scale(), 1.3f);
  ASSERT_TRUE(eventually([&] {
    // The new directory may still be on its way; write until the change is seen.
    testsupport::write_file(dir + "/settings.json", R"({"scale":1.8})");
    return scale() == 1.8f;
  }));
  EXPECT_EQ(count_of(log.messages(), "Trellis error:  Settings watch error:"), 0);
}

TEST_F(AppearanceWatcherConcurrencyTest, MalformedFileIsReportedOncePerEvent) {
  ASSERT_FALSE(trellis::make_dirs(dir));
  testsupport::write_file(dir + "/settings.json", R"({"scale":1.3})");
  look->reload();
  start();
  LogCapture log;
  // The malformed content lands through a rename: one event, one report.
  testsupport::write_file(tmp.path() + "/bad.json", R"({"scale":)");
  ASSERT_EQ(std::rename((tmp.path() + "/bad.json").c_str(), (dir + "/settings.json").c_str()), 0);
  mkdir_in("marker");
  ASSERT_TRUE(eventually([&] { return applied >= 2; }));
  watcher->stop();
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(count_of(log.messages(), "Trellis error:  Settings load error:"), 2);
  EXPECT_EQ(scale(), 1.3f);
}

TEST_F(AppearanceWatcherConcurrencyTest, StartFailuresAreReported) {
  {
    // The directory's place is taken by a file: it can be neither created nor watched.
    testsupport::write_file(dir, "not a directory");
    LogCapture log;
    start();
    auto messages = log.messages();
    EXPECT_EQ(count_of(messages, "Trellis error:  Unable to create settings storage:"), 1);
    EXPECT_EQ(count_of(messages, "Trellis error:  Settings watch error:"), 1);
    EXPECT_EQ(count_of(messages, "Trellis error:  Failed to watch settings file:"), 0);
    watcher.reset();
    std::filesystem::remove(dir);
  }
  {
    // No file descriptor left: the watch itself cannot be created.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int next_fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(next_fd, 0);
    ::close(next_fd);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(next_fd);
    LogCapture log;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    start();
    setrlimit(RLIMIT_NOFILE, &old);
    auto messages = log.messages();
    EXPECT_EQ(count_of(messages, "Trellis error:  Failed to watch settings file:"), 1);
    // The later steps are skipped.
    EXPECT_EQ(count_of(messages, "Trellis error:  Settings watch error:"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir));
  }
}

}  // namespace
}  // namespace vistrel
