#include "appearance/appearance_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "appearance/appearance_settings.hpp"
#include "support/support.hpp"
#include "toolkit/theme/theme.hpp"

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

TEST_F(AppearanceWatcherConcurrencyTest, ReloadsOnAChangeOfAnyFile) {
  ASSERT_FALSE(trellis::make_dirs(dir));
  testsupport::write_file(dir + "/settings.json", R"({"scale":0.5})");
  start();
  // Entries unrelated to the settings: each change reloads the settings file.
  int reloads = 0;
  for (const char* name : {"a", "b", "c"}) {
    mkdir_in(name);
    ++reloads;
    EXPECT_TRUE(eventually([&] { return applied == reloads; })) << name;
  }
  EXPECT_EQ(scale(), 0.5f);
  // A new user theme file: the theme follows.
  testsupport::write_file(tmp.path() + "/theme.json", R"({"sizes":{"text":21}})");
  ASSERT_EQ(std::rename((tmp.path() + "/theme.json").c_str(), (dir + "/theme.json").c_str()), 0);
  EXPECT_TRUE(eventually([&] { return look->theme_spec().sizes.text == 21; }));
  watcher->stop();
  EXPECT_EQ(applied, 4);
}

// An Apply raises a handful of events in the directory (the new file made, written,
// its owner and permissions set, renamed over the old one). The reload waits until
// they have settled: one reload per Apply, and after quick Applies in a row at most
// one each; the last record always shows.
TEST_F(AppearanceWatcherConcurrencyTest, ApplyingSettlesIntoOneReload) {
  struct Case {
    const char* what;
    int applies;
  } cases[] = {{"one Apply", 1}, {"five Applies in a row", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(save_appearance_settings({"", 1, ""}, dir));
    look->reload();
    applied = 0;
    start();
    float last = 0;
    for (int i = 1; i <= c.applies; ++i) {
      last = 1 + i / 10.f;
      ASSERT_FALSE(save_appearance_settings({"", last, ""}, dir));
    }
    ASSERT_TRUE(eventually([&] { return scale() == last && applied > 0; }));
    const int reloads = applied;
    // A marker after them gives one more reload; then the count is complete.
    mkdir_in(std::string("marker") + std::to_string(c.applies));
    ASSERT_TRUE(eventually([&] { return applied > reloads; }));
    watcher->stop();
    EXPECT_GE(reloads, 1);
    EXPECT_LE(reloads, c.applies);
    EXPECT_EQ(applied, reloads + 1);
    EXPECT_EQ(scale(), last);
  }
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
  // Even a file that comes before the new directory's watch does.
  testsupport::write_file(dir + "/settings.json", R"({"scale":1.8})");
  EXPECT_TRUE(eventually([&] { return scale() == 1.8f; }));
  EXPECT_EQ(count_of(log.messages(), "Trellis error:  Settings watch error:"), 0);
}

TEST_F(AppearanceWatcherConcurrencyTest, MalformedFileIsReportedOncePerChange) {
  ASSERT_FALSE(trellis::make_dirs(dir));
  testsupport::write_file(dir + "/settings.json", R"({"scale":1.3})");
  look->reload();
  start();
  LogCapture log;
  const std::string report = "Trellis error:  Settings load error:";
  // The malformed content lands through a rename: one change, one report.
  testsupport::write_file(tmp.path() + "/bad.json", R"({"scale":)");
  ASSERT_EQ(std::rename((tmp.path() + "/bad.json").c_str(), (dir + "/settings.json").c_str()), 0);
  ASSERT_TRUE(eventually([&] { return count_of(log.messages(), report) == 1; }));
  // Another change reads it again.
  mkdir_in("marker");
  ASSERT_TRUE(eventually([&] { return count_of(log.messages(), report) == 2; }));
  watcher->stop();
  EXPECT_EQ(applied, 2);
  EXPECT_EQ(count_of(log.messages(), report), 2);
  EXPECT_EQ(scale(), 1.3f);
}

// The settings file or the theme file kept as a symbolic link into another folder,
// as dotfile managers do: changes of the link's target are followed, however they are
// made, and a link pointed elsewhere while running is followed to its new target.
TEST_F(AppearanceWatcherConcurrencyTest, FollowsLinkedFilesToTheirTargets) {
  struct Case {
    const char* what;
    const char* link;    // in the toolkit directory
    const char* target;  // as the link gives it, relative to the link's folder or not
    // Changes the file behind the link (whose path is given) while the watch runs.
    std::function<void(const std::string& dir, const std::string& target, AppearanceLook&)> change;
    std::function<bool(AppearanceLook&)> seen;
  };
  auto scale_is = [](float v) {
    return [v](AppearanceLook& l) { return l.record().get().scale == v; };
  };
  auto text_size_is = [](float v) {
    return [v](AppearanceLook& l) { return l.theme_spec().sizes.text == v; };
  };
  auto replace = [](const std::string& path, const std::string& bytes) {
    testsupport::write_file(path + ".tmp", bytes);
    ASSERT_EQ(std::rename((path + ".tmp").c_str(), path.c_str()), 0);
  };
  const Case cases[] = {
      {"settings target written in place", "settings.json", "../dotfiles/trellis.json",
       [](auto&, auto& t, auto&) { testsupport::write_file(t, R"({"scale":1.8})"); },
       scale_is(1.8f)},
      {"settings target replaced by a rename", "settings.json", "ABS/dotfiles/trellis.json",
       [&](auto&, auto& t, auto&) { replace(t, R"({"scale":1.8})"); }, scale_is(1.8f)},
      {"Apply through the link", "settings.json", "../dotfiles/trellis.json",
       [](auto& d, auto&, auto&) {
         ASSERT_FALSE(save_appearance_settings({"", 1.8f, ""}, d));
       },
       scale_is(1.8f)},
      {"theme target replaced by a rename", "theme.json", "../dotfiles/theme.json",
       [&](auto&, auto& t, auto&) { replace(t, R"({"sizes":{"text":21}})"); }, text_size_is(21)},
      {"theme target written in place", "theme.json", "ABS/dotfiles/theme.json",
       [](auto&, auto& t, auto&) { testsupport::write_file(t, R"({"sizes":{"text":21}})"); },
       text_size_is(21)},
      {"link pointed elsewhere, then the new target written", "settings.json",
       "../dotfiles/trellis.json",
       [&](auto& d, auto&, AppearanceLook& l) {
         const std::string other = d + "/../elsewhere";
         ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
         testsupport::write_file(other + "/new.json", R"({"scale":0.5})");
         // Re-linked the way `ln -sf` through a rename does it: one event.
         ASSERT_EQ(::symlink("../elsewhere/new.json", (d + "/link.tmp").c_str()), 0);
         ASSERT_EQ(std::rename((d + "/link.tmp").c_str(), (d + "/settings.json").c_str()), 0);
         ASSERT_TRUE(eventually([&] { return l.record().get().scale == 0.5f; }));
         testsupport::write_file(other + "/new.json", R"({"scale":1.8})");
       },
       scale_is(1.8f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    const std::string toolkit = home.path() + "/trellis", dotfiles = home.path() + "/dotfiles";
    ASSERT_FALSE(trellis::make_dirs(toolkit));
    ASSERT_FALSE(trellis::make_dirs(dotfiles));
    std::string target = c.target;
    if (target.rfind("ABS/", 0) == 0) target = home.path() + "/" + target.substr(4);
    const std::string target_path = target[0] == '/' ? target : toolkit + "/" + target;
    testsupport::write_file(target_path, c.link == std::string("theme.json")
                                             ? R"({"sizes":{"text":15}})"
                                             : R"({"scale":1.3})");
    ASSERT_EQ(::symlink(target.c_str(), (toolkit + "/" + c.link).c_str()), 0);
    auto linked = std::make_shared<AppearanceLook>(toolkit);
    linked->reload();
    LogCapture log;
    AppearanceWatcher w(linked, [] {});
    c.change(toolkit, target_path, *linked);
    EXPECT_TRUE(eventually([&] { return c.seen(*linked); }));
    EXPECT_TRUE(log.messages().empty()) << testing::PrintToString(log.messages());
  }
}

// An editor that writes a file in place: truncates it, then writes it in pieces,
// within one open or across two. Reloads never meet the file half-written: no
// failure is reported and the look never falls back to the built-in theme or loses
// a value in between; each new content shows.
TEST_F(AppearanceWatcherConcurrencyTest, FilesWrittenInPlaceAreNeverReadTorn) {
  using namespace std::chrono_literals;
  // Writes `content` in two halves with a pause between them, with one open or two.
  auto write_in_place = [](const std::string& path, const std::string& content, bool reopen) {
    const size_t half = content.size() / 2;
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), half), ssize_t(half));
    if (reopen) {
      ::close(fd);
      std::this_thread::sleep_for(100ms);
      fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
    } else {
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(::write(fd, content.data() + half, content.size() - half),
              ssize_t(content.size() - half));
    ::close(fd);
  };
  struct Case {
    const char* what;
    const char* file;
    bool reopen;
  } cases[] = {
      {"theme, one open", "theme.json", false},
      {"theme, two opens", "theme.json", true},
      {"settings, one open", "settings.json", false},
      {"settings, two opens", "settings.json", true},
  };
  const float builtin_text = trellis::builtin_theme().sizes.text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool theme = std::string(c.file) == "theme.json";
    auto content = [&](int i) {
      return theme ? "{\"sizes\":{\"text\":" + std::to_string(20 + i) + "}}"
                   : "{\"theme\":\"light\",\"scale\":1." + std::to_string(i) + "}";
    };
    auto shown = [&](int i) {
      return theme ? look->theme_spec().sizes.text == float(20 + i)
                   : scale() == std::stof("1." + std::to_string(i));
    };
    ASSERT_FALSE(trellis::make_dirs(dir));
    testsupport::write_file(dir + "/" + c.file, content(0));
    look->reload();
    ASSERT_TRUE(shown(0));
    // What each reload put in effect.
    std::mutex mutex;
    std::vector<std::pair<float, std::string>> seen;
    watcher = std::make_unique<AppearanceWatcher>(look, [&] {
      std::lock_guard lock(mutex);
      seen.emplace_back(look->theme_spec().sizes.text, look->record().get().theme);
    });
    LogCapture log;
    for (int i = 1; i <= 3; ++i) {
      write_in_place(dir + "/" + c.file, content(i), c.reopen);
      EXPECT_TRUE(eventually([&] { return shown(i); })) << i;
    }
    watcher->stop();
    EXPECT_TRUE(log.messages().empty()) << testing::PrintToString(log.messages());
    for (const auto& [text, variant] : seen) {
      if (theme) EXPECT_NE(text, builtin_text);  // the user theme all along
      else EXPECT_EQ(variant, "light");          // never a record without it
    }
    std::filesystem::remove(dir + "/" + c.file);
  }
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
