/*
 * Checks how a JSON theme file turns into a ThemeSpec, first from text in memory and then from a
 * file on disk. parse_theme_file returns either a ThemeSpec or an Error, so each test asks which
 * one it holds before reading it. load_user_theme returns a theme even when loading fails, so
 * failures are observed through the log lines that LogCapture collects. The disk tests write into
 * a temporary directory and start capturing only once the file is in place.
 */
#include "toolkit/theme/theme_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/support.hpp"

namespace trellis {
namespace {

using testsupport::LogCapture;
using testsupport::TempDir;

TEST(ThemeFileTest, ReadsColoursAndSizesOverTheBuiltInTheme) {
  // Six hex digits give an opaque colour and eight add the alpha last, in either letter case:
  // "#AbCdEf80" becomes ab, cd, ef with alpha 80. Padding 0 and corner radius 256 are accepted
  // here, while the next test has padding refused at -1 and 257.
  auto parsed = parse_theme_file(R"({
    "dark": {"background": "#102030", "overlay": "#AbCdEf80"},
    "light": {"foreground": "#000000", "field_border": "#ff0000"},
    "sizes": {"text": 16.5, "padding": 0, "corner_radius": 256, "focus_gap": 3}
  })");
  // The streamed std::get<Error> is evaluated only when the assertion fails, so it does not throw
  // while a ThemeSpec is held.
  ASSERT_TRUE(std::holds_alternative<ThemeSpec>(parsed)) << std::get<Error>(parsed).message;
  const auto& spec = std::get<ThemeSpec>(parsed);
  const auto& base = builtin_theme();
  EXPECT_EQ(spec.dark.background, rgb(0x10, 0x20, 0x30));
  EXPECT_EQ(spec.dark.overlay, rgba(0xab, 0xcd, 0xef, 0x80));
  // A name left out of the file keeps its built-in value, even when its neighbours in the same
  // section are set.
  EXPECT_EQ(spec.dark.foreground, base.dark.foreground);
  EXPECT_EQ(spec.light.foreground, rgb(0, 0, 0));
  EXPECT_EQ(spec.light.background, base.light.background);
  EXPECT_EQ(spec.light.field_border, rgb(0xff, 0, 0));
  EXPECT_EQ(spec.light.input_underline, base.light.input_underline);
  EXPECT_EQ(spec.sizes.focus_gap, 3);
  // Exact comparison works because 16.5 has an exact float representation.
  EXPECT_EQ(spec.sizes.text, 16.5f);
  EXPECT_EQ(spec.sizes.padding, 0);
  EXPECT_EQ(spec.sizes.corner_radius, 256);
  EXPECT_EQ(spec.sizes.heading_text, base.sizes.heading_text);

  auto empty = parse_theme_file("{} and the rest is ignored");
  ASSERT_TRUE(std::holds_alternative<ThemeSpec>(empty));
  EXPECT_EQ(std::get<ThemeSpec>(empty).dark.background, base.dark.background);
}

TEST(ThemeFileTest, RejectsWhatItDoesNotUnderstand) {
  struct Case {
    const char* bytes;
    // A part of the message that must appear; for a bad value it is the section and name joined by
    // a dot, so the user can find the entry.
    const char* in_message;
  } cases[] = {
      {"", "end of JSON input"},
      {"{", "parse error"},
      {"{\"dark\":{\"background\":\"#000000\xff\"}}", "dark.background"},
      {"[]", "must be an object"},
      {"null", "must be an object"},
      {R"({"dark":[]})", "must be an object"},
      {R"({"sizes":1})", "must be an object"},
      {R"({"colours":{}})", "unknown name \"colours\""},
      {R"({"dark":{"backgrund":"#000000"}})", "unknown name \"backgrund\""},
      {R"({"sizes":{"txt":3}})", "unknown name \"txt\""},
      {R"({"dark":{"background":"#00000"}})", "dark.background"},
      {R"({"dark":{"background":"000000"}})", "dark.background"},
      {R"({"light":{"surface":"#00000g"}})", "light.surface"},
      {R"({"light":{"surface":"#0000000"}})", "light.surface"},
      {R"({"light":{"surface":255}})", "light.surface"},
      {R"({"sizes":{"text":0}})", "sizes.text"},
      {R"({"sizes":{"padding":-1}})", "sizes.padding"},
      {R"({"sizes":{"padding":257}})", "sizes.padding"},
      {R"({"sizes":{"padding":"4"}})", "sizes.padding"},
      {R"({"sizes":{"padding":1e400}})", "overflow"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_theme_file(c.bytes);
    ASSERT_TRUE(std::holds_alternative<Error>(parsed)) << c.bytes;
    EXPECT_NE(std::get<Error>(parsed).message.find(c.in_message), std::string::npos)
        << c.bytes << " -> " << std::get<Error>(parsed).message;
  }
}

// Missing: silent, built-in theme. Unreadable or not understood: reported with the
// path and a cause, built-in theme.
TEST(ThemeFileTest, LoadOutcomes) {
  TempDir tmp;
  const std::string path = tmp.file("theme.json");
  const float builtin_text = builtin_theme().sizes.text;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    float text;
    const char* reason;  // nullptr: no report
  } cases[] = {
      {"missing", [] {}, builtin_text, nullptr},
      {"missing directory", [] {}, builtin_text, nullptr},
      {"valid", [&] { testsupport::write_file(path, R"({"sizes":{"text":20}})"); }, 20, nullptr},
      {"not understood", [&] { testsupport::write_file(path, R"({"sizes":{"text":"x"}})"); },
       builtin_text, "Failed to parse user theme file: "},
      {"unreadable", [&] { std::filesystem::create_directory(path); }, builtin_text,
       "Failed to load user theme file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, which may hold a file left by the case before, so each starts from
    // nothing; an absent path is no error here.
    std::filesystem::remove_all(path);
    c.prepare();
    LogCapture log;
    // Here the parent directory is absent as well as the file, which must be just as silent.
    const std::string where =
        std::string(c.name) == "missing directory" ? tmp.file("none/theme.json") : path;
    EXPECT_EQ(load_user_theme(where).sizes.text, c.text);
    auto messages = log.messages();
    if (!c.reason) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    // At least two, since the cause may run over further lines.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Trellis error:  " + std::string(c.reason) + path);
    EXPECT_TRUE(messages[1].starts_with("  Cause: ")) << messages[1];
  }
}

TEST(ThemeFileTest, UnreadableForLackOfPermission) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir tmp;
  const std::string path = tmp.file("theme.json");
  // The content is valid, so only the permissions can make the load fail.
  testsupport::write_file(path, "{}");
  chmod(path.c_str(), 0);
  LogCapture log;
  load_user_theme(path);
  auto messages = log.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Trellis error:  Failed to load user theme file: " + path);
  EXPECT_NE(messages[1].find("Permission denied"), std::string::npos) << messages[1];
}

}  // namespace
}  // namespace trellis
