/*
 * Checks how AppearanceLook turns settings.json, theme.json and two environment overrides into the
 * variant, primary colour, scale and theme sizes. File changes take effect on reload(), after
 * which the getters are compared with the expected values. The two files differ once deleted:
 * settings keep the values last read, while the theme returns to the built-in one.
 */
#include "appearance/appearance_look.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/support.hpp"

namespace vistrel {
namespace {

using testsupport::LogCapture;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// The values the toolkit is handed, given the file's content and the two overrides.
TEST(EffectiveValuesTest, Table) {
  // The scale rows fall into groups. "auto" and "-2" give 1 without a report, even over a file
  // scale of 1.8. "0", "inf" and "nan" are numbers but not usable factors: the file's 1.8 stands
  // and the report has no cause line. "abc", "1.5x" and "1e39" fail as text or exceed the float
  // range, so the report also carries a cause. A file scale of 0 or -1 becomes 1 silently.
  struct Case {
    const char* name;
    const char* file;            // settings.json content, nullptr: no file
    const char* theme_override;  // nullptr: unset
    const char* scale_override;  // nullptr: unset
    trellis::Variant variant;
    trellis::Color primary;
    float scale;
    int scale_reports;  // "Error reading scale" reports per call
    bool cause_line;
  };
  // Blue and Dark are also the defaults, expected when the file is missing or names an unknown
  // colour or theme. Theme names are case-sensitive: an override of "LIGHT" gives Dark even over a
  // light file.
  const auto blue = trellis::rgb(33, 150, 243), purple = trellis::rgb(156, 39, 176);
  const auto D = trellis::Variant::Dark, L = trellis::Variant::Light;
  const Case cases[] = {
      {"no file", nullptr, nullptr, nullptr, D, blue, 1, 0, false},
      {"only scale", R"({"scale":1.3})", nullptr, nullptr, D, blue, 1.3f, 0, false},
      {"light purple", R"({"theme":"light","primary_color":"purple"})", nullptr, nullptr, L, purple,
       1, 0, false},
      {"unknown colour", R"({"primary_color":"pink"})", nullptr, nullptr, D, blue, 1, 0, false},
      {"theme LIGHT", R"({"theme":"LIGHT"})", nullptr, nullptr, D, blue, 1, 0, false},
      {"override dark over light", R"({"theme":"light"})", "dark", nullptr, D, blue, 1, 0, false},
      {"override LIGHT", R"({"theme":"light"})", "LIGHT", nullptr, D, blue, 1, 0, false},
      {"override light", R"({"theme":"dark"})", "light", nullptr, L, blue, 1, 0, false},
      {"empty override", R"({"theme":"light"})", "", nullptr, L, blue, 1, 0, false},
      {"file scale 0", R"({"scale":0})", nullptr, nullptr, D, blue, 1, 0, false},
      {"file scale -1", R"({"scale":-1})", nullptr, nullptr, D, blue, 1, 0, false},
      {"scale auto", R"({"scale":1.8})", nullptr, "auto", D, blue, 1, 0, false},
      {"scale AUTO is text", R"({"scale":1.8})", nullptr, "AUTO", D, blue, 1.8f, 1, true},
      {"scale 2", R"({"scale":1.8})", nullptr, "2", D, blue, 2, 0, false},
      {"scale +1.5", R"({"scale":1.8})", nullptr, "+1.5", D, blue, 1.5f, 0, false},
      {"scale empty", R"({"scale":1.8})", nullptr, "", D, blue, 1.8f, 0, false},
      {"scale abc", R"({"scale":1.8})", nullptr, "abc", D, blue, 1.8f, 1, true},
      {"scale abc, no file scale", nullptr, nullptr, "abc", D, blue, 1, 1, true},
      {"scale trailing text", R"({"scale":1.8})", nullptr, "1.5x", D, blue, 1.8f, 1, true},
      {"scale with space", R"({"scale":1.8})", nullptr, " 1.5", D, blue, 1.8f, 1, true},
      {"scale 0", R"({"scale":1.8})", nullptr, "0", D, blue, 1.8f, 1, false},
      {"scale -0", R"({"scale":1.8})", nullptr, "-0", D, blue, 1.8f, 1, false},
      {"scale inf", R"({"scale":1.8})", nullptr, "inf", D, blue, 1.8f, 1, false},
      {"scale nan", R"({"scale":1.8})", nullptr, "nan", D, blue, 1.8f, 1, false},
      {"scale 1e39", R"({"scale":1.8})", nullptr, "1e39", D, blue, 1.8f, 1, true},
      {"scale -2", R"({"scale":1.8})", nullptr, "-2", D, blue, 1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    if (c.file) testsupport::write_file(tmp.file("settings.json"), c.file);
    // nullopt and an empty string are separate inputs: the first means no variable, the second a
    // variable set to nothing. For both, the file's value is expected to stand.
    ScopedEnv theme(kThemeOverrideVariable,
                    c.theme_override ? std::optional<std::string>(c.theme_override) : std::nullopt);
    ScopedEnv scale(kScaleOverrideVariable,
                    c.scale_override ? std::optional<std::string>(c.scale_override) : std::nullopt);
    AppearanceLook look(tmp.path());
    look.reload();
    // Capturing starts after reload(), so the counts below cover just the getters.
    LogCapture log;
    EXPECT_EQ(look.variant(), c.variant);
    EXPECT_EQ(look.primary(), c.primary);
    // The report recurs each time the factor is worked out.
    for (int round = 1; round <= 2; ++round) {
      EXPECT_EQ(look.user_scale(), c.scale);
      // The log is not cleared between rounds, so each round recounts from zero and expects the
      // running total: for "abc" one report after the first call and two after the second.
      int reports = 0;
      bool cause = false;
      for (const auto& m : log.messages()) {
        reports += m == "Trellis error:  Error reading scale";
        cause = cause || m.starts_with("  Cause: ");
      }
      EXPECT_EQ(reports, c.scale_reports * round);
      EXPECT_EQ(cause, c.cause_line);
    }
  }
}

// Tests the parser directly, without a file or a look. The cause must quote the rejected text, so
// that a user can recognise the value they set.
TEST(ScaleOverrideTest, CauseNamesTheText) {
  auto o = parse_scale_override("abc");
  EXPECT_EQ(o.kind, ScaleOverride::Kind::Unusable);
  // Stops the test before the next line dereferences a missing cause.
  ASSERT_TRUE(o.cause);
  EXPECT_NE(o.cause->find("\"abc\""), std::string::npos) << *o.cause;
  EXPECT_EQ(parse_scale_override(nullptr).kind, ScaleOverride::Kind::Unset);
  // One leading plus sign is accepted, as "+1.5" in the table shows, but not a second sign. "0x10"
  // and "1,5" pin down that hexadecimal and a decimal comma are refused, whereas strtod would read
  // the first as 16.
  for (const char* bad : {"+-1", "++1", "+", "-", ".", "1e", "0x10", "1,5"}) {
    EXPECT_EQ(parse_scale_override(bad).kind, ScaleOverride::Kind::Unusable) << bad;
  }
}

// Here the capture spans every reload, so the count at the end covers the whole life of the file:
// absent, valid, wrong type, removed.
TEST(AppearanceLookTest, ThemeComesFromTheUserThemeFileUntilItGoes) {
  TempDir tmp;
  LogCapture log;
  AppearanceLook look(tmp.path());
  look.reload();
  EXPECT_EQ(look.theme_spec().sizes.text, trellis::builtin_theme().sizes.text);

  testsupport::write_file(tmp.file("theme.json"), R"({"sizes":{"text":22}})");
  EXPECT_EQ(look.theme_spec().sizes.text, trellis::builtin_theme().sizes.text);  // not yet reloaded
  look.reload();
  EXPECT_EQ(look.theme_spec().sizes.text, 22);

  // A theme file that fails to parse discards the earlier 22 as well; the text size goes back to
  // the built-in value rather than to the last good one.
  testsupport::write_file(tmp.file("theme.json"), R"({"sizes":{"text":"big"}})");
  look.reload();
  EXPECT_EQ(look.theme_spec().sizes.text, trellis::builtin_theme().sizes.text);

  std::filesystem::remove(tmp.file("theme.json"));
  look.reload();
  EXPECT_EQ(look.theme_spec().sizes.text, trellis::builtin_theme().sizes.text);
  int parse_reports = 0;
  for (const auto& m : log.messages()) {
    parse_reports +=
        m == "Trellis error:  Failed to parse user theme file: " + tmp.file("theme.json");
  }
  // Exactly one report: the wrong type causes it, while the reloads without a theme file, before
  // and after, add none.
  EXPECT_EQ(parse_reports, 1);
}

// The second reload finds no file and must leave all three fields alone. Resetting them would
// change a running program's look as soon as the file vanished.
TEST(AppearanceLookTest, DeletedSettingsFileKeepsTheValuesLastRead) {
  TempDir tmp;
  testsupport::write_file(tmp.file("settings.json"),
                          R"({"theme":"light","scale":1.3,"primary_color":"red"})");
  AppearanceLook look(tmp.path());
  look.reload();
  std::filesystem::remove(tmp.file("settings.json"));
  look.reload();
  EXPECT_EQ(look.record().get(), (AppearanceSettings{"light", 1.3f, "red"}));
}

}  // namespace
}  // namespace vistrel
