// The program's three configuration files (preferences, appearance settings, user
// theme) when something other than a small regular file stands at their path: a
// FIFO, a link to /dev/zero, a directory, a file over the size bound. Every reader
// must refuse it with its load-error report and go on, never hang or read without end.
//
// Each case runs in a child process with an alarm and a memory guard, so that a
// reader that blocks or reads forever fails its case instead of hanging the test
// program or exhausting the machine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/preferences_store.hpp"
#include "appearance/appearance_settings.hpp"
#include "support/support.hpp"
#include "toolkit/core/fd_io.hpp"
#include "toolkit/core/log.hpp"
#include "toolkit/io/number_format.hpp"
#include "toolkit/theme/theme_file.hpp"

namespace vistrel {
namespace {

// The size bound of the configuration files.
constexpr size_t kBound = 1 << 20;

// How a child ended and what it said: its log messages (date-time prefix removed)
// and the line it gave as its result.
struct ChildRun {
  int status = 0;
  std::vector<std::string> messages;
  std::string result;
};

// Ends the child when its resident memory passes 512 MiB.
void guard_memory() {
  std::thread([] {
    const long page = ::sysconf(_SC_PAGESIZE);
    while (true) {
      long size = 0, resident = 0;
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
      }
      if (resident * page > (512L << 20)) ::_exit(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }).detach();
}

// Runs `body` in a child process that is killed after five seconds; the child's log
// lines and the text `body` returns come back through a pipe.
ChildRun run_in_child(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::alarm(5);
    guard_memory();
    const int out = pipe_fds[1];
    trellis::set_log_sink([out](std::string_view line) { (void)trellis::write_all(out, line); });
    const std::string result = body();
    trellis::set_log_sink(nullptr);
    (void)trellis::write_all(out, "result: " + result + "\n");
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  (void)trellis::read_all(pipe_fds[0], text, 1 << 24);
  ::close(pipe_fds[0]);
  ChildRun run;
  ::waitpid(pid, &run.status, 0);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("result: ", 0) == 0) {
      run.result = line.substr(8);
    } else {
      run.messages.push_back(testsupport::strip_log_prefix(line).value_or(line));
    }
  }
  return run;
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// What can stand at a configuration file's path, and the cause the report gives.
struct Kind {
  const char* name;
  std::function<void(const std::string& path, const std::string& content)> make;
  std::function<std::string(const std::string& path)> cause;  // nullptr: the file is read
};

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"FIFO",
       [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       [](const std::string& p) { return p + " is not a regular file (a FIFO)"; }},
      {"link to /dev/zero",
       [](const std::string& p, const std::string&) {
         ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0);
       },
       [](const std::string& p) { return p + " is not a regular file (a character device)"; }},
      {"directory",
       [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
       [](const std::string& p) { return p + " is not a regular file (a directory)"; }},
      {"over the bound",
       [](const std::string& p, const std::string& content) {
         // Valid content padded with white space to one byte past the bound.
         testsupport::write_file(p, content + std::string(kBound + 1 - content.size(), ' '));
       },
       [](const std::string& p) { return p + " is larger than 1048576 bytes"; }},
      {"regular file, padded to the bound",
       [](const std::string& p, const std::string& content) {
         testsupport::write_file(p, content + std::string(kBound - content.size(), ' '));
       },
       nullptr},
  };
  return all;
}

// A reader of one configuration file: where the file lies below the toolkit
// directory, content it reads, the report's reason, and what the read gave.
struct Reader {
  const char* name;
  std::string relative;
  std::string content;
  std::function<std::string(const std::string& path)> reason;
  std::function<std::string(const std::string& toolkit_dir, const std::string& path)> load;
  std::string read_value;     // the result when the file is read
  std::string refused_value;  // the result when it is refused
};

std::vector<Reader> readers() {
  return {
      {"preferences", "vistrel/preferences.json", R"({"version":"2.3"})",
       [](const std::string&) { return std::string("Preferences load error:"); },
       [](const std::string&, const std::string&) {
         PreferencesStore store("vistrel");
         return store.read_text("version", "none");
       },
       "2.3", "none"},
      {"appearance settings", "settings.json", R"({"scale":1.5})",
       [](const std::string&) { return std::string("Settings load error:"); },
       [](const std::string& dir, const std::string&) {
         AppearanceSettings record;
         load_appearance_settings(record, LoadMode::Program, dir);
         return trellis::shortest_float(record.scale);
       },
       "1.5", "0"},
      {"user theme", "theme.json", R"({"sizes":{"text":17}})",
       [](const std::string& path) { return "Failed to load user theme file: " + path; },
       [](const std::string&, const std::string& path) {
         return trellis::shortest_float(trellis::load_user_theme(path).sizes.text);
       },
       "17", trellis::shortest_float(trellis::builtin_theme().sizes.text)},
  };
}

TEST(ConfigFileKindsTest, EveryReaderRefusesWhatIsNotASmallRegularFile) {
  for (const auto& reader : readers()) {
    for (const auto& kind : kinds()) {
      SCOPED_TRACE(std::string(reader.name) + ", " + kind.name);
      testsupport::TempDir tmp;
      testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path());
      const std::string dir = tmp.path() + "/trellis";
      const std::string path = dir + "/" + reader.relative;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      kind.make(path, reader.content);

      const ChildRun run = run_in_child([&] { return reader.load(dir, path); });
      const bool ended = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
      EXPECT_TRUE(ended) << "the read did not end: " << describe(run.status);
      if (!ended) continue;
      if (!kind.cause) {
        EXPECT_EQ(run.messages, std::vector<std::string>{});
        EXPECT_EQ(run.result, reader.read_value);
        continue;
      }
      EXPECT_EQ(run.messages.size(), 3u) << ::testing::PrintToString(run.messages);
      if (run.messages.size() != 3) continue;
      EXPECT_EQ(run.messages[0], "Trellis error:  " + reader.reason(path));
      EXPECT_EQ(run.messages[1], "  Cause: " + kind.cause(path));
      EXPECT_EQ(run.messages[2].rfind("  At: ", 0), 0u) << run.messages[2];
      EXPECT_EQ(run.result, reader.refused_value);
    }
  }
}

// The writers meet the same things: a FIFO (or a link to one) must not block a save,
// and neither a FIFO nor a device takes the file's bytes.
TEST(ConfigFileKindsTest, SavesRefuseWhatIsNotARegularFile) {
  struct Case {
    const char* name;
    std::string relative;
    std::function<void(const std::string& path, const std::string& scratch)> make;
    std::function<std::string(const std::string& dir)> save;  // the failure's text
    std::string cause_kind;
  } cases[] = {
      {"preferences file a FIFO", "vistrel/preferences.json",
       [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       [](const std::string&) {
         PreferencesStore store("vistrel");
         store.write_text("version", "1.0-dev");
         return std::string();
       },
       "a FIFO"},
      {"preferences file a link to /dev/zero", "vistrel/preferences.json",
       [](const std::string& p, const std::string&) {
         ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0);
       },
       [](const std::string&) {
         PreferencesStore store("vistrel");
         store.write_text("version", "1.0-dev");
         return std::string();
       },
       "a character device"},
      {"settings file a link to a FIFO nobody reads", "settings.json",
       [](const std::string& p, const std::string& scratch) {
         ASSERT_EQ(::mkfifo(scratch.c_str(), 0644), 0);
         ASSERT_EQ(::symlink(scratch.c_str(), p.c_str()), 0);
       },
       [](const std::string& dir) {
         auto failure = save_appearance_settings({"light", 1.5f, "red"}, dir);
         return failure ? failure->message : std::string("saved");
       },
       "a FIFO"},
      {"settings file a link to /dev/zero", "settings.json",
       [](const std::string& p, const std::string&) {
         ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0);
       },
       [](const std::string& dir) {
         auto failure = save_appearance_settings({"light", 1.5f, "red"}, dir);
         return failure ? failure->message : std::string("saved");
       },
       "a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path());
    const std::string dir = tmp.path() + "/trellis";
    const std::string path = dir + "/" + c.relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    c.make(path, tmp.file("scratch"));

    const ChildRun run = run_in_child([&] { return c.save(dir); });
    const bool ended = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
    EXPECT_TRUE(ended) << "the save did not end: " << describe(run.status);
    if (!ended) continue;
    const std::string cause = path + " is not a regular file (" + c.cause_kind + ")";
    if (c.relative == "settings.json") {
      EXPECT_EQ(run.result, cause);
    } else {
      // The load refuses the file first; then the save is refused and reported.
      const std::vector<std::string> expected = {"Trellis error:  Failed on saving preferences",
                                                 "  Cause: " + cause};
      EXPECT_NE(
          std::search(run.messages.begin(), run.messages.end(), expected.begin(), expected.end()),
          run.messages.end())
          << ::testing::PrintToString(run.messages);
    }
  }
}

}  // namespace
}  // namespace vistrel
