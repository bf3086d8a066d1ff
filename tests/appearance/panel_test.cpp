/*
 * Drives the appearance panel through a test window the way a user would and compares the
 * controls, the preview picture and the settings file with what is expected. A settings or theme
 * file that a test needs is written before its PanelWindow is constructed, because the panel reads
 * its working values at that moment. Later choices change only those values, the controls and the
 * preview, until apply() writes theme, scale and colour together. Indexes in the tests point into
 * kScaleChoices, kColorTable and the selector's options, where 0 is dark and 1 is light. The
 * helpers at the top turn the panel's state and pixels into plain values that the tables of cases
 * can hold.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "appearance/settings_preview.hpp"
#include "settings_fixture.hpp"
#include "toolkit/theme/theme.hpp"

namespace settingstest {
namespace {

using trellis::Button;
using trellis::Color;
using vistrel::kColorTable;
using vistrel::kScaleChoices;
using vistrel::primary_color_for;

// A path that is missing or cannot be examined gives false: the result of stat() is tested first,
// so st_mode is read only after a successful call. A link to a directory counts as one, since
// stat() follows links.
bool is_dir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only exact matches count, so pixels blended at the edge of a shape are left out. Callers
// therefore ask for more than some number of primary pixels rather than an exact count, but can
// demand exactly 0 of a colour that must not appear.
size_t count_pixels(const trellis::Image& image, Color c) {
  size_t n = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) n += image.at(x, y) == c;
  }
  return n;
}

// The weights add up to 10000, so the result stays on the scale of the channels: a grey of 128
// gives 128. Green weighs most, and pure magenta (255, 0, 255) gives only 72.
int luminance(Color c) {
  return (2126 * c.r + 7152 * c.g + 722 * c.b) / 10000;
}

// Gives the index of the button with High importance, or nothing if no button has it, as for a
// scale of 1.5 that matches no choice. A second highlighted button fails the test without stopping
// it, and the later index is returned.
std::optional<size_t> highlighted_scale(const vistrel::AppearancePanel& panel) {
  std::optional<size_t> found;
  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    if (panel.scale_button(i)->importance() == Button::Importance::High) {
      EXPECT_FALSE(found) << "two scale buttons highlighted";
      found = i;
    }
  }
  return found;
}

// A swatch counts as outlined when its outline has a width above 0. The result is empty when the
// working colour is not in the table, such as "pink". The checks on width and colour run here so
// that each test asking for the outlined swatch makes them too.
std::optional<size_t> outlined_swatch(const vistrel::AppearancePanel& panel) {
  std::optional<size_t> found;
  for (size_t i = 0; i < kColorTable.size(); ++i) {
    const auto outline = panel.swatch(i)->outline();
    if (outline.width > 0) {
      EXPECT_FALSE(found) << "two swatches outlined";
      EXPECT_EQ(outline.width, vistrel::kSwatchOutlineWidth);
      EXPECT_FALSE(outline.color) << "the outline follows the primary colour in effect";
      found = i;
    }
  }
  return found;
}

// What the preview picture shows: its variant (from the dimmed page background in its
// bottom right corner) and which named colours appear as the primary.
struct PreviewLook {
  // True when the sampled corner is brighter than 80, a limit that has to lie between the dimmed
  // dark and the dimmed light background.
  bool light;
  size_t primary_pixels;
  size_t other_named_pixels;  // of the table colours other than `primary`
};

// The test fails if there is no picture, and the zeroed result then fails the callers' pixel
// counts as well instead of reading through a null image. The corner is sampled one pixel in from
// the last row and column.
PreviewLook preview_look(const vistrel::AppearancePanel& panel, Color primary) {
  const auto image = panel.preview_picture()->image();
  EXPECT_TRUE(image);
  if (!image) return {};
  EXPECT_EQ(image->width, int(vistrel::kPreviewSize));
  EXPECT_EQ(image->height, int(vistrel::kPreviewSize));
  PreviewLook look{luminance(image->at(image->width - 2, image->height - 2)) > 80,
                   count_pixels(*image, primary), 0};
  // The primary itself is skipped, so the sum is 0 when the picture uses no second table colour.
  // Asking for purple while the picture is still drawn in blue gives a sum above 0.
  for (const auto& named : kColorTable) {
    if (named.color != primary) look.other_named_pixels += count_pixels(*image, named.color);
  }
  return look;
}

// Each settings file: what the new panel shows, what its preview is drawn in, and what
// "Apply" at once writes back.
TEST(AppearancePanelTest, ShowsTheFileAndWritesItBack) {
  // `outlined` and `preview_primary` are separate because they can differ: for "pink" or "Blue" no
  // swatch is outlined, yet the preview falls back to blue. `written` shows which values Apply
  // normalises: a scale of 0, -0 or none becomes 1, while 1.5, -1 and unknown names go back as
  // they were read.
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<int> selected;
    std::optional<size_t> highlighted;
    std::optional<size_t> outlined;
    bool light_preview;
    const char* preview_primary;
    std::string written;
  } cases[] = {
      {"no file", std::nullopt, std::nullopt, 2, std::nullopt, false, "blue",
       R"({"theme":"","scale":1,"primary_color":""})"},
      {"light, 1.3, purple", R"({"theme":"light","scale":1.3,"primary_color":"purple"})", 1, 3, 5,
       true, "purple", R"({"theme":"light","scale":1.3,"primary_color":"purple"})"},
      {"scale 0", R"({"theme":"dark","scale":0,"primary_color":"red"})", 0, 2, 0, false, "red",
       R"({"theme":"dark","scale":1,"primary_color":"red"})"},
      {"scale -0", R"({"scale":-0.0})", std::nullopt, 2, std::nullopt, false, "blue",
       R"({"theme":"","scale":1,"primary_color":""})"},
      {"no scale key", R"({"primary_color":"gray"})", std::nullopt, 2, 7, false, "gray",
       R"({"theme":"","scale":1,"primary_color":"gray"})"},
      {"scale 1.5", R"({"scale":1.5})", std::nullopt, std::nullopt, std::nullopt, false, "blue",
       R"({"theme":"","scale":1.5,"primary_color":""})"},
      {"scale -1", R"({"scale":-1})", std::nullopt, std::nullopt, std::nullopt, false, "blue",
       R"({"theme":"","scale":-1,"primary_color":""})"},
      {"theme system", R"({"theme":"system","scale":1.8})", std::nullopt, 4, std::nullopt, false,
       "blue", R"({"theme":"system","scale":1.8,"primary_color":""})"},
      {"theme Light", R"({"theme":"Light"})", std::nullopt, 2, std::nullopt, false, "blue",
       R"({"theme":"Light","scale":1,"primary_color":""})"},
      {"colour pink", R"({"theme":"light","scale":0.5,"primary_color":"pink"})", 1, 0, std::nullopt,
       true, "blue", R"({"theme":"light","scale":0.5,"primary_color":"pink"})"},
      {"colour Blue", R"({"primary_color":"Blue","scale":0.8})", std::nullopt, 1, std::nullopt,
       false, "blue", R"({"theme":"","scale":0.8,"primary_color":"Blue"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir config;
    if (c.file) config.write_settings(*c.file);
    // The capture starts before the window is made, so that messages logged while the panel reads
    // its file are seen too.
    testsupport::LogCapture log;
    PanelWindow w(config.look());
    EXPECT_TRUE(is_dir(config.dir)) << "the panel's read makes the directory";
    EXPECT_EQ(w.panel->theme_selector()->selected(), c.selected);
    EXPECT_EQ(highlighted_scale(*w.panel), c.highlighted);
    EXPECT_EQ(outlined_swatch(*w.panel), c.outlined);
    const PreviewLook look = preview_look(*w.panel, primary_color_for(c.preview_primary));
    EXPECT_EQ(look.light, c.light_preview);
    // A floor well above 0 shows that the primary fills real areas of the picture, not just a few
    // stray pixels.
    EXPECT_GT(look.primary_pixels, 200u);
    EXPECT_EQ(look.other_named_pixels, 0u);

    w.apply();
    EXPECT_EQ(config.settings(), c.written);
    // front() is evaluated only when the expectation fails, that is when there is at least one
    // message, so an empty log is never indexed.
    EXPECT_TRUE(log.messages().empty()) << log.messages().front();
  }
}

// Choices made with the controls, then "Apply": the file holds the last choice of
// each kind and the controls show it.
TEST(AppearancePanelTest, ControlsChooseWhatApplyWrites) {
  // `act` works the controls before Apply. A value it does not touch must come back as the file
  // had it: in "over unknown values" the theme and scale are replaced, but "pink" is kept.
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::function<void(PanelWindow&)> act;
    std::optional<size_t> highlighted;
    std::optional<size_t> outlined;
    std::string written;
  } cases[] = {
      {"Large", std::nullopt, [](PanelWindow& w) { w.scale(3); }, 3, std::nullopt,
       R"({"theme":"","scale":1.3,"primary_color":""})"},
      {"light, Huge, red", std::nullopt,
       [](PanelWindow& w) {
         w.choose_theme(1);
         w.scale(4);
         w.swatch(0);
       },
       4, 0, R"({"theme":"light","scale":1.8,"primary_color":"red"})"},
      {"over unknown values", R"({"theme":"system","scale":1.5,"primary_color":"pink"})",
       [](PanelWindow& w) {
         w.choose_theme(0);
         w.scale(0);
       },
       0, std::nullopt, R"({"theme":"dark","scale":0.5,"primary_color":"pink"})"},
      {"the last of each counts", R"({"theme":"light","scale":1,"primary_color":"green"})",
       [](PanelWindow& w) {
         // Each kind is chosen twice where the first choice must leave no trace: scale 1.8 then
         // 0.8, a swatch then brown, dark then light. The theme ends where the file had it, which
         // shows that going back works as well.
         w.scale(4);
         w.scale(1);
         w.swatch(2);
         w.swatch(6);
         w.choose_theme(0);
         w.choose_theme(1);
       },
       1, 6, R"({"theme":"light","scale":0.8,"primary_color":"brown"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir config;
    if (c.file) config.write_settings(*c.file);
    PanelWindow w(config.look());
    c.act(w);
    EXPECT_EQ(highlighted_scale(*w.panel), c.highlighted);
    EXPECT_EQ(outlined_swatch(*w.panel), c.outlined);
    // For a case without a file this also shows that choosing does not create one.
    EXPECT_EQ(config.settings(), c.file) << "nothing is written before Apply";
    w.apply();
    EXPECT_EQ(config.settings(), c.written);
  }
}

// Choices that are never applied leave the file as it was when the panel goes.
TEST(AppearancePanelTest, ClosingWithoutApplyWritesNothing) {
  // Run once without a file and once with one, so that both creating and changing the file would
  // be noticed.
  for (std::optional<std::string> file :
       {std::optional<std::string>(),
        std::optional<std::string>(R"({"theme":"dark","scale":1,"primary_color":"red"})")}) {
    ConfigDir config;
    if (file) config.write_settings(*file);
    {
      // The inner block destroys the window before the file is compared, so a write made on
      // closing would be caught.
      PanelWindow w(config.look());
      w.choose_theme(1);
      w.scale(4);
      w.swatch(3);
      // Shows that the choices did reach the panel; otherwise an unchanged file would prove
      // nothing.
      EXPECT_EQ(w.panel->working().theme, "light");
    }
    EXPECT_EQ(config.settings(), file);
  }
}

// Swatches redraw the preview in their colour, the selector in its variant; a scale
// button leaves the picture alone.
TEST(AppearancePanelTest, PreviewFollowsColourAndThemeNotScale) {
  ConfigDir config;
  PanelWindow w(config.look());
  // Asks the panel afresh on each call, so a comparison with an earlier result tells whether the
  // picture was replaced in between.
  auto picture = [&] { return w.panel->preview_picture()->image(); };
  const auto first = picture();

  w.scale(4);
  EXPECT_EQ(picture(), first) << "a scale button does not redraw the preview";

  w.swatch(5);
  const auto purple = picture();
  EXPECT_NE(purple, first);
  PreviewLook look = preview_look(*w.panel, primary_color_for("purple"));
  // No theme was chosen or read, so the preview is still in the dark variant after a change of
  // colour.
  EXPECT_FALSE(look.light);
  EXPECT_GT(look.primary_pixels, 200u);
  EXPECT_EQ(look.other_named_pixels, 0u);

  w.choose_theme(1);
  EXPECT_NE(picture(), purple);
  // Looking for purple again shows that a change of theme keeps the colour chosen before it.
  look = preview_look(*w.panel, primary_color_for("purple"));
  EXPECT_TRUE(look.light);
  EXPECT_GT(look.primary_pixels, 200u);

  w.choose_theme(0);
  EXPECT_FALSE(preview_look(*w.panel, primary_color_for("purple")).light);
}

// The preview and the letters start from the program's theme, not the built-in one.
TEST(AppearancePanelTest, BuiltOnTheProgramsTheme) {
  ConfigDir config;
  config.write_settings(R"({"theme":"light","scale":1,"primary_color":"green"})");
  testsupport::write_file(config.dir + "/theme.json",
                          R"({"light":{"background":"#ff00ff"},"sizes":{"text":20}})");
  auto look = config.look();
  // The theme file has to be loaded before the window is made, since the letters and the picture
  // are checked as they were built, with no Apply in between.
  look->reload();
  PanelWindow w(look);
  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    // With a text size of 20 the letters run from 10 (factor 0.5) to 36 (factor 1.8). The built-in
    // size of 14 would give 7 and 25.2, so the two themes cannot be confused.
    EXPECT_FLOAT_EQ(w.panel->scale_preview(i)->text_size().value(), 20 * kScaleChoices[i].factor);
  }
  const auto image = w.panel->preview_picture()->image();
  // The page background, dimmed by the backdrop, keeps the theme's hue.
  const Color corner = image->at(image->width - 2, image->height - 2);
  // The limits test the hue, not an exact shade: magenta keeps red and blue high and green near 0
  // after dimming, while a neutral background would have all three close together.
  EXPECT_GT(corner.r, 100);
  EXPECT_LT(corner.g, 20);
  EXPECT_GT(corner.b, 100);
}

// Letters at build: text size × factor ÷ the window's factor; after Apply: ÷ the
// working scale, a scale of 0 or less counting as 1.
TEST(AppearancePanelTest, PreviewLetterSizes) {
  struct Case {
    const char* name;
    std::string file;
    // A factor of 0 stands for an unknown one and must count as 1, so that the letter sizes are
    // not divided by 0.
    float window_scale;
    float built_divisor;
    float applied_divisor;
  } cases[] = {
      {"normal window", R"({"scale":1.3})", 1, 1, 1.3f},
      {"window at 2", R"({"scale":1.8})", 2, 2, 1.8f},
      {"negative scale", R"({"scale":-2})", 1, 1, 1},
      {"unknown window factor", R"({"scale":0.5})", 0, 1, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir config;
    config.write_settings(c.file);
    PanelWindow w(config.look(), c.window_scale);
    // Compares all letters with 14 × factor ÷ divisor. In a window at 2 the letter for 1.3 is
    // built at 14 × 1.3 ÷ 2 = 9.1.
    auto sizes_are = [&](float divisor) {
      for (size_t i = 0; i < kScaleChoices.size(); ++i) {
        EXPECT_FLOAT_EQ(w.panel->scale_preview(i)->text_size().value(),
                        14 * kScaleChoices[i].factor / divisor)
            << i;
        EXPECT_EQ(w.panel->scale_preview(i)->text(), "A");
      }
    };
    sizes_are(c.built_divisor);
    w.scale(2);  // choosing a scale does not resize the letters
    sizes_are(c.built_divisor);
    w.scale(4);
    w.apply();
    // The divisor is the same for every case because scale(4) has just set the working scale to
    // 1.8, whatever the file held. The largest letter is then 14 × 1.8 ÷ 1.8 = 14.
    sizes_are(1.8f);
  }
}

// A directory that cannot be written: reported, nothing else changes, and the panel
// goes on working; once the directory can be written, Apply writes.
TEST(AppearancePanelTest, FailedWriteIsReportedAndThePanelStaysUsable) {
  ConfigDir config;
  // The toolkit directory's place is taken by a file, so it cannot be made.
  testsupport::write_file(config.dir, "not a directory");
  testsupport::LogCapture log;
  PanelWindow w(config.look());
  // ASSERT rather than EXPECT, because the lines below index into the messages.
  ASSERT_GE(log.messages().size(), 2u);
  EXPECT_EQ(log.messages()[0], "Trellis error:  Settings load error:")
      << "the read could not make the directory";
  // Drops the load error, so that the messages of the failed Apply start at index 0.
  log.clear();

  w.scale(3);
  w.apply();
  const auto messages = log.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Trellis error:  Failed on saving");
  // rfind() with position 0 can match only at the very start, so this tests for a prefix. The text
  // of the cause comes from the system and is not compared.
  EXPECT_EQ(messages[1].rfind("  Cause: ", 0), 0u) << messages[1];
  // The "At" line is optional: it is looked at only when there are exactly three messages, and
  // otherwise the expression is 0 and passes.
  EXPECT_EQ(messages.size() == 3 ? messages[2].rfind("  At: ", 0) : 0u, 0u);
  EXPECT_EQ(testsupport::read_file(config.dir), "not a directory");
  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    EXPECT_FLOAT_EQ(w.panel->scale_preview(i)->text_size().value(),
                    14 * kScaleChoices[i].factor / 1.3f)
        << "the letters are resized after a failed write too";
  }
  EXPECT_EQ(w.panel->working().scale, 1.3f);

  w.scale(0);
  EXPECT_EQ(highlighted_scale(*w.panel), 0u);
  // Removing the blocking file frees the path, so the next Apply can make the directory and write
  // into it. Without that the rest of the test has no meaning, hence the ASSERT.
  ASSERT_EQ(unlink(config.dir.c_str()), 0);
  log.clear();
  w.apply();
  EXPECT_TRUE(log.messages().empty());
  // The file holds 0.5, chosen after the failure, and not the 1.3 that could not be saved.
  EXPECT_EQ(config.settings(), R"({"theme":"","scale":0.5,"primary_color":""})");
}

// An empty file is not treated like a missing one: the missing file in the table above logs
// nothing, while this one is reported as a load error. Both leave the panel with the same default
// values.
TEST(AppearancePanelTest, EmptyFileIsALoadErrorAndDefaults) {
  ConfigDir config;
  config.write_settings("");
  testsupport::LogCapture log;
  PanelWindow w(config.look());
  const auto messages = log.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Trellis error:  Settings load error:");
  EXPECT_NE(messages[1].find("end of JSON input"), std::string::npos) << messages[1];
  EXPECT_EQ(w.panel->working(), (vistrel::AppearanceSettings{"", 1, ""}));
  EXPECT_EQ(highlighted_scale(*w.panel), 2u);
  EXPECT_FALSE(w.panel->theme_selector()->selected());
}

// Of two panels, the one whose Apply comes last decides all three values.
TEST(AppearancePanelTest, TheLastApplyDecidesAllThreeValues) {
  ConfigDir config;
  config.write_settings(R"({"theme":"light","scale":1.3,"primary_color":"purple"})");
  PanelWindow first(config.look());
  PanelWindow second(config.look());
  first.choose_theme(0);
  first.scale(4);
  first.swatch(0);
  // The second panel changes only its scale, so its theme and colour stay the light and purple it
  // read when it was made.
  second.scale(0);
  first.apply();
  EXPECT_EQ(config.settings(), R"({"theme":"dark","scale":1.8,"primary_color":"red"})");
  second.apply();
  EXPECT_EQ(config.settings(), R"({"theme":"light","scale":0.5,"primary_color":"purple"})")
      << "the second panel's values are its own, read when it was made";
  // Applying again without a new choice writes the first panel's whole set once more; it has taken
  // over nothing from the second panel's write.
  first.apply();
  EXPECT_EQ(config.settings(), R"({"theme":"dark","scale":1.8,"primary_color":"red"})");
}

// Swatches are tapped with the pointer only: never focused, never in the Tab walk.
// Tab visits the scale buttons, the selector and Apply in layout order and wraps.
TEST(AppearancePanelTest, FocusWalkAndSwatches) {
  ConfigDir config;
  PanelWindow w(config.look());
  const vistrel::AppearancePanel& p = *w.panel;
  const std::vector<const trellis::Widget*> order = {
      p.scale_button(0), p.scale_button(1),  p.scale_button(2), p.scale_button(3),
      p.scale_button(4), p.theme_selector(), p.apply_button()};
  // Two rounds of the seven stops show the wrap from Apply back to the first scale button. The
  // walk ends at i = 13, on Apply.
  for (size_t i = 0; i < 2 * order.size(); ++i) {
    w.key(trellis::Key::Tab);
    EXPECT_EQ(w.core.focused(), order[i % order.size()]) << i;
  }
  for (size_t i = 1; i <= order.size(); ++i) {
    w.key(trellis::Key::Tab, trellis::ModShift);
    // Going backwards from Apply, index 6: for i = 1 this is (14 - 1 - 1) % 7 = 5, the selector,
    // and for i = 7 it is 6, Apply again after a full round.
    EXPECT_EQ(w.core.focused(), order[(2 * order.size() - 1 - i) % order.size()]) << i;
  }

  w.swatch(2);
  EXPECT_EQ(outlined_swatch(p), 2u);
  for (size_t i = 0; i < kColorTable.size(); ++i) EXPECT_NE(w.core.focused(), p.swatch(i));
  w.swatch(4);
  EXPECT_EQ(outlined_swatch(p), 4u);
  EXPECT_EQ(p.working().primary_color, "blue");

  // Keys never reach a swatch: Space on the focused scale button is all they do.
  w.key(trellis::Key::Tab);
  // The second Tab lands on scale button 1 whether the taps left the focus on Apply, where the
  // first Tab wraps, or cleared it, where the first Tab starts at button 0.
  w.key(trellis::Key::Tab);
  w.key(trellis::Key::Space);
  EXPECT_EQ(highlighted_scale(p), 1u);
  EXPECT_EQ(outlined_swatch(p), 4u);
}

// Picks the drawing commands of one type out of the list, in the order they were drawn. They are
// copied, so the result does not depend on the list staying alive.
template <typename Cmd>
std::vector<Cmd> commands_of(const trellis::DisplayList& list) {
  std::vector<Cmd> out;
  for (const auto& c : list.commands()) {
    if (const auto* x = std::get_if<Cmd>(&c.op)) out.push_back(*x);
  }
  return out;
}

// When the look is applied anew the letters take its foreground colour and the
// outline its primary colour.
TEST(AppearancePanelTest, LettersAndOutlineFollowTheLookInEffect) {
  ConfigDir config;
  // Makes green, index 3, the marked swatch for the whole test. The themes are set on the window
  // and not chosen in the panel, so the mark stays on green while the primary turns orange, which
  // tells the outline's colour apart from the swatch's own.
  config.write_settings(R"({"primary_color":"green"})");
  PanelWindow w(config.look());
  for (trellis::Variant variant : {trellis::Variant::Dark, trellis::Variant::Light}) {
    for (const char* primary : {"green", "orange"}) {
      SCOPED_TRACE(primary);
      const trellis::Theme theme =
          trellis::resolve_theme(trellis::builtin_theme(), variant, primary_color_for(primary));
      w.core.set_theme(theme);
      const trellis::DisplayList list = w.frame();
      size_t letters = 0;
      for (const auto& t : commands_of<trellis::TextCmd>(list)) {
        // The frame also holds the texts of labels and buttons; the preview letters are the ones
        // that read exactly "A".
        if (t.text != "A") continue;
        ++letters;
        EXPECT_EQ(t.color, theme.colors.foreground);
      }
      // Without this count the colour check would also pass if no letter were drawn at all.
      EXPECT_EQ(letters, kScaleChoices.size());
      const trellis::Rect green = w.panel->swatch(3)->rect();
      size_t outlines = 0;
      for (const auto& s : commands_of<trellis::StrokeRectCmd>(list)) {
        // The outline is stroked on the swatch's own rectangle, which sets it apart from the other
        // strokes in the frame.
        if (s.rect != green) continue;
        ++outlines;
        EXPECT_EQ(s.color, theme.primary);
        EXPECT_EQ(s.width, vistrel::kSwatchOutlineWidth);
      }
      EXPECT_EQ(outlines, 1u);
    }
  }
}

// The panel's layout: groups, then the picture strip, then Apply at the right end.
TEST(AppearancePanelTest, Layout) {
  ConfigDir config;
  PanelWindow w(config.look());
  const vistrel::AppearancePanel& p = *w.panel;
  const trellis::Widget& content = *w.core.content();
  // The two groups, the picture and the row with Apply. It is an ASSERT because the children are
  // indexed next.
  ASSERT_EQ(content.children().size(), 4u);
  const trellis::Rect scale = content.children()[0]->rect(),
                      appearance = content.children()[1]->rect();
  EXPECT_LT(scale.bottom(), appearance.y);
  const trellis::Rect picture = p.preview_picture()->rect();
  EXPECT_EQ(picture.h, 1) << "every element at its minimum height; the picture's is one unit";
  EXPECT_LT(appearance.bottom(), picture.y);
  const trellis::Rect apply = p.apply_button()->rect();
  EXPECT_LT(picture.bottom(), apply.y);
  EXPECT_FLOAT_EQ(apply.right(), content.rect().right());
  // Together with the right edge above, this shows that the button is narrow and pushed to the
  // right, not stretched over the whole row.
  EXPECT_GT(apply.x, content.rect().x + content.rect().w / 2);

  for (size_t i = 0; i < kScaleChoices.size(); ++i) {
    SCOPED_TRACE(i);
    const trellis::Rect letter = p.scale_preview(i)->rect(), button = p.scale_button(i)->rect();
    EXPECT_EQ(p.scale_button(i)->text(), kScaleChoices[i].text);
    // The small allowance lets a letter touch the top of its button in spite of rounding in the
    // layout.
    EXPECT_LT(letter.bottom(), button.y + 0.01f) << "letters above their buttons";
    EXPECT_FLOAT_EQ(letter.x, button.x);
    EXPECT_FLOAT_EQ(letter.w, button.w);
    EXPECT_FLOAT_EQ(button.w, p.scale_button(0)->rect().w) << "equal columns";
  }
  for (size_t i = 0; i < kColorTable.size(); ++i) {
    SCOPED_TRACE(i);
    const trellis::Rect s = p.swatch(i)->rect();
    EXPECT_EQ(p.swatch(i)->fill(), kColorTable[i].color);
    EXPECT_GE(s.w, 20);
    EXPECT_GE(s.h, 20);
    EXPECT_FLOAT_EQ(s.y, p.swatch(0)->rect().y) << "one row";
    EXPECT_FLOAT_EQ(s.w, p.swatch(0)->rect().w);
    if (i > 0) {
      // Strictly greater, so neighbouring swatches have a gap between them and do not just touch.
      EXPECT_GT(s.x, p.swatch(i - 1)->rect().right());
    }
  }
  EXPECT_GT(p.theme_selector()->rect().y, p.swatch(0)->rect().bottom());
  // The order matters to the other tests, which choose themes by index: 0 for dark and 1 for
  // light.
  EXPECT_EQ(p.theme_selector()->options(), (std::vector<std::string>{"dark", "light"}));
}

}  // namespace
}  // namespace settingstest
