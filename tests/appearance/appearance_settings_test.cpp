#include "appearance/appearance_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "support/support.hpp"

namespace vistrel {
namespace {

using testsupport::LogCapture;
using testsupport::TempDir;

// Counts the "Settings load error:" reports among the captured messages.
int load_error_reports(const LogCapture& log) {
  int n = 0;
  for (const auto& m : log.messages()) n += m == "Trellis error:  Settings load error:";
  return n;
}

TEST(ColorTableTest, LookupAndBlueFallback) {
  ASSERT_EQ(kColorTable.size(), 8u);
  EXPECT_EQ(kColorTable[0].name, "red");
  EXPECT_EQ(kColorTable[7].name, "gray");
  EXPECT_EQ(primary_color_for("purple"), trellis::rgb(156, 39, 176));
  EXPECT_EQ(primary_color_for("brown"), trellis::rgb(121, 85, 72));
  for (const char* unknown : {"", "pink", "Blue", "red "}) {
    EXPECT_EQ(primary_color_for(unknown), trellis::rgb(33, 150, 243)) << unknown;
    EXPECT_FALSE(find_named_color(unknown)) << unknown;
  }
}

// What parsing the bytes does to a record that starts as {"old", 2, "old"}.
TEST(SettingsReaderTest, Table) {
  const AppearanceSettings before{"old", 2, "old"};
  struct Case {
    const char* name;
    std::string bytes;
    AppearanceSettings after;
    bool fails;
  } cases[] = {
      {"all three",
       R"({"theme":"light","scale":1.3,"primary_color":"red"})",
       {"light", 1.3f, "red"},
       false},
      {"only scale", R"({"scale":1.3})", {"old", 1.3f, "old"}, false},
      {"capital key",
       R"({"Scale":1.8,"THEME":"light","Primary_Color":"gray"})",
       {"light", 1.8f, "gray"},
       false},
      {"duplicate, same case", R"({"scale":1.3,"scale":0.5})", {"old", 0.5f, "old"}, false},
      {"duplicate, other case",
       R"({"Scale":1.3,"scale":0.5,"theme":"a","THEME":"b"})",
       {"b", 0.5f, "old"},
       false},
      {"duplicate, later null", R"({"scale":1.3,"scale":null})", {"old", 1.3f, "old"}, false},
      {"null values", R"({"theme":null,"scale":null,"primary_color":null})", before, false},
      {"other keys ignored",
       R"({"x":{"scale":9,"theme":"t"},"y":[1,{"scale":7}],"scale":3})",
       {"old", 3, "old"},
       false},
      {"integer and negative", R"({"scale":-1})", {"old", -1, "old"}, false},
      {"tiny number rounds", R"({"scale":1e-60})", {"old", 0, "old"}, false},
      {"exponent", R"({"scale":1.5E0})", {"old", 1.5f, "old"}, false},
      {"escapes", R"({"theme":"a\"b\u00e9"})", {"a\"b\xc3\xa9", 2, "old"}, false},
      {"ill-formed UTF-8 replaced", "{\"theme\":\"a\xffz\"}", {"a\xef\xbf\xbdz", 2, "old"}, false},
      {"trailing text ignored", R"({"scale":1.3} and more)", {"old", 1.3f, "old"}, false},
      {"second value ignored", R"({"scale":1.3}{"scale":4})", {"old", 1.3f, "old"}, false},
      {"lone null", "null", before, false},
      {"empty object", "{}", before, false},
      // Wrong types leave their field while the others are taken.
      {"string scale",
       R"({"theme":"light","scale":"1.3","primary_color":"red"})",
       {"light", 2, "red"},
       true},
      {"number theme", R"({"theme":1,"scale":1.3})", {"old", 1.3f, "old"}, true},
      {"bool colour", R"({"primary_color":true,"theme":"x"})", {"x", 2, "old"}, true},
      {"object theme", R"({"theme":{"a":1},"scale":3})", {"old", 3, "old"}, true},
      {"array scale", R"({"scale":[1],"theme":"x"})", {"x", 2, "old"}, true},
      {"later wrong type keeps earlier",
       R"({"scale":1.3,"Scale":"big"})",
       {"old", 1.3f, "old"},
       true},
      {"1e39 does not fit", R"({"scale":1e39,"theme":"light"})", {"light", 2, "old"}, true},
      // Beyond the double range the JSON reader itself stops: nothing is taken.
      {"1e400 ends the read", R"({"theme":"light","scale":-1e400})", before, true},
      // Nothing changes when the value is not an object or is cut short.
      {"empty", "", before, true},
      {"white space", "  \n", before, true},
      {"number", "1.3", before, true},
      {"string", R"("light")", before, true},
      {"array", R"([{"scale":1.3}])", before, true},
      {"cut short", R"({"scale":1.3,"theme":"li)", before, true},
      {"missing brace", R"({"scale":1.3)", before, true},
      {"syntax error", R"({"scale":1.3,})", before, true},
      {"wrong type then cut short", R"({"theme":"x","scale":"a")", before, true},
      {"nested 600 deep elsewhere",
       "{\"theme\":\"x\",\"y\":" + std::string(600, '[') + std::string(600, ']') + "}",
       {"x", 2, "old"},
       false},
      {"nested too deep",
       "{\"theme\":\"x\",\"y\":" + std::string(20000, '[') + std::string(20000, ']') + "}", before,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppearanceSettings record = before;
    const SettingsRead read = parse_appearance_settings(c.bytes);
    read.apply_to(record);
    EXPECT_EQ(record.theme, c.after.theme);
    EXPECT_EQ(record.scale, c.after.scale);
    EXPECT_EQ(record.primary_color, c.after.primary_color);
    EXPECT_EQ(read.error.has_value(), c.fails) << (read.error ? read.error->message : "");
  }
}

TEST(SettingsReaderTest, FailureTextsSayWhatIsWrong) {
  EXPECT_NE(parse_appearance_settings(R"({"scale":"x"})").error->message.find("scale"),
            std::string::npos);
  EXPECT_NE(parse_appearance_settings(R"({"scale":1e39})").error->message.find("32-bit"),
            std::string::npos);
  EXPECT_NE(parse_appearance_settings(R"([1])").error->message.find("not an object"),
            std::string::npos);
  EXPECT_NE(parse_appearance_settings("").error->message.find("end of JSON input"),
            std::string::npos);
}

class SettingsFileTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp.path() + "/cfg/trellis";
  std::string file = dir + "/settings.json";
  LogCapture log;

  void write(const std::string& bytes) {
    ASSERT_FALSE(trellis::make_dirs(dir));
    testsupport::write_file(file, bytes);
  }
};

// The two modes differ only for a missing and an empty file.
TEST_F(SettingsFileTest, MissingAndEmptyFileInBothModes) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file and no directory
    LoadMode mode;
    bool fails;
    bool dir_after;
  } cases[] = {
      {"missing, program", std::nullopt, LoadMode::Program, false, false},
      {"missing, panel", std::nullopt, LoadMode::Panel, false, true},
      {"empty, program", "", LoadMode::Program, false, true},
      {"empty, panel", "", LoadMode::Panel, true, true},
      {"white space, program", " ", LoadMode::Program, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp.path() + "/cfg");
    log.clear();
    if (c.content) write(*c.content);
    AppearanceSettings record{"keep", 1.5f, "red"};
    auto error = load_appearance_settings(record, c.mode, dir);
    EXPECT_EQ(record, (AppearanceSettings{"keep", 1.5f, "red"}));
    EXPECT_EQ(error.has_value(), c.fails);
    EXPECT_EQ(load_error_reports(log), c.fails ? 1 : 0);
    EXPECT_EQ(trellis::is_directory(dir), c.dir_after);
  }
}

TEST_F(SettingsFileTest, PanelModeCreatesDirectoryOwnerOnly) {
  mode_t old = umask(022);
  auto error =
      load_appearance_settings(*std::make_unique<AppearanceSettings>(), LoadMode::Panel, dir);
  umask(old);
  EXPECT_FALSE(error);
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsFileTest, FailuresAreReportedWithTheirCause) {
  // The directory's place is taken by a file: the panel cannot create it.
  testsupport::write_file(tmp.path() + "/cfg", "x");
  AppearanceSettings record;
  EXPECT_TRUE(load_appearance_settings(record, LoadMode::Panel, dir));
  EXPECT_FALSE(load_appearance_settings(record, LoadMode::Program, dir));
  std::filesystem::remove(tmp.path() + "/cfg");

  write(R"({"scale":"big","theme":"light"})");
  log.clear();
  AppearanceRecord program;
  auto error = load_appearance_settings(program, LoadMode::Program, dir);
  ASSERT_TRUE(error);
  EXPECT_EQ(program.get(), (AppearanceSettings{"light", 0, ""}));
  auto messages = log.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Trellis error:  Settings load error:");
  EXPECT_EQ(messages[1], "  Cause: " + error->message);

  // A settings "file" that is a directory cannot be read.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  EXPECT_TRUE(load_appearance_settings(program, LoadMode::Program, dir));
}

TEST(SettingsWriterTest, ExactTextAndFloatForms) {
  struct Case {
    AppearanceSettings settings;
    const char* text;
  } cases[] = {
      {{"dark", 1, "blue"}, R"({"theme":"dark","scale":1,"primary_color":"blue"})"},
      {{"", 0, ""}, R"({"theme":"","scale":0,"primary_color":""})"},
      {{"light", 1.3f, "red"}, R"({"theme":"light","scale":1.3,"primary_color":"red"})"},
      {{"", 0.8f, ""}, R"({"theme":"","scale":0.8,"primary_color":""})"},
      {{"", 0.5f, ""}, R"({"theme":"","scale":0.5,"primary_color":""})"},
      {{"", 1.8f, ""}, R"({"theme":"","scale":1.8,"primary_color":""})"},
      {{"", -1, ""}, R"({"theme":"","scale":-1,"primary_color":""})"},
      {{"", 1e-6f, ""}, R"({"theme":"","scale":0.000001,"primary_color":""})"},
      {{"", 1e-7f, ""}, R"({"theme":"","scale":1e-7,"primary_color":""})"},
      {{"", 1e20f, ""}, R"({"theme":"","scale":100000000000000000000,"primary_color":""})"},
      {{"", 1e21f, ""}, R"({"theme":"","scale":1e+21,"primary_color":""})"},
      {{"a\"b\\c\n\x01", 1, "\xc3\xa9"},
       "{\"theme\":\"a\\\"b\\\\c\\n\\u0001\",\"scale\":1,\"primary_color\":\"\xc3\xa9\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_appearance_settings(c.settings), c.text);
    // What is written reads back as the same record.
    AppearanceSettings back{"x", 99, "x"};
    auto read = parse_appearance_settings(c.text);
    read.apply_to(back);
    EXPECT_FALSE(read.error) << c.text;
    EXPECT_EQ(back, c.settings) << c.text;
  }
}

TEST(SettingsWriterTest, ShortestFormReadsBackExactly) {
  // Every float between 0.5 and 2 with a short decimal survives the round trip.
  for (int i = 50; i <= 200; ++i) {
    AppearanceSettings s{"", static_cast<float>(i) / 100.f, ""};
    AppearanceSettings back;
    parse_appearance_settings(encode_appearance_settings(s)).apply_to(back);
    EXPECT_EQ(back.scale, s.scale) << encode_appearance_settings(s);
  }
}

TEST_F(SettingsFileTest, SaveCreatesDirectoryAndFileAndReplacesContent) {
  mode_t old = umask(022);
  auto error = save_appearance_settings({"light", 1.3f, "purple"}, dir);
  umask(old);
  ASSERT_FALSE(error) << error->message;
  EXPECT_EQ(testsupport::read_file(file),
            R"({"theme":"light","scale":1.3,"primary_color":"purple"})");
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A longer old content is replaced whole, and an existing file keeps its mode.
  chmod(file.c_str(), 0600);
  testsupport::write_file(file, std::string(500, ' ') + "{}");
  ASSERT_FALSE(save_appearance_settings({"", 1, ""}, dir));
  EXPECT_EQ(testsupport::read_file(file), R"({"theme":"","scale":1,"primary_color":""})");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(log.messages().empty());
  // Nothing but the file is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  // A settings file that is a symbolic link stays one; its target gets the content.
  const std::string target = tmp.path() + "/elsewhere.json";
  std::filesystem::remove(file);
  std::filesystem::create_symlink(target, file);
  ASSERT_FALSE(save_appearance_settings({"light", 1, ""}, dir));
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(testsupport::read_file(target), R"({"theme":"light","scale":1,"primary_color":""})");
}

TEST_F(SettingsFileTest, SaveReturnsTheFirstFailure) {
  // The directory cannot be created: its parent is a file.
  testsupport::write_file(tmp.path() + "/cfg", "x");
  auto error = save_appearance_settings({"", 1, ""}, dir);
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("mkdir"), std::string::npos) << error->message;
  std::filesystem::remove(tmp.path() + "/cfg");

  // The file cannot be replaced: a directory is in its place. Nothing is left behind.
  std::filesystem::create_directories(file);
  error = save_appearance_settings({"", 1, ""}, dir);
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("rename"), std::string::npos) << error->message;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  // A scale JSON cannot hold is refused before the file is touched.
  std::filesystem::remove(file);
  EXPECT_TRUE(save_appearance_settings({"", INFINITY, ""}, dir));
  EXPECT_TRUE(save_appearance_settings({"", NAN, ""}, dir));
  EXPECT_FALSE(std::filesystem::exists(file));
  // So is a record the readers could not read back: a theme text that takes the file
  // past their size bound by one byte. One byte less is written.
  const size_t frame = encode_appearance_settings({"", 1, ""}).size();
  error = save_appearance_settings({std::string((1 << 20) - frame + 1, 't'), 1, ""}, dir);
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("would be 1048577 bytes, more than the 1048576 bytes"),
            std::string::npos)
      << error->message;
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_FALSE(save_appearance_settings({std::string((1 << 20) - frame, 't'), 1, ""}, dir));
  AppearanceSettings back;
  EXPECT_FALSE(load_appearance_settings(back, LoadMode::Program, dir));
  EXPECT_EQ(back.theme.size(), (1u << 20) - frame);
  EXPECT_TRUE(log.messages().empty());  // the caller reports
}

// Runs `save` in a child process, as the user nobody when `as_nobody`; returns the
// child's exit status (0: the save succeeded).
int save_in_child(const std::function<std::optional<trellis::Error>()>& save, bool as_nobody) {
  return testsupport::exit_status_in_child(
      [&] {
        auto error = save();
        if (error) std::fprintf(stderr, "save failed: %s\n", error->message.c_str());
        return error ? 1 : 0;
      },
      as_nobody);
}

// A process id that no process has.
pid_t dead_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// The save replaces the file in one step, and what it replaces is kept: nothing is left
// beside the file (not even by a save that was killed part-way), the owner and the
// permissions stay, and a folder in which no new file can be made does not stop a
// save into the existing, writable file.
TEST_F(SettingsFileTest, SaveKeepsWhatItReplacesAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& file)> prepare;
    bool as_nobody = false;  // the save runs as another user than the file's creator
    bool needs_root = false;
  } cases[] = {
      {"a save killed part-way",
       [](auto& d, auto&) {
         // Another process saves without pause until it is killed.
         const pid_t pid = ::fork();
         if (pid == 0) {
           for (int i = 0;; ++i) (void)save_appearance_settings({"", float(i % 7), ""}, d);
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         ::kill(pid, SIGKILL);
         ::waitpid(pid, nullptr, 0);
       }},
      {"leftovers of older saves",
       [](auto& d, auto&) {
         testsupport::write_file(d + "/settings.json.new-" + std::to_string(dead_pid()) + "-3",
                                 "{\"theme\":");
         testsupport::write_file(d + "/.settings.json.new", "{\"theme\":");
       }},
      {"a folder nothing can be made in, with a writable file",
       [](auto& d, auto& f) {
         ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
       },
       true, true},
      {"a file of another user, saved by root",
       [](auto&, auto& f) {
         ASSERT_EQ(::chown(f.c_str(), 4321, 4322), 0);
         ASSERT_EQ(::chmod(f.c_str(), 0640), 0);
       },
       false, true},
  };
  const AppearanceSettings saved{"light", 1.3f, "green"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped without root: %s\n", c.what);
      continue;
    }
    std::filesystem::remove_all(tmp.path() + "/cfg");
    write(R"({"theme":"dark","scale":1,"primary_color":"red"})");
    // The user nobody must reach the folder.
    ::chmod(tmp.path().c_str(), 0755);
    ::chmod((tmp.path() + "/cfg").c_str(), 0755);
    c.prepare(dir, file);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_EQ(save_in_child([&] { return save_appearance_settings(saved, dir); }, c.as_nobody), 0);
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(testsupport::read_file(file), encode_appearance_settings(saved));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"settings.json"});
  }
}

// Other programs of the toolkit save into the same file: saves from several
// processes at once, each through the one new file's name, never mix, never fail and
// leave nothing behind.
TEST_F(SettingsFileTest, SavesFromSeveralProcessesNeverMix) {
  const std::vector<AppearanceSettings> records = {
      {"light", 1.3f, "purple"}, {std::string(300, 'x'), 1.8f, std::string(200, 'y')}, {"", 1, ""}};
  std::vector<std::string> texts;
  for (const auto& r : records) texts.push_back(encode_appearance_settings(r));
  ASSERT_FALSE(save_appearance_settings(records[0], dir));
  std::vector<pid_t> savers;
  for (size_t p = 0; p < records.size(); ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < 30; ++i) failures += save_appearance_settings(records[p], dir) ? 1 : 0;
      ::_exit(failures);
    }
    ASSERT_GT(pid, 0);
    savers.push_back(pid);
  }
  int mixed = 0;
  std::vector<int> statuses(savers.size(), -1);
  for (size_t done = 0; done < savers.size();) {
    const std::string content = testsupport::read_file(file);
    if (std::find(texts.begin(), texts.end(), content) == texts.end()) ++mixed;
    for (size_t p = 0; p < savers.size(); ++p) {
      int status = 0;
      if (statuses[p] < 0 && ::waitpid(savers[p], &status, WNOHANG) == savers[p]) {
        statuses[p] = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
        ++done;
      }
    }
  }
  EXPECT_EQ(statuses, std::vector<int>(savers.size(), 0));  // no save failed
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(SettingsFileTest, ProgramRecordLoadKeepsUnsetFields) {
  AppearanceRecord record(AppearanceSettings{"light", 1.5f, "green"});
  write(R"({"primary_color":"red"})");
  EXPECT_FALSE(load_appearance_settings(record, LoadMode::Program, dir));
  EXPECT_EQ(record.get(), (AppearanceSettings{"light", 1.5f, "red"}));
}

// Saves from several threads, with readers in between: the file always holds one
// whole record, never a mix, a leftover of a longer one, or nothing.
TEST(SettingsSaveConcurrencyTest, ConcurrentSavesNeverMix) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/trellis";
  const std::vector<AppearanceSettings> records = {
      {"light", 1.3f, "purple"},
      {"dark", 0.5f, "red"},
      {std::string(300, 'x'), 1.8f, std::string(200, 'y')},
      {"", 1, ""},
  };
  std::vector<std::string> texts;
  for (const auto& r : records) texts.push_back(encode_appearance_settings(r));

  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!stop) {
      std::ifstream in(dir + "/settings.json", std::ios::binary);
      if (!in) continue;  // before the first save there is no file yet
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (std::find(texts.begin(), texts.end(), content) == texts.end()) ++mixed;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (size_t w = 0; w < records.size(); ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        if (save_appearance_settings(records[(w + i) % records.size()], dir)) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
  const std::string last = testsupport::read_file(dir + "/settings.json");
  EXPECT_NE(std::find(texts.begin(), texts.end(), last), texts.end()) << last;
}

}  // namespace
}  // namespace vistrel
