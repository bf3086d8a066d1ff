#include "toolkit/io/dir_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/support.hpp"
#include "toolkit/core/paths.hpp"

namespace trellis {
namespace {

using Kind = DirEvent::Kind;
using testsupport::TempDir;

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Created:
      return "Created";
    case Kind::Modified:
      return "Modified";
    case Kind::Written:
      return "Written";
    case Kind::Attributes:
      return "Attributes";
    case Kind::MovedIn:
      return "MovedIn";
    case Kind::MovedOut:
      return "MovedOut";
    case Kind::Deleted:
      return "Deleted";
    case Kind::DirectoryDeleted:
      return "DirectoryDeleted";
    case Kind::DirectoryMoved:
      return "DirectoryMoved";
    case Kind::WatchEnded:
      return "WatchEnded";
    case Kind::Overflow:
      return "Overflow";
  }
  return "?";
}

// "Kind:name" per event, "!" appended for removals; events of a watch_also()
// directory start with the directory's last component and "|".
std::string describe(const DirEvent& e) {
  const std::string also =
      e.also_dir.empty() ? "" : e.also_dir.substr(e.also_dir.rfind('/') + 1) + "|";
  return also + kind_name(e.kind) + ":" + e.name + (e.is_dir ? "/" : "") + (e.removal() ? "!" : "");
}

void touch(const std::string& path, const std::string& content = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0) << path;
  if (!content.empty()) {
    ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
  }
  ::close(fd);
}

// Collects the events of one watcher; the handler may be extended per test.
class Recorder {
 public:
  void add(const DirEvent& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(describe(e));
    cv_.notify_all();
  }
  // Waits until an event described as `marker` has arrived; returns the events
  // before it (and clears them with it), or fails the test after a generous timeout.
  // Repeats in a row count once: the system merges identical events that are still
  // queued, so how many arrive depends on timing.
  std::vector<std::string> until(const std::string& marker) {
    std::unique_lock lock(mutex_);
    std::vector<std::string> before;
    const bool found = cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (size_t i = 0; i < events_.size(); ++i) {
        if (events_[i] == marker) {
          for (size_t k = 0; k < i; ++k) {
            if (before.empty() || before.back() != events_[k]) before.push_back(events_[k]);
          }
          events_.erase(events_.begin(), events_.begin() + long(i) + 1);
          return true;
        }
      }
      return false;
    });
    EXPECT_TRUE(found) << "no " << marker << "; got " << testing::PrintToString(events_);
    return before;
  }
  // The last `n` events, for failure messages.
  std::vector<std::string> last(size_t n) {
    std::lock_guard lock(mutex_);
    return {events_.end() - long(std::min(n, events_.size())), events_.end()};
  }
  // Whether an event described as `marker` arrives within `timeout`.
  bool saw(const std::string& marker, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      return std::find(events_.begin(), events_.end(), marker) != events_.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

std::unique_ptr<DirWatcher> make_watcher(DirWatcher::Handler handler) {
  auto created = DirWatcher::create(std::move(handler));
  if (auto* error = std::get_if<Error>(&created)) ADD_FAILURE() << error->message;
  return std::move(std::get<std::unique_ptr<DirWatcher>>(created));
}

TEST(DirWatcherTest, ReportsEachKindOfChange) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& outside)> act;
    std::vector<std::string> events;  // up to and including the last one
  } cases[] = {
      {"create", [](auto& d, auto&) { touch(d + "/f"); }, {"Created:f", "Written:f"}},
      {"rewrite", [](auto& d, auto&) { touch(d + "/f", "x"); }, {"Modified:f", "Written:f"}},
      {"chmod", [](auto& d, auto&) { ::chmod((d + "/f").c_str(), 0644); }, {"Attributes:f"}},
      {"rename within",
       [](auto& d, auto&) { std::rename((d + "/f").c_str(), (d + "/g").c_str()); },
       {"MovedOut:f", "MovedIn:g"}},
      {"move out",
       [](auto& d, auto& o) { std::rename((d + "/g").c_str(), (o + "/g").c_str()); },
       {"MovedOut:g"}},
      {"move in",
       [](auto& d, auto& o) { std::rename((o + "/g").c_str(), (d + "/h").c_str()); },
       {"MovedIn:h"}},
      {"delete", [](auto& d, auto&) { ::unlink((d + "/h").c_str()); }, {"Deleted:h!"}},
      {"subdirectory", [](auto& d, auto&) { ::mkdir((d + "/s").c_str(), 0700); }, {"Created:s/"}},
      {"subdirectory removed",
       [](auto& d, auto&) { ::rmdir((d + "/s").c_str()); },
       {"Deleted:s/!"}},
  };
  TempDir tmp;
  const std::string dir = tmp.file("w"), outside = tmp.file("o");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
  Recorder recorder;
  auto watcher = make_watcher([&](const DirEvent& e) { recorder.add(e); });
  ASSERT_FALSE(watcher->watch(dir).has_value());
  for (const auto& c : cases) {
    c.act(dir, outside);
    std::vector<std::string> expected = c.events;
    const std::string last = expected.back();
    expected.pop_back();
    EXPECT_EQ(recorder.until(last), expected) << c.what;
  }
}

TEST(DirWatcherConcurrencyTest, HandlerRenewsTheWatchAfterTheDirectoryGoes) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> act;
    std::string event;
  } cases[] = {
      {"deleted", [](auto& d) { ::rmdir(d.c_str()); }, "DirectoryDeleted:!"},
      {"moved", [](auto& d) { std::rename(d.c_str(), (d + "-moved").c_str()); },
       "DirectoryMoved:!"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const std::string dir = tmp.file("w");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    Recorder recorder;
    // The handler renews the watch on the re-created directory, as callers do.
    std::unique_ptr<DirWatcher> watcher;
    watcher = make_watcher([&](const DirEvent& e) {
      recorder.add(e);
      if (e.removal()) {
        ::mkdir(dir.c_str(), 0700);
        if (auto err = watcher->watch(dir)) ADD_FAILURE() << err->message;
        touch(dir + "/renewed");
      }
    });
    ASSERT_FALSE(watcher->watch(dir).has_value());
    c.act(dir);
    EXPECT_EQ(recorder.until(c.event), std::vector<std::string>{}) << c.what;
    // Nothing of the old watch (no WatchEnded) comes between: the new one reports.
    EXPECT_EQ(recorder.until("Written:renewed"), std::vector<std::string>{"Created:renewed"})
        << c.what;
    if (std::string(c.what) == "moved") {
      // The moved directory is no longer watched.
      touch(dir + "-moved/stale");
      touch(dir + "/marker");
      EXPECT_EQ(recorder.until("Written:marker"), std::vector<std::string>{"Created:marker"});
    }
    watcher->stop();
  }
}

TEST(DirWatcherTest, WatchReplacesTheEarlierWatch) {
  TempDir tmp;
  const std::string a = tmp.file("a"), b = tmp.file("b");
  ASSERT_EQ(::mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(b.c_str(), 0700), 0);
  Recorder recorder;
  auto watcher = make_watcher([&](const DirEvent& e) { recorder.add(e); });
  ASSERT_FALSE(watcher->watch(a).has_value());
  ASSERT_FALSE(watcher->watch(a).has_value());  // the same directory again: one watch
  touch(a + "/1");
  EXPECT_EQ(recorder.until("Written:1"), std::vector<std::string>{"Created:1"});
  ASSERT_FALSE(watcher->watch(b).has_value());
  touch(a + "/2");
  touch(b + "/3");
  EXPECT_EQ(recorder.until("Written:3"), std::vector<std::string>{"Created:3"});
}

TEST(DirWatcherTest, WatchesOtherDirectoriesAlongside) {
  TempDir tmp;
  const std::string main = tmp.file("main"), a = tmp.file("a"), b = tmp.file("b");
  for (const auto& d : {main, a, b}) ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  touch(tmp.file("plain"));
  Recorder recorder;
  auto watcher = make_watcher([&](const DirEvent& e) { recorder.add(e); });
  ASSERT_FALSE(watcher->watch(main).has_value());
  // A missing directory is no failure; one that is no directory is, once.
  auto failures = watcher->watch_also({a, tmp.file("later"), tmp.file("plain")});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].message, "inotify_add_watch " + tmp.file("plain") + ": Not a directory");
  EXPECT_TRUE(watcher->watch_also({a, tmp.file("later"), tmp.file("plain")}).empty());
  touch(a + "/x");
  touch(main + "/y");
  EXPECT_EQ(recorder.until("Written:y"),
            (std::vector<std::string>{"a|Created:x", "a|Written:x", "Created:y"}));
  // The missing one is watched once a later call finds it; a directory left out of
  // the set is no longer reported; the main directory in the set reports as the main
  // one only, and stays watched when it leaves the set again.
  ASSERT_EQ(::mkdir(tmp.file("later").c_str(), 0700), 0);
  EXPECT_TRUE(watcher->watch_also({tmp.file("later"), main}).empty());
  touch(a + "/gone");
  touch(tmp.file("later") + "/z");
  touch(main + "/m");
  EXPECT_EQ(recorder.until("Written:m"),
            (std::vector<std::string>{"later|Created:z", "later|Written:z", "Created:m"}));
  EXPECT_TRUE(watcher->watch_also({}).empty());
  touch(tmp.file("later") + "/quiet");
  touch(main + "/n");
  EXPECT_EQ(recorder.until("Written:n"), std::vector<std::string>{"Created:n"});
  // The end of an also-directory is its own news.
  EXPECT_TRUE(watcher->watch_also({b}).empty());
  ASSERT_EQ(::rmdir(b.c_str()), 0);
  EXPECT_EQ(recorder.until("b|DirectoryDeleted:!"), std::vector<std::string>{});
}

// The timer: one call on the watcher's thread at the requested time (never before
// it), the latest request counting; a cancelled request gives no call.
TEST(DirWatcherConcurrencyTest, TimerCallsOnceAtTheLatestRequest) {
  using namespace std::chrono_literals;
  using Clock = DirWatcher::Clock;
  struct Case {
    const char* what;
    std::vector<std::optional<std::chrono::milliseconds>> requests;  // from now; nullopt cancels
    std::optional<std::chrono::milliseconds> call;                   // none expected: nullopt
  } cases[] = {
      {"one request", {120ms}, 120ms},
      {"a later request replaces an earlier one", {40ms, 150ms}, 150ms},
      {"an earlier request replaces a later one", {250ms, 60ms}, 60ms},
      {"cancelled", {60ms, std::nullopt}, std::nullopt},
      {"a time that has passed", {-5ms}, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Clock::time_point> calls;
    std::thread::id thread;
    auto created = DirWatcher::create([](const DirEvent&) {},
                                      [&] {
                                        std::lock_guard lock(mutex);
                                        calls.push_back(Clock::now());
                                        thread = std::this_thread::get_id();
                                        cv.notify_all();
                                      });
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<DirWatcher>>(created));
    auto& watcher = std::get<std::unique_ptr<DirWatcher>>(created);
    const auto start = Clock::now();
    for (const auto& r : c.requests) {
      watcher->set_timer(r ? std::optional(start + *r) : std::nullopt);
    }
    std::unique_lock lock(mutex);
    if (c.call) {
      ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !calls.empty(); }));
      EXPECT_GE(calls[0] - start, *c.call);
      EXPECT_NE(thread, std::this_thread::get_id());
    }
    // Well after the time of every request: no further call.
    cv.wait_until(lock, start + 500ms, [&] { return calls.size() > 1; });
    EXPECT_EQ(calls.size(), c.call ? 1u : 0u);
    lock.unlock();
    watcher->stop();
  }
}

TEST(DirWatcherTest, WatchFailures) {
  TempDir tmp;
  touch(tmp.file("plain"));
  Recorder recorder;
  auto watcher = make_watcher([&](const DirEvent& e) { recorder.add(e); });
  struct Case {
    std::string path;
    std::string cause;
  } cases[] = {
      {tmp.file("missing"), "No such file or directory"},
      {tmp.file("plain"), "Not a directory"},
  };
  for (const auto& c : cases) {
    auto error = watcher->watch(c.path);
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_EQ(error->message, "inotify_add_watch " + c.path + ": " + c.cause);
  }
  // A later call succeeds.
  ASSERT_FALSE(watcher->watch(tmp.path()).has_value());
  touch(tmp.file("x"));
  EXPECT_EQ(recorder.until("Written:x"), std::vector<std::string>{"Created:x"});
  // A failed call keeps the earlier watch: its news still arrives.
  ASSERT_TRUE(watcher->watch(tmp.file("missing")).has_value());
  touch(tmp.file("y"));
  EXPECT_EQ(recorder.until("Written:y"), std::vector<std::string>{"Created:y"});
}

// The directory is deleted between its creation and the watch: it is made again and
// watched, with no report.
TEST(DirWatcherTest, EnsureAndWatchCreatesTheDirectory) {
  TempDir tmp;
  testsupport::LogCapture log;
  Recorder recorder;
  auto watcher = make_watcher([&](const DirEvent& e) { recorder.add(e); });
  const std::string dir = tmp.file("a/b");
  watcher->ensure_and_watch(dir);
  ASSERT_TRUE(trellis::is_directory(dir));
  touch(dir + "/x");
  EXPECT_EQ(recorder.until("Written:x"), std::vector<std::string>{"Created:x"});
  EXPECT_TRUE(log.messages().empty());
  // A file in the directory's place: both failures are reported, once each.
  touch(tmp.file("plain"));
  watcher->ensure_and_watch(tmp.file("plain"));
  auto messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "Trellis error:  Unable to create settings storage:"),
            1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Trellis error:  Settings watch error:"),
            1);
}

// A folder on the watched paths deleted again and again while the handlers renew
// their watches, as `rm -rf` of the configuration does while the program runs (which
// watches the toolkit directory and the application's directory inside it): creating
// a directory or watching it fails now and then because a parent has just vanished.
// Once the deleting stops, both directories are there again and watched, and none of
// those passing failures was reported.
TEST(DirWatcherConcurrencyTest, DeletionsRacingTheRenewalNeverLoseTheWatch) {
  struct Case {
    const char* what;
    const char* deleted;  // below the temporary directory
  } cases[] = {
      {"the inner directory", "cfg/trellis/vistrel"},
      {"the outer directory", "cfg/trellis"},
      {"the configuration folder", "cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    testsupport::LogCapture log;
    const std::string dirs[] = {tmp.file("cfg/trellis"), tmp.file("cfg/trellis/vistrel")};
    Recorder recorders[2];
    std::unique_ptr<DirWatcher> watchers[2];
    for (int i = 0; i < 2; ++i) {
      watchers[i] = make_watcher([&, i](const DirEvent& e) {
        if (e.removal()) watchers[i]->ensure_and_watch(dirs[i]);
        recorders[i].add(e);
      });
      watchers[i]->ensure_and_watch(dirs[i]);
    }
    std::thread deleter([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (std::chrono::steady_clock::now() < end) {
        std::error_code ignored;  // fails when a watcher re-creates a folder meanwhile
        std::filesystem::remove_all(tmp.file(c.deleted), ignored);
      }
    });
    deleter.join();
    // Each directory comes back and its watch holds: a new entry in it is reported.
    for (int i = 0; i < 2; ++i) {
      bool watched = false;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (int probe = 0; !watched && std::chrono::steady_clock::now() < deadline; ++probe) {
        const std::string name = "probe" + std::to_string(probe);
        if (is_directory(dirs[i])) touch(dirs[i] + "/" + name);
        watched = recorders[i].saw("Written:" + name, std::chrono::milliseconds(200));
      }
      EXPECT_TRUE(watched) << dirs[i] << " after " << testing::PrintToString(recorders[i].last(20));
    }
    for (const auto& m : log.messages()) EXPECT_NE(m.rfind("Trellis error:", 0), 0u) << m;
    for (auto& w : watchers) w->stop();
  }
}

// A directory with content moved into the place of the deleted one: the renewal
// watches it and reports what it already holds, which came before its watch.
TEST(DirWatcherConcurrencyTest, RenewalReportsWhatTheNewDirectoryHolds) {
  TempDir tmp;
  const std::string dir = tmp.file("w"), staged = tmp.file("staged");
  ASSERT_EQ(::mkdir(staged.c_str(), 0700), 0);
  touch(staged + "/settings.json", "{}");
  Recorder recorder;
  std::unique_ptr<DirWatcher> watcher;
  watcher = make_watcher([&](const DirEvent& e) {
    recorder.add(e);
    if (e.removal()) watcher->ensure_and_watch(dir);
  });
  watcher->ensure_and_watch(dir);
  ASSERT_EQ(::rmdir(dir.c_str()), 0);
  // Over the empty directory the renewal may have made meanwhile, or into the gap.
  ASSERT_EQ(std::rename(staged.c_str(), dir.c_str()), 0);
  recorder.until("Created:settings.json");
  watcher->stop();
}

// The system's event queue overflows while the handler is busy, and the news that the
// directory was deleted and made again is among the lost events: the Overflow renews
// the watch of ensure_and_watch, so the new directory is watched.
TEST(DirWatcherConcurrencyTest, OverflowRenewsTheWatch) {
  TempDir tmp;
  const std::string dir = tmp.file("w");
  int queue_limit = 16384;
  if (std::FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%d", &queue_limit) != 1) queue_limit = 16384;
    std::fclose(f);
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool busy = false, release = false;
  Recorder recorder;
  auto watcher = make_watcher([&](const DirEvent& e) {
    std::unique_lock lock(mutex);
    if (!busy) {
      busy = true;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
    }
    recorder.add(e);
  });
  watcher->ensure_and_watch(dir);
  touch(dir + "/a");
  touch(dir + "/b");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return busy; }));
  }
  // Alternating changes, which the system cannot merge, fill the queue.
  for (int i = 0; i <= queue_limit; ++i)
    ::chmod((dir + (i % 2 ? "/a" : "/b")).c_str(), 0600 | (i % 2 ? 0 : 040));
  std::filesystem::remove_all(dir);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  recorder.until("Overflow:");  // fails the test when it does not come
  bool watched = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int probe = 0; !watched && std::chrono::steady_clock::now() < deadline; ++probe) {
    const std::string name = "probe" + std::to_string(probe);
    touch(dir + "/" + name);
    watched = recorder.saw("Written:" + name, std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(watched);
  watcher->stop();
}

TEST(DirWatcherTest, CreateFailsWithoutFreeDescriptors) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto created = DirWatcher::create([](const DirEvent&) {});
  setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_TRUE(std::holds_alternative<Error>(created));
  EXPECT_EQ(std::get<Error>(created).message, "inotify_init1: Too many open files");
}

TEST(DirWatcherConcurrencyTest, StopWaitsForAHandlerInProgressAndDeliversNothingAfter) {
  TempDir tmp;
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  bool release = false;
  auto watcher = make_watcher([&](const DirEvent&) {
    std::unique_lock lock(mutex);
    ++calls;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  ASSERT_FALSE(watcher->watch(tmp.path()).has_value());
  touch(tmp.file("a"));  // Created and Written: the handler blocks in the first
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls == 1; }));
  }
  std::thread stopper([&] { watcher->stop(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  stopper.join();
  EXPECT_EQ(calls, 1);
  watcher->stop();  // again: nothing happens
  watcher.reset();
}

}  // namespace
}  // namespace trellis
