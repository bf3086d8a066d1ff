/*
 * Runs setup_prefs over a real preferences file and checks what it leaves behind: the version and
 * wake-on-LAN flag in the state, the bytes on disk and the reports in the log. The fixture points
 * XDG_CONFIG_HOME at a temporary directory, so the file has to be in place before a
 * PreferencesStore is opened. One test walks a table of file contents; the other blocks the path
 * with a directory so that both the load and the save fail.
 */
#include "app/setup_prefs.hpp"

#include <filesystem>
#include <optional>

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

// A non-empty text version leaves the file as it is, even when wake_on_lan has the wrong type.
// Otherwise the version becomes "1.0-dev" and the file is written: a readable object keeps its
// other members, sorted by key, while a failed load leaves just the version.
TEST_F(SetupPrefsTest, StartUpOverPreferenceFiles) {
  const std::string first = "{\"version\":\"1.0-dev\"}\n";
  const std::string load_error = "Trellis error:  Preferences load error:";
  // A list nested `depth` deep.
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Two rows rest on exact counts. In {"version":"2.0",} the closing brace is the 18th character,
  // hence column 18. The object around "x" adds one level, so 9999 nested lists reach the limit of
  // 10000 exactly, and 20000 exceed it.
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
      {"syntax error",
       R"({"version":"2.0",})",
       "1.0-dev",
       false,
       first,
       {load_error, "  Cause: parse error at line 1, column 18: syntax error*"}},
      {"top-level null", "null", "1.0-dev", false, first, {}},
      {"top-level list",
       "[1]",
       "1.0-dev",
       false,
       first,
       {load_error, "  Cause: the top-level value is an array, not an object"}},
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
       first,
       {load_error, "  Cause: arrays and objects nested more than 10000 deep"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one fixture, so the folder and the log are reset here; otherwise a file
    // written by one row would be the input of the next.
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
    // Must be an ASSERT: the loop below indexes the expected reports by the size of the actual
    // ones.
    ASSERT_EQ(got.size(), c.reports.size()) << testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(line_matches(got[i], c.reports[i])) << got[i];
    }
  }
}

// A failed load is followed by an attempt to write the defaults, so one start-up yields two
// reports, load first and save second. The state still gets its defaults although nothing could be
// stored.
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
                           "  Cause: open " + file() + ": Is a directory",
                       }));
}

}  // namespace
}  // namespace vistrel
