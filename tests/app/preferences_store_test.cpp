/*
 * Drives a PreferencesStore against a real file in a temporary configuration directory and
 * compares three views of it: the table in memory through read_text() and read_bool(), the bytes
 * on disk through content(), and the log through reports(). Changes come from two sides, the
 * store's own write_text() and outside edits of the file. Reloads and put-off saves finish some
 * time after their cause, so the tests poll for them, or sleep for multiples of kSaveWindow to let
 * pending work settle. Some tests change state of the whole process, such as the umask, working
 * directory or descriptor limit, and put it back afterwards.
 */
#include "app/preferences_store.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "appearance/appearance_watcher.hpp"
#include "prefs_fixture.hpp"
#include "toolkit/io/dir_watcher.hpp"

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using testing_prefs::PrefsFixture;
using testsupport::eventually;
using Origin = PreferencesStore::ChangeOrigin;

class PreferencesStoreTest : public PrefsFixture {};

// Returns the permission bits without the file type. If stat() fails, the expectation is recorded
// and the zeroed struct makes the result 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the umask for a scope. The mask belongs to the whole process, so it also governs files
// created by other threads until the destructor restores the old one.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Counts the completed writes of one file (closes after writing) in a directory.
class SaveCounter {
 public:
  SaveCounter(const std::string& dir, std::string name) : name_(std::move(name)) {
    auto created = trellis::DirWatcher::create([this](const trellis::DirEvent& e) {
      if (e.kind == trellis::DirEvent::Kind::Written && e.name == name_) ++saves_;
    });
    // std::get throws if create() returned its other alternative, so a counter without a watcher
    // is not built.
    watcher_ = std::move(std::get<std::unique_ptr<trellis::DirWatcher>>(created));
    EXPECT_FALSE(watcher_->watch(dir).has_value());
  }
  int saves() const { return saves_.load(); }

 private:
  // The callback reaches name_ and saves_ through `this`. Both are declared before watcher_, so
  // they are built before it and destroyed after it.
  std::string name_;
  std::atomic<int> saves_{0};
  std::unique_ptr<trellis::DirWatcher> watcher_;
};

TEST_F(PreferencesStoreTest, FirstStartCreatesTheDirectoriesAndTheFirstWriteTheFile) {
  // 027 takes bits from a 0666 file but none from a 0700 directory, so the modes below tell apart
  // what the mask decides and what it leaves alone.
  ScopedUmask mask(027);
  PreferencesStore store("vistrel");
  EXPECT_EQ(store.path(), file());
  EXPECT_EQ(mode_of(tmp_.path() + "/trellis"), 0700u);
  EXPECT_EQ(mode_of(dir()), 0700u);
  EXPECT_FALSE(std::filesystem::exists(file()));
  store.write_text("version", "1.0-dev");
  EXPECT_EQ(content(), "{\"version\":\"1.0-dev\"}\n");
  EXPECT_EQ(mode_of(file()), 0640u);  // 0666 less the mask
  EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

TEST_F(PreferencesStoreTest, FileLocation) {
  struct Case {
    // An empty, absent or relative XDG_CONFIG_HOME falls back to .config under HOME. The relative
    // HOME is used as it stands, and its trailing slash in "home/" is not doubled in the path.
    std::optional<std::string> xdg, home;
    std::string path;  // a relative one from the working directory, which is tmp_
  } cases[] = {
      {tmp_.file("cfg"), "home", tmp_.file("cfg/trellis/vistrel/preferences.json")},
      {"", "home", "home/.config/trellis/vistrel/preferences.json"},
      {std::nullopt, "home/", "home/.config/trellis/vistrel/preferences.json"},
      {"cfg", "home", "home/.config/trellis/vistrel/preferences.json"},  // relative: ignored
  };
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp_.path());
  for (const auto& c : cases) {
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    testsupport::ScopedEnv home("HOME", c.home);
    PreferencesStore store("vistrel");
    EXPECT_EQ(store.path(), c.path);
    // No write has been made, so the directories must come from the constructor, also where the
    // path is relative.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(c.path).parent_path()))
        << c.path;
  }
  std::filesystem::current_path(old_cwd);
}

TEST_F(PreferencesStoreTest, ReadsByType) {
  put(R"({"s":"x","e":"","t":true,"f":false,"n":1,"l":["x"],"o":{"a":"x"},"z":null})");
  PreferencesStore store("vistrel");
  struct Case {
    const char* key;
    const char* text;  // read_text(key, "fb")
    // The fallback is true so that a wrong type and a missing key give different results: "n",
    // which holds 1, reads as false, while "missing" reads as true. For text both give the
    // fallback, and an empty string counts as a value.
    bool flag;         // read_bool(key, true)
  } cases[] = {
      {"s", "x", false},       {"e", "", false},   {"t", "fb", true},  {"f", "fb", false},
      {"n", "fb", false},      {"l", "fb", false}, {"o", "fb", false}, {"z", "fb", false},
      {"missing", "fb", true}, {"S", "fb", true},  // keys are case-sensitive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.read_text(c.key, "fb"), c.text) << c.key;
    EXPECT_EQ(store.read_bool(c.key, true), c.flag) << c.key;
  }
}

TEST_F(PreferencesStoreTest, WriteNotifiesAndSavesOnlyWhenTheTextChanges) {
  put(R"({"n":7,"s":"same"})");
  PreferencesStore store("vistrel");
  std::mutex mutex;
  std::vector<Origin> seen;
  store.add_change_listener([&](Origin o) {
    std::lock_guard lock(mutex);
    seen.push_back(o);
  });
  // These bytes have no final newline and a save adds one, so even a save of unchanged values
  // would show in the comparison.
  const std::string before = content();
  store.write_text("s", "same");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(content(), before);  // no save
  // Lets any save window run out, so the next write is on disk when it returns and can be compared
  // without polling.
  std::this_thread::sleep_for(2 * PreferencesStore::kSaveWindow);
  store.write_text("n", "7");  // text over a number: a change
  EXPECT_EQ(seen, std::vector<Origin>{Origin::Write});
  EXPECT_EQ(content(), "{\"n\":\"7\",\"s\":\"same\"}\n");
}

TEST_F(PreferencesStoreTest, TwoWritesWithinTheSaveWindowGiveOneCatchUpSave) {
  PreferencesStore store("vistrel");
  // Needs the directory that the store's constructor creates, and must exist before the first
  // write to count its save.
  SaveCounter counter(dir(), "preferences.json");
  store.write_text("k", "1");
  const auto first_done = std::chrono::steady_clock::now();
  EXPECT_EQ(content(), "{\"k\":\"1\"}\n");  // on disk when the call returns
  store.write_text("k", "2");
  store.write_text("k", "3");
  // On a slow machine the later writes could fall outside the window and be saved directly. The
  // test is then skipped, as the checks below would say nothing about putting off.
  const bool in_window = std::chrono::steady_clock::now() - first_done < 60ms;
  if (!in_window) GTEST_SKIP() << "the writes did not come within the save window";
  EXPECT_EQ(content(), "{\"k\":\"1\"}\n");   // put off
  EXPECT_EQ(store.read_text("k", ""), "3");  // but in the table at once
  ASSERT_TRUE(eventually([&] { return content() == "{\"k\":\"3\"}\n"; }));
  const auto caught_up = std::chrono::steady_clock::now() - first_done;
  // The lower bound shows that the save was really put off; the upper one is wide to allow for a
  // loaded machine.
  EXPECT_GE(caught_up, 80ms);
  EXPECT_LT(caught_up, 5s);
  std::this_thread::sleep_for(3 * PreferencesStore::kSaveWindow);  // room for a wrong save
  // Three writes, two saves: "1" at once and "3" with the catch-up. The value "2" is replaced in
  // the table before it can reach the file.
  EXPECT_EQ(counter.saves(), 2);
  EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

TEST_F(PreferencesStoreTest, AnotherProcessRewritingTheFileIsReloaded) {
  put(R"({"version":"1","kept":"yes"})");
  PreferencesStore store("vistrel");
  // The shell's redirection truncates the file and writes it in place, unlike replace(), which
  // renames a finished file over it.
  const std::string command = "printf '%s' '{\"version\":\"2\",\"new\":true}' > '" + file() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(eventually([&] { return store.read_text("version", "") == "2"; }));
  EXPECT_TRUE(store.read_bool("new", false));
  EXPECT_EQ(store.read_text("kept", ""), "yes");  // keys not in the file stay
  // The reload did not save: the file is the other process's.
  EXPECT_EQ(content(), "{\"version\":\"2\",\"new\":true}");
}

TEST_F(PreferencesStoreTest, FailedReloadsAreReportedAndKeepTheTable) {
  put(R"({"a":"1"})");
  PreferencesStore store("vistrel");
  struct Case {
    std::string bytes;
    std::string cause;  // empty: no report
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"   \n", "unexpected end of JSON input"},
      {"{\"a\":",
       "parse error at line 1, column 6: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"12", "the top-level value is a number, not an object"},
      {"null", ""},
  };
  std::atomic<int> loads{0};
  // Set after the constructor's own load, so it counts reloads alone. It runs for inputs that fail
  // to decode too, which lets the loop wait for them.
  store.set_decode_hook([&] { ++loads; });
  for (const auto& c : cases) {
    log_.clear();
    const int before = loads.load();
    replace(c.bytes);
    // Without this wait the valid file could replace the bad bytes before the store has read them,
    // and the case would go untested.
    ASSERT_TRUE(eventually([&] { return loads.load() > before; }));
    // A valid file after it shows that the reload of the case has ended.
    replace(R"({"marker":"x"})");
    ASSERT_TRUE(eventually([&] { return store.read_text("marker", "") == "x"; }));
    std::vector<std::string> expected;
    if (!c.cause.empty()) {
      expected = {"Trellis error:  Preferences load error:", "  Cause: " + c.cause};
    }
    EXPECT_EQ(reports(), expected) << c.bytes;
    EXPECT_EQ(store.read_text("a", ""), "1") << c.bytes;
    // A reload keeps keys that the file lacks, so a leftover "x" would satisfy the next case's
    // wait at once. The sleep then lets this save and what follows from it settle before the log
    // is cleared and the loads are counted again.
    store.write_text("marker", "");
    std::this_thread::sleep_for(2 * PreferencesStore::kSaveWindow);
  }
  // The hook refers to `loads`, which is destroyed before the store because it was declared later.
  store.set_decode_hook(nullptr);
}

TEST_F(PreferencesStoreTest, ReportsCarryTheirSourceLocation) {
  put("");
  PreferencesStore store("vistrel");
  // Reads the log directly because reports() drops the "  At:" lines checked here.
  const auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 3u) << testing::PrintToString(messages);
  EXPECT_EQ(messages[0], "Trellis error:  Preferences load error:");
  EXPECT_EQ(messages[1], "  Cause: unexpected end of JSON input");
  const std::string at = "  At: app/preferences_store.cpp:";
  ASSERT_EQ(messages[2].rfind(at, 0), 0u) << messages[2];
  const std::string line = messages[2].substr(at.size());
  // Accepts any number, so edits that move the reporting line do not break the test.
  EXPECT_TRUE(!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
      << messages[2];
}

TEST_F(PreferencesStoreTest, DeletingTheDirectoryRecreatesItAndKeepsWatching) {
  PreferencesStore store("vistrel");
  store.write_text("version", "1.0-dev");
  // Lets the save and its window end first, so that no put-off save can bring the file back after
  // the removal.
  std::this_thread::sleep_for(2 * PreferencesStore::kSaveWindow);
  std::filesystem::remove_all(dir());
  ASSERT_TRUE(eventually([&] { return std::filesystem::is_directory(dir()); }));
  EXPECT_TRUE(std::filesystem::is_empty(dir()));         // the file comes back only with a save
  EXPECT_EQ(store.read_text("version", ""), "1.0-dev");  // no reload emptied the table
  // The new directory is watched.
  replace(R"({"version":"9"})");
  ASSERT_TRUE(eventually([&] { return store.read_text("version", "") == "9"; }));
  EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

TEST_F(PreferencesStoreTest, ChangeMadeWhileAReloadDecodesReachesTheFile) {
  put(R"({"a":"old"})");
  PreferencesStore store("vistrel");
  std::thread writer;
  std::atomic<bool> hooked{false}, writer_started{false};
  store.set_decode_hook([&] {
    // Later loads must not start a second writer: assigning to a std::thread that is still
    // joinable terminates the program.
    if (hooked.exchange(true)) return;
    // The write waits for the table lock that this load holds while it decodes.
    writer = std::thread([&] { store.write_text("b", "mine"); });
    // Set after the assignment to `writer`, so the main thread, which waits for this flag, joins a
    // complete thread object. The sleep then keeps the load open long enough for the write to run
    // into the lock.
    writer_started = true;
    std::this_thread::sleep_for(50ms);
  });
  replace(R"({"a":"theirs"})");
  ASSERT_TRUE(eventually([&] { return writer_started.load(); }));
  writer.join();
  EXPECT_EQ(store.read_text("a", ""), "theirs");
  EXPECT_EQ(store.read_text("b", ""), "mine");
  EXPECT_TRUE(eventually([&] { return content() == "{\"a\":\"theirs\",\"b\":\"mine\"}\n"; }))
      << content();
  store.set_decode_hook(nullptr);
}

TEST_F(PreferencesStoreTest, ReloadNeverTakesBackAnUnsavedChange) {
  // The file cannot be written (a directory stands in its place), so a change stays
  // unsaved; a reload of another file must not overwrite it in the table.
  std::filesystem::create_directories(file());
  PreferencesStore store("vistrel");
  store.write_text("k", "mine");
  // Any save attempt for this change falls in the time when the directory still blocks the file.
  std::this_thread::sleep_for(2 * PreferencesStore::kSaveWindow);
  // replace() could not rename a file over a directory, so it has to go first.
  std::filesystem::remove(file());
  replace(R"({"k":"theirs","other":"x"})");
  // "other" exists in the outside file alone, so seeing it proves that the reload was applied
  // before "k" is checked.
  ASSERT_TRUE(eventually([&] { return store.read_text("other", "") == "x"; }));
  EXPECT_EQ(store.read_text("k", ""), "mine");
}

TEST_F(PreferencesStoreTest, WatchAndStorageFailuresAreReported) {
  // The configuration directory is a plain file: nothing can be created below it.
  const std::string blocker = tmp_.file("blocker");
  testsupport::write_file(blocker, "");
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", blocker);
  const std::string prefs_dir = blocker + "/trellis/vistrel";
  {
    PreferencesStore store("vistrel");
    store.write_text("version", "1.0-dev");
    EXPECT_EQ(store.read_text("version", ""), "1.0-dev");  // the table has it anyway
  }
  // The first three reports come from the constructor, in the order create, watch, load; the
  // fourth comes from write_text(). A file that is merely absent gives no load report, but a path
  // through a plain file does.
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "Trellis error:  Unable to create settings storage:",
                           "  Cause: mkdir " + blocker + ": Not a directory",
                           "Trellis error:  Settings watch error:",
                           "  Cause: inotify_add_watch " + prefs_dir + ": Not a directory",
                           "Trellis error:  Preferences load error:",
                           "  Cause: open " + prefs_dir + "/preferences.json: Not a directory",
                           "Trellis error:  Failed on saving preferences",
                           "  Cause: mkdir " + blocker + ": Not a directory",
                       }));
}

TEST_F(PreferencesStoreTest, WorksWithoutWatchingWhenNoWatcherCanBeCreated) {
  put(R"({"version":"2"})");
  // Once with descriptors to spare: sanitizer run-times need descriptors for the
  // first check of each type, which this run gets out of the way.
  { PreferencesStore warm_up("vistrel"); }
  log_.clear();
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  // dup() returns the lowest free descriptor. New descriptors must lie below the soft limit, so if
  // 0 to 6 are open, dup() gives 7 and a limit of 7 leaves none to hand out, while the open ones
  // keep working.
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit tight = old;
  // Lowers the soft limit alone; the hard limit stays, so the old value can be restored without
  // privileges.
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto store = std::make_unique<PreferencesStore>("vistrel");
  // Restored before anything else needs a descriptor; the store has by then gone through its
  // constructor without one.
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "Trellis error:  Failed to watch settings file:",
                           "  Cause: inotify_init1: Too many open files",
                           "Trellis error:  Preferences load error:",
                           "  Cause: open " + file() + ": Too many open files",
                       }));
  // The load failed at open, so the table lacks the "2" from the file. Such a failure does not
  // stop later saves.
  store->write_text("version", "3");
  EXPECT_EQ(content(), "{\"version\":\"3\"}\n");
  store.reset();
}

class PreferencesStoreConcurrencyTest : public PrefsFixture {};

TEST_F(PreferencesStoreConcurrencyTest, WritesFromManyThreadsLoseNothing) {
  PreferencesStore store("vistrel");
  constexpr int kThreads = 8, kWrites = 40;
  std::vector<std::thread> threads;
  // Holds the threads back until all have been created, so that their writes overlap.
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kWrites; ++i) {
        // Each thread has a key of its own, so its final value is "39" whatever the interleaving.
        // "shared" is contested, and its winner has to be read from the store afterwards.
        store.write_text("own" + std::to_string(t), std::to_string(i));
        store.write_text("shared", "t" + std::to_string(t));
        (void)store.read_text("shared", "");
        (void)store.read_bool("own0", false);
      }
    });
  }
  go = true;
  for (auto& th : threads) th.join();
  // dump() writes compact JSON with sorted keys, the same form as a save apart from the final
  // newline.
  nlohmann::json expected = nlohmann::json::object();
  for (int t = 0; t < kThreads; ++t) {
    expected["own" + std::to_string(t)] = std::to_string(kWrites - 1);
    EXPECT_EQ(store.read_text("own" + std::to_string(t), ""), std::to_string(kWrites - 1));
  }
  expected["shared"] = store.read_text("shared", "");
  // The last changes reach the file, at the latest with the catch-up save.
  EXPECT_TRUE(eventually([&] { return content() == expected.dump() + "\n"; })) << content();
  EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

TEST_F(PreferencesStoreConcurrencyTest, ReloadsWhileWriting) {
  put(R"({"ext":"0"})");
  PreferencesStore store("vistrel");
  std::atomic<bool> done{false};
  std::thread outside([&] {
    for (int i = 1; !done.load(); ++i) {
      // Each outside file lacks "mine", so a reload that dropped absent keys, or took back unsaved
      // ones, would lose the writes made below.
      replace("{\"ext\":\"" + std::to_string(i) + "\"}");
      std::this_thread::sleep_for(3ms);
    }
  });
  for (int i = 0; i < 100; ++i) {
    store.write_text("mine", std::to_string(i));
    std::this_thread::sleep_for(1ms);
  }
  done = true;
  outside.join();
  EXPECT_EQ(store.read_text("mine", ""), "99");
  // The last write may still be waiting for its catch-up save, hence the polling. The value of
  // "ext" depends on timing, so a part of the text is compared instead of the whole.
  EXPECT_TRUE(eventually([&] { return content().find("\"mine\":\"99\"") != std::string::npos; }))
      << content();
}

// `rm -rf` of the toolkit folder, or of the whole configuration folder, while the
// program runs, with both of its watchers re-creating what they watch at the same
// time: after every removal the store still follows its file and the appearance
// watcher its settings.
TEST_F(PreferencesStoreConcurrencyTest, RemovingTheConfigurationKeepsBothWatches) {
  const std::string config = tmp_.file("cfg");
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", config);
  const std::string toolkit_dir = config + "/trellis";
  const std::string prefs_file = toolkit_dir + "/vistrel/preferences.json";
  PreferencesStore store("vistrel");
  auto look = std::make_shared<AppearanceLook>(toolkit_dir);
  AppearanceWatcher watcher(look, [] {});
  // A complete file renamed into `path`, once its directory is there again.
  auto put_complete = [&](const std::string& path, const std::string& bytes) {
    if (!eventually([&] { return std::filesystem::is_directory(trellis::parent_dir(path)); }))
      return false;
    // Staged outside the removed folders but within the same temporary directory, so the watchers
    // see one finished file appear.
    const std::string staged = tmp_.file("staged");
    testsupport::write_file(staged, bytes);
    std::error_code ec;
    std::filesystem::rename(staged, path, ec);
    return !ec;
  };
  for (const std::string& removed : {toolkit_dir, config}) {
    for (int round = 1; round <= 10; ++round) {
      SCOPED_TRACE(removed + ", round " + std::to_string(round));
      // Checks just that the command could be started. rm itself may fail when a watcher
      // re-creates a directory that is being emptied, and that is part of what is tested.
      ASSERT_NE(std::system(("rm -rf '" + removed + "' 2>/dev/null").c_str()), -1);
      // Differs from the round before, also from 10 back to 1 when the second folder's turn comes.
      // The store keeps its table through a removal, so a repeated value would pass without a
      // reload.
      const std::string value = std::to_string(round);
      ASSERT_TRUE(put_complete(prefs_file, "{\"round\":\"" + value + "\"}"));
      EXPECT_TRUE(eventually([&] { return store.read_text("round", "") == value; }));
      ASSERT_TRUE(put_complete(toolkit_dir + "/settings.json",
                               "{\"scale\":" + std::to_string(1 + round / 10.0) + "}"));
      // Round 3, for example, writes 1.300000 and waits for float(1.3). The conversion to float on
      // the right makes the exact comparison possible.
      EXPECT_TRUE(
          eventually([&] { return look->record().get().scale == float(1 + round / 10.0); }));
      // The EXPECT checks do not end the test, so without this every later round could wait out
      // its time limit too.
      if (HasFailure()) return;
    }
  }
  EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

}  // namespace
}  // namespace vistrel
