#include "app/setup_prefs.hpp"

#include <filesystem>
#include <optional>
#include <thread>

#include "prefs_fixture.hpp"

namespace vistrel {
namespace {

using testing_prefs::PrefsFixture;

class SetupPrefsTest : public PrefsFixture {};

// A report line matches when equal, or when it starts with the expectation's text
// before a final "*".
bool line_matches(const std::string& line, const std::string& expected) {
  // The empty check comes first because back() on an empty string is undefined. The star form
  // serves messages whose tail comes from the JSON parser, such as "syntax error*".
  if (!expected.empty() && expected.back() == '*') {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return line.rfind(expected.substr(0, expected.size() - 1), 0) == 0;
  }
  return line == expected;
}

TEST_F(SetupPrefsTest, StartUpOverPreferenceFiles) {
  const std::string first = "{\"version\":\"1.0-dev\"}\n";
  const std::string load_error = "Trellis error:  Preferences load error:";
  const std::string save_error = "Trellis error:  Failed on saving preferences";
  const std::string kept =
      "  Cause: the preferences file " + file() + " could not be read, so it is not overwritten";
  // A list nested `depth` deep.
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    std::string version;
    bool wol;
    std::optional<std::string> after;  // nullopt: the file keeps its bytes
    std::vector<std::string> reports;
  } cases[] = {
      {"no file", std::nullopt, "1.0-dev", false, first, {}},
      {"empty file",
       "",
       "1.0-dev",
       false,
       first,
       {load_error, "  Cause: unexpected end of JSON input"}},
      {"blank file",
       " \n\t",
       "1.0-dev",
       false,
       first,
       {load_error, "  Cause: unexpected end of JSON input"}},
      {"empty version", R"({"version":""})", "1.0-dev", false, first, {}},
      {"version 2.3 with wake-on-LAN",
       "{ \"version\": \"2.3\", \"wake_on_lan\": true }\n",
       "2.3",
       true,
       std::nullopt,
       {}},
      {"version 3.0 keeps its bytes",
       "{\"wake_on_lan\" : false,\n  \"version\":\"3.0\"}",
       "3.0",
       false,
       std::nullopt,
       {}},
      {"wake_on_lan as text",
       R"({"wake_on_lan":"true"})",
       "1.0-dev",
       false,
       "{\"version\":\"1.0-dev\",\"wake_on_lan\":\"true\"}\n",
       {}},
      {"wake_on_lan as number", R"({"version":"1","wake_on_lan":1})", "1", false, std::nullopt, {}},
      {"members reordered and escaped",
       R"({"zz":"a<b","wake_on_lan":true})",
       "1.0-dev",
       true,
       "{\"version\":\"1.0-dev\",\"wake_on_lan\":true,\"zz\":\"a\\u003cb\"}\n",
       {}},
      {"trailing text dropped",
       "{\"n\":1.0} and then some",
       "1.0-dev",
       false,
       "{\"n\":1,\"version\":\"1.0-dev\"}\n",
       {}},
      // A file that does not decode is the user's: it is reported and kept.
      {"syntax error",
       R"({"version":"2.0",})",
       "1.0-dev",
       false,
       std::nullopt,
       {load_error, "  Cause: parse error at line 1, column 18: syntax error*", save_error, kept}},
      {"top-level null", "null", "1.0-dev", false, first, {}},
      {"top-level list",
       "[1]",
       "1.0-dev",
       false,
       std::nullopt,
       {load_error, "  Cause: the top-level value is an array, not an object", save_error, kept}},
      {"bad byte in another entry",
       "{\"a\":\"\xFF\",\"version\":\"4\"}",
       "4",
       false,
       std::nullopt,
       {}},
      {"version not text", R"({"version":5})", "1.0-dev", false, first, {}},
      // Deep nesting a person could write loses nothing; only absurd depths are refused.
      {"a list 600 deep",
       R"({"version":"2.3","wake_on_lan":true,"x":)" + nested(600) + "}",
       "2.3",
       true,
       std::nullopt,
       {}},
      {"a list as deep as allowed, written back",
       R"({"x":)" + nested(9999) + "}",
       "1.0-dev",
       false,
       R"({"version":"1.0-dev","x":)" + nested(9999) + "}\n",
       {}},
      {"a list 20000 deep",
       R"({"version":"2.3","x":)" + nested(20000) + "}",
       "1.0-dev",
       false,
       std::nullopt,
       {load_error, "  Cause: arrays and objects nested more than 10000 deep", save_error, kept}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(tmp_.path() + "/trellis");
    log_.clear();
    if (c.before) put(*c.before);
    {
      PreferencesStore store("vistrel");
      AppState state;
      setup_prefs(store, state);
      EXPECT_EQ(state.Version, c.version);
      EXPECT_EQ(state.Wol, c.wol);
      // The write, when there is one, is on disk when setup_prefs returns.
      EXPECT_EQ(content(), c.after.value_or(c.before.value_or("")));
    }
    const auto got = reports();
    ASSERT_EQ(got.size(), c.reports.size()) << testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(line_matches(got[i], c.reports[i])) << got[i];
    }
  }
}

// Hand edits that do not decode: the start-up goes on with "1.0-dev" in memory, the
// load and the refused save are reported, and the file keeps the user's bytes, also
// after a second start; once mended, it is read again.
TEST_F(SetupPrefsTest, AFileThatDoesNotDecodeKeepsTheUsersBytes) {
  const std::string wol = "\"wake_on_lan\":true";
  const std::string cases[] = {
      "{" + wol + ", // a comment\n}",
      "{" + wol + ",\"n\":NaN}",
      "{" + wol + ",\"n\":1e400}",
      std::string("\xff\xfe{\0\"\0w\0\"\0:\0t\0r\0u\0e\0}\0", 22),  // UTF-16
      "{" + wol + ",\"version\":\"2",                               // cut short
      "{'wake_on_lan':true}",
      "{" + wol + "," + std::string(1 << 20, ' ') + "}",  // over the size bound
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes.substr(0, 40)));
    std::filesystem::remove_all(tmp_.path() + "/trellis");
    for (int start = 1; start <= 2; ++start) {
      log_.clear();
      if (start == 1) put(bytes);
      PreferencesStore store("vistrel");
      AppState state;
      setup_prefs(store, state);
      EXPECT_EQ(state.Version, "1.0-dev");
      EXPECT_FALSE(state.Wol);
      EXPECT_TRUE(content() == bytes) << "the file was overwritten";
      const auto got = reports();
      ASSERT_EQ(got.size(), 4u) << testing::PrintToString(got);
      EXPECT_EQ(got[0], "Trellis error:  Preferences load error:");
      EXPECT_EQ(got[2], "Trellis error:  Failed on saving preferences");
      EXPECT_EQ(got[3], "  Cause: the preferences file " + file() +
                            " could not be read, so it is not overwritten");
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);
    }
  }
  // Mended while the program runs: the reload takes it, and later saves write again.
  log_.clear();
  PreferencesStore store("vistrel");
  replace("{" + wol + ",\"version\":\"2.5\"}");
  ASSERT_TRUE(testsupport::eventually([&] { return store.read_text("version", "") == "2.5"; }));
  EXPECT_TRUE(store.read_bool("wake_on_lan", false));
  std::this_thread::sleep_for(2 * PreferencesStore::kSaveWindow);
  store.write_text("version", "2.6");
  EXPECT_EQ(content(), "{\"version\":\"2.6\"," + wol + "}\n");
}

TEST_F(SetupPrefsTest, UnreadableAndUnwritableFile) {
  // A directory where the file should be: it can neither be read nor written.
  std::filesystem::create_directories(file());
  {
    PreferencesStore store("vistrel");
    AppState state;
    setup_prefs(store, state);
    EXPECT_EQ(state.Version, "1.0-dev");
    EXPECT_FALSE(state.Wol);
  }
  EXPECT_TRUE(std::filesystem::is_directory(file()));
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "Trellis error:  Preferences load error:",
                           "  Cause: " + file() + " is not a regular file (a directory)",
                           "Trellis error:  Failed on saving preferences",
                           "  Cause: rename " + file() + ": Is a directory",
                       }));
}

}  // namespace
}  // namespace vistrel
