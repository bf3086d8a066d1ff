/*
 * Draws small display lists with the raster back end into in-memory images and checks the pixels
 * that come out. Most tests record commands, pass the list through render() and then probe single
 * pixels, measure the ink or compare two drawings of the same list. Others call the pieces around
 * it directly: glyph placement, the opaque area of a command, plain pixel filling and image
 * reduction. Text goes through the shared TextSystem, so fonts already loaded carry over between
 * tests in one process. The picture-saving helpers look at whether the current test has failed so
 * far, so they come after the checks.
 */
#include "toolkit/paint/image_reduce.hpp"
#include "toolkit/paint/raster_backend.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/png_writer.hpp"
#include "toolkit/paint/placement.hpp"
#include "toolkit/text/icons.hpp"
#include "toolkit/text/text_system.hpp"

namespace {

using namespace trellis;

// Neither colour is grey and their red channels lie 210 apart, so a missed pixel or a swapped
// channel is far beyond the probes' tolerance.
constexpr Color kBackground = rgb(10, 20, 30);
constexpr Color kRed = rgb(220, 30, 40);

// The largest difference of the four channels, alpha included. The channels are promoted to int
// before the subtraction, so 10 - 220 gives -210 rather than wrapping.
int channel_diff(Color a, Color b) {
  return std::max(
      {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// The picture starts out filled with the background, so a pixel no command touches keeps that
// exact colour. The size in pixels is given apart from the list's size in units; the caller
// multiplies by the scale.
Image render(const DisplayList& list, float scale, int w, int h, Color background = kBackground) {
  Image img(w, h, background);
  render_raster(list, scale, TextSystem::shared(), img);
  return img;
}

// Call this after the checks it reports on. HasFailure covers the whole test so far, so in a loop
// the rounds after a failed one save too, and those with the same name overwrite its picture.
void save_on_failure(const std::string& name, const Image& img) {
  if (::testing::Test::HasFailure()) {
    const std::string path = rendertest::picture_dir() + "/raster-" + name + ".png";
    rendertest::write_png(path, img);
    ADD_FAILURE() << "picture saved as " << path;
  }
}

// A pixel that must have a colour (within `tolerance` per channel).
struct Probe {
  // In pixels of the finished picture, so already multiplied by the scale of the case, unlike the
  // units the paint function uses.
  int x, y;
  Color expected;
  // Two steps leave room for rounding in blends; cases about edges that land on whole pixels set
  // it to 0.
  int tolerance = 2;
};

// One picture: what is recorded into a list of 64 by 64 units, the scale it is drawn at and the
// pixels to look at.
struct ShapeCase {
  const char* name;
  float scale;
  // Runs inside the test body on an empty list, so the cases can be built before any drawing takes
  // place.
  std::function<void(DisplayList&)> paint;
  std::vector<Probe> probes;
};

// The expected result of paint with opacity a over an opaque colour; the alpha is fixed at 255, so
// it does not fit a transparent background. Adding 0.5 rounds to nearest: kRed at 128/255 over
// kBackground gives red 220 * 0.502 + 10 * 0.498 = 115.4, so 115, and the whole colour is (115,
// 25, 35).
Color mix(Color over, Color under, float a) {
  auto m = [a](uint8_t s, uint8_t d) { return static_cast<uint8_t>(s * a + d * (1 - a) + 0.5f); };
  return {m(over.r, under.r), m(over.g, under.g), m(over.b, under.b), 255};
}

class RasterShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// The size in pixels is cut to a whole number: scale 1.8 gives 115 for 115.2, scale 0.5 gives 32.
// Probes have to lie below that.
TEST_P(RasterShapeTest, PixelsMatch) {
  const ShapeCase& c = GetParam();
  DisplayList list({64, 64});
  c.paint(list);
  const Image img = render(list, c.scale, int(64 * c.scale), int(64 * c.scale));
  for (const Probe& p : c.probes) {
    const Color got = img.at(p.x, p.y);
    // EXPECT rather than ASSERT, so one run lists each wrong probe and still reaches the saving of
    // the picture.
    EXPECT_LE(channel_diff(got, p.expected), p.tolerance)
        << "at (" << p.x << "," << p.y << ") got " << int(got.r) << "," << int(got.g) << ","
        << int(got.b) << "," << int(got.a);
  }
  save_on_failure(c.name, img);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RasterShapeTest,
                         ::testing::Values(ShapeCase{"fill",
                                                     1,
                                                     [](DisplayList& l) {
                                                       // Rectangles are half open: 10 + 20 = 30 is the
                                                       // first column outside, so 29 is red and 30 is
                                                       // background.
                                                       l.fill_rect({10, 10, 20, 20}, kRed);
                                                     },
                                                     {{10, 10, kRed},
                                                      {29, 29, kRed},
                                                      {20, 15, kRed},
                                                      {9, 15, kBackground},
                                                      {30, 15, kBackground},
                                                      {15, 30, kBackground}}},
                                           ShapeCase{"fill_scaled",
                                                     2,
                                                     [](DisplayList& l) {
                                                       // The edges scale to 20 and 60, so the last red
                                                       // pixel is 59.
                                                       l.fill_rect({10, 10, 20, 20}, kRed);
                                                     },
                                                     {{20, 20, kRed},
                                                      {59, 59, kRed},
                                                      {19, 30, kBackground},
                                                      {60, 30, kBackground}}},
                                           ShapeCase{"fractional_edges_snap_to_whole_pixels",
                                                     1,
                                                     [](DisplayList& l) {
                                                       // Both edges of a side round on their own: 10.5 and
                                                       // 30.5 go up to 11 and 31, 10.4 and 30.4 go down to
                                                       // 10 and 30. With no partly covered pixels left, the
                                                       // probes can demand exact colours.
                                                       l.fill_rect({10.5f, 10.4f, 20, 20}, kRed);
                                                     },
                                                     {{10, 15, kBackground, 0},
                                                      {11, 15, kRed, 0},
                                                      {30, 15, kRed, 0},
                                                      {31, 15, kBackground, 0},
                                                      {15, 9, kBackground, 0},
                                                      {15, 10, kRed, 0},
                                                      {15, 29, kRed, 0},
                                                      {15, 30, kBackground, 0}}},
                                           ShapeCase{"fractional_scale_strokes_are_whole_pixels",
                                                     1.8f,
                                                     [](DisplayList& l) {
                                                       // 10.3 * 1.8 = 18.54 -> 19; 1 unit -> 2 px
                                                       l.stroke_rect({10.3f, 10, 20, 20}, kRed, 1);
                                                     },
                                                     {{18, 30, kBackground, 0},
                                                      {19, 30, kRed, 0},
                                                      {20, 30, kRed, 0},
                                                      {21, 30, kBackground, 0}}},
                                           ShapeCase{"thin_shapes_keep_a_pixel",
                                                     0.5f,
                                                     [](DisplayList& l) {
                                                       // Half a pixel wide each: never gone.
                                                       l.fill_rect({20, 10, 1, 20}, kRed);
                                                       // The left edge lies at 40 * 0.5 = 20. The
                                                       // half-pixel stroke is widened to one pixel, and
                                                       // column 21 already belongs to the empty inside.
                                                       l.stroke_rect({40, 10, 20, 20}, kRed, 1);
                                                     },
                                                     {{10, 10, kRed, 0},
                                                      {9, 10, kBackground, 0},
                                                      {11, 10, kBackground, 0},
                                                      {20, 10, kRed, 0},
                                                      {21, 10, kBackground, 0}}},
                                           ShapeCase{
                                               "translucent_fill",
                                               1,
                                               [](DisplayList& l) {
                                                 // Opacity 128 of 255 is just over a half, so the
                                                 // result must be near (115, 25, 35).
                                                 l.fill_rect({0, 0, 20, 20}, kRed.with_alpha(128));
                                               },
                                               {{5, 5, mix(kRed, kBackground, 128 / 255.f)}}},
                                           ShapeCase{"rounded_corners_stay_clear",
                                                     1,
                                                     [](DisplayList& l) {
                                                       // The top left corner's circle has its centre at
                                                       // (20, 20). The middle of pixel (12, 12) is 7.5 *
                                                       // 1.41 = 10.6 away, beyond the radius of 10, while
                                                       // that of (14, 14) is 7.8 away and inside.
                                                       l.fill_rect({10, 10, 40, 40}, kRed, 10);
                                                     },
                                                     {{10, 10, kBackground},
                                                      {49, 10, kBackground},
                                                      {10, 49, kBackground},
                                                      {49, 49, kBackground},
                                                      {12, 12, kBackground},
                                                      {30, 10, kRed},
                                                      {10, 30, kRed},
                                                      {30, 30, kRed},
                                                      {14, 14, kRed}}},
                                           ShapeCase{"radius_is_limited_to_half_the_side",
                                                     1,
                                                     [](DisplayList& l) {
                                                       // A height of 10 limits the radius to 5, which makes
                                                       // the ends half circles around (15, 15) and (45,
                                                       // 15). The middle of pixel (10, 10) is 6.4 from the
                                                       // first centre and stays clear; (12, 15) is well
                                                       // inside.
                                                       l.fill_rect({10, 10, 40, 10}, kRed, 50);
                                                     },
                                                     {{30, 10, kRed},
                                                      {30, 19, kRed},
                                                      {10, 10, kBackground},
                                                      {12, 15, kRed}}},
                                           ShapeCase{"stroke_lies_inside_the_rect",
                                                     1,
                                                     [](DisplayList& l) {
                                                       // The stroke takes up columns 10 and 11 on the left
                                                       // and 28 and 29 on the right. Centred on the edge
                                                       // instead, it would colour 9 and 30 and leave 11 and
                                                       // 28 clear.
                                                       l.stroke_rect({10, 10, 20, 20}, kRed, 2);
                                                     },
                                                     {{10, 20, kRed},
                                                      {11, 20, kRed},
                                                      {12, 20, kBackground},
                                                      {20, 20, kBackground},
                                                      {9, 20, kBackground},
                                                      {28, 20, kRed},
                                                      {29, 20, kRed},
                                                      {30, 20, kBackground},
                                                      {20, 10, kRed},
                                                      {20, 29, kRed},
                                                      {20, 30, kBackground}}},
                                           ShapeCase{"stroke_scaled",
                                                     2,
                                                     [](DisplayList& l) {
                                                       // Position and width both scale: the stroke starts
                                                       // at 20 and is 2 pixels wide, so 22 is inside and
                                                       // clear.
                                                       l.stroke_rect({10, 10, 20, 20}, kRed, 1);
                                                     },
                                                     {{20, 40, kRed},
                                                      {21, 40, kRed},
                                                      {22, 40, kBackground},
                                                      {19, 40, kBackground}}},
                                           ShapeCase{"rounded_stroke_keeps_corner_and_centre_clear",
                                                     1,
                                                     [](DisplayList& l) {
                                                       // The straight parts must be painted while both the
                                                       // square corner outside the arc and the middle stay
                                                       // background.
                                                       l.stroke_rect({10, 10, 40, 40}, kRed, 2, 10);
                                                     },
                                                     {{10, 10, kBackground},
                                                      {30, 30, kBackground},
                                                      {30, 10, kRed},
                                                      {10, 30, kRed}}},
                                           ShapeCase{"clip_cuts",
                                                     1,
                                                     [](DisplayList& l) {
                                                       // The clip ends at x = 15, so column 14 is the last
                                                       // one the fill reaches although it goes on to 35.
                                                       l.push_clip({0, 0, 15, 64});
                                                       l.fill_rect({5, 5, 30, 30}, kRed);
                                                       l.pop_clip();
                                                       l.fill_rect(
                                                           {40, 40, 10, 10},
                                                           kRed);  // after the pop: unclipped
                                                     },
                                                     {{14, 10, kRed},
                                                      {15, 10, kBackground},
                                                      {25, 10, kBackground},
                                                      {45, 45, kRed}}},
                                           ShapeCase{"clip_scales_with_the_picture",
                                                     2,
                                                     [](DisplayList& l) {
                                                       // The clip edge moves to 15 * 2 = 30 along with the
                                                       // shape; a clip left in units would cut at column 15
                                                       // instead.
                                                       l.push_clip({0, 0, 15, 64});
                                                       l.fill_rect({5, 5, 30, 30}, kRed);
                                                     },
                                                     {{29, 20, kRed}, {30, 20, kBackground}}},
                                           ShapeCase{"huge_rect_keeps_its_near_edges",
                                                     1,
                                                     [](DisplayList& l) {
                                                       // Near 1e9 a float moves in steps of 64, so the far
                                                       // edge cannot hold the 10.5 any more. The near edge
                                                       // must therefore come from the position itself, and
                                                       // rounds to 11 as for a small rectangle.
                                                       l.fill_rect({10.5f, 10, 1e9f, 1e9f}, kRed);
                                                       // Only the top and left sides of this frame fall in
                                                       // the picture: columns 40 and 41 are green, and from
                                                       // 42 on the red fill shows through its empty inside.
                                                       l.stroke_rect({40, 40, 1e9f, 1e9f},
                                                                     rgb(0, 200, 0), 2);
                                                     },
                                                     {{10, 20, kBackground},
                                                      {11, 20, kRed},
                                                      {9, 20, kBackground},
                                                      {40, 50, rgb(0, 200, 0)},
                                                      {41, 50, rgb(0, 200, 0)},
                                                      {42, 50, kRed},
                                                      {63, 63, kRed}}},
                                           ShapeCase{
                                               "later_commands_draw_over_earlier",
                                               1,
                                               [](DisplayList& l) {
                                                 // The green square lies wholly in the red one, so
                                                 // drawing in the wrong order would hide it.
                                                 l.fill_rect({0, 0, 30, 30}, kRed);
                                                 l.fill_rect({10, 10, 10, 10}, rgb(0, 200, 0));
                                               },
                                               {{5, 5, kRed}, {15, 15, rgb(0, 200, 0)}}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The background here has alpha 0, so a blend that assumes an opaque target fails. Colour left
// multiplied by its alpha would read red 110 instead of 220.
TEST(RasterTest, TranslucentPaintOnATransparentPictureKeepsItsColour) {
  DisplayList list({8, 8});
  list.fill_rect({0, 0, 8, 8}, kRed.with_alpha(128));
  // Covers only the left half, so one picture shows a single coat at x = 6 and two coats at x = 1.
  list.fill_rect({0, 0, 4, 8}, kRed.with_alpha(128));
  const Image img = render(list, 1, 8, 8, Color{0, 0, 0, 0});
  // Straight alpha: the colour is the paint's, only the alpha is partial.
  EXPECT_LE(channel_diff(img.at(6, 4), kRed.with_alpha(128)), 1);
  EXPECT_LE(channel_diff(img.at(1, 4), kRed.with_alpha(192)), 1);  // 1 - (1-0.5)^2
}

// Ink of a picture drawn over a black background: the bounding box of the touched
// pixels and the brightest pixel's colour.
struct Ink {
  // Count of pixels that are not black. When it is 0 the box below keeps its starting values and
  // means nothing.
  int count = 0;
  // The box is half open: x1 and y1 lie one past the last touched pixel, so x1 - x0 is the width.
  // The starting values are turned inside out so that the first pixel found replaces all four.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  Color strongest{0, 0, 0, 255};
};

// Works only on a picture drawn over exact black, since whatever is not black counts as ink. Alpha
// is not looked at.
Ink ink_of(const Image& img) {
  Ink ink;
  int best = 0;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const Color c = img.at(x, y);
      const int v = c.r + c.g + c.b;
      if (v == 0) continue;
      ++ink.count;
      ink.x0 = std::min(ink.x0, x);
      ink.y0 = std::min(ink.y0, y);
      ink.x1 = std::max(ink.x1, x + 1);
      ink.y1 = std::max(ink.y1, y + 1);
      // A strict comparison keeps the first of equally bright pixels. For plain text in one colour
      // the brightest pixel is the one with the most coverage, so it comes nearest to the unmixed
      // text colour.
      if (v > best) best = v, ink.strongest = c;
    }
  }
  return ink;
}

// The background ink_of() needs.
constexpr Color kBlack = rgb(0, 0, 0);

// All texts hold a g, whose tail gives the lower limit, and one goes through a star character
// between letters. The layout's own metrics are the yardstick, so drawing and measuring are
// checked against each other.
TEST(RasterTest, TextDrawsInsideItsLineBoxInItsColour) {
  const auto& ts = TextSystem::shared();
  struct Case {
    std::string text;
    float scale;
    Color color;
  };
  for (const Case& c :
       {Case{"Hg Wave", 1, rgb(255, 255, 255)}, Case{"Hg Wave", 1.8f, rgb(0, 200, 255)},
        Case{"g\xE2\x98\x85"
             "b",
             1.3f, rgb(255, 0, 0)}}) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.scale));
    const Point origin{10, 8};
    DisplayList list({100, 40});
    list.text(origin, c.text, 14, c.color);
    const Image img = render(list, c.scale, int(100 * c.scale), int(40 * c.scale), kBlack);
    const Ink ink = ink_of(img);
    // Metrics and width are taken at 14 units without the scale; the limits below are multiplied
    // by it. So the text has to keep its unscaled layout at 1.3 and 1.8 too.
    const auto m = ts.line_metrics(14);
    const float w = ts.width(c.text, 14);
    // Glyphs may overhang their advance by a pixel; the box is in units.
    const float slack = 1.5f;
    // Ink grows with the square of the scale: more than 20 pixels at scale 1, more than 64 at 1.8.
    EXPECT_GT(ink.count, int(20 * c.scale * c.scale));
    EXPECT_GE(ink.x0, (origin.x - slack) * c.scale);
    EXPECT_LE(ink.x1, (origin.x + w + slack) * c.scale);
    EXPECT_GE(ink.y0, origin.y * c.scale);
    EXPECT_LE(ink.y1, (origin.y + m.line_height) * c.scale + 1);
    // The ink reaches from near the cap height down to the descender.
    EXPECT_LE(ink.y0, (origin.y + m.ascent - 0.6f * 14) * c.scale);
    // The baseline lies at origin.y + ascent. The ink must start at least 0.6 * 14 = 8.4 units
    // above it and end at least 1.4 units below it, so text that is shifted or cut off fails.
    EXPECT_GE(ink.y1, (origin.y + m.ascent + 0.1f * 14) * c.scale);
    // Needs at least one pixel that is covered all but wholly; washed-out or wrongly coloured text
    // has none.
    EXPECT_LE(channel_diff(ink.strongest, c.color), 2);
    save_on_failure("text", img);
  }
}

// A character the embedded fonts lack (日) is drawn from an installed font, not as
// the missing-glyph box that a character no font has (an unassigned one) gets.
TEST(RasterTest, CjkDrawsItsGlyphNotTheBox) {
  for (float scale : {1.f, 2.f}) {
    SCOPED_TRACE(scale);
    // Both characters are drawn at the same place and size, so the two pictures can be compared
    // pixel by pixel.
    auto draw = [&](const char* s) {
      DisplayList list({40, 30});
      list.text({8, 4}, s, 16, rgb(255, 255, 255));
      return render(list, scale, int(40 * scale), int(30 * scale), kBlack);
    };
    const Image cjk = draw("\xE6\x97\xA5");  // 日
    const Image box = draw("\xCD\xB8");      // U+0378
    const Ink cjk_ink = ink_of(cjk), box_ink = ink_of(box);
    // Without this check an empty picture for the unassigned character would pass the comparison
    // below by itself.
    EXPECT_GT(box_ink.count, int(20 * scale * scale)) << "the box is drawn";
    EXPECT_GT(cjk_ink.count, int(20 * scale * scale));
    int differ = 0;
    for (int y = 0; y < cjk.height; ++y)
      for (int x = 0; x < cjk.width; ++x) differ += channel_diff(cjk.at(x, y), box.at(x, y)) > 96;
    // Counts only clear differences, above 96 in some channel, and asks for a quarter of the
    // larger ink count. Two drawings of the same box would give 0.
    EXPECT_GT(differ, std::max(cjk_ink.count, box_ink.count) / 4);
    save_on_failure("cjk", cjk);
  }
}

// The colour emoji font scripts/install-deps installs: the colour cases need it, and
// skip without it.
constexpr const char* kColourEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// Looks only for the file at its usual path. A colour font installed elsewhere does not count, and
// the tests skip.
bool colour_font_installed() {
  return std::filesystem::exists(kColourEmojiFont);
}
constexpr const char* kNoColourFont =
    "no colour emoji font at /usr/share/fonts/truetype/noto (fonts-noto-color-emoji)";
constexpr Color kGrey = rgb(40, 40, 40);

// The distance between the strongest and weakest channel: 0 for any grey, 255 for pure red, 205
// for (255, 200, 50).
int chroma(Color c) {
  return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

// Unlike save_on_failure() this only prints the path and adds no failure, so a passing run with
// the variable set still passes.
void save_picture(const std::string& name, const Image& img) {
  if (::testing::Test::HasFailure() || std::getenv("VISTREL_SAVE_PICTURES")) {
    const std::string path = rendertest::picture_dir() + "/raster-" + name + ".png";
    rendertest::write_png(path, img);
    std::printf("picture: %s\n", path.c_str());
  }
}

// Colour emoji (a single character, a joined sequence, a flag, a keycap) draw in
// their own colours whatever the text's colour, in a box that spans their advance:
// at 14 and 40 units, scales 1 and 1.8, over a grey that has no colour of its own.
TEST(RasterEmojiTest, ColourGlyphsDrawInTheirOwnColoursAcrossTheirAdvance) {
  if (!colour_font_installed()) GTEST_SKIP() << kNoColourFont;
  const auto& ts = TextSystem::shared();
  struct Case {
    const char* name;
    std::string text;
    int chroma;   // the mean chroma of the ink is above this (a plain glyph's is 0)
    bool yellow;  // red and green far above blue
  };
  // The joined, flag and keycap texts consist of three, two and three code points, and each must
  // still become one glyph. The chroma limits differ because a flag is nearly all strong colour
  // and a keycap mostly dull.
  const Case cases[] = {
      {"face", "\U0001F600", 120, true},
      {"joined", "\U0001F469\u200D\U0001F4BB", 100, false},  // 👩‍💻
      {"flag", "\U0001F1E9\U0001F1EA", 150, false},          // 🇩🇪
      {"keycap", "1\uFE0F\u20E3", 30, false},                // a blue-grey key
  };
  for (const Case& c : cases)
    for (float scale : {1.f, 1.8f})
      for (float size : {14.f, 40.f}) {
        const std::string tag =
            std::string(c.name) + "-" + std::to_string(int(size)) + "-" + std::to_string(scale);
        SCOPED_TRACE(tag);
        const Point origin{6, 4};
        // Leaves room around a glyph wider than its size: 92 by 72 units at size 40, which is 166
        // by 130 pixels at scale 1.8 after rounding up.
        const Size bounds{2 * size + 12, 1.6f * size + 8};
        const int w = int(std::ceil(bounds.w * scale)), h = int(std::ceil(bounds.h * scale));
        auto draw = [&](Color color) {
          DisplayList list(bounds);
          list.text(origin, c.text, size, color);
          return render(list, scale, w, h, kGrey);
        };
        const Image white = draw(rgb(255, 255, 255));
        // Compares the raw bytes, so a slight tint from the text colour is enough to fail. Both
        // colours are fully opaque, since the opacity does count.
        EXPECT_EQ(draw(rgb(0, 0, 255)).pixels, white.pixels) << "the text colour changes nothing";

        // One glyph, its bitmap spanning the advance within a pixel.
        TextCmd cmd{origin, c.text, size, rgb(255, 255, 255)};
        std::vector<PlacedBitmap> placed;
        // Asks the placement step directly for the bitmap the back end draws, in pixels. One entry
        // shows that the sequence was shaped into a single glyph.
        place_text(cmd, scale, ts, placed);
        ASSERT_EQ(placed.size(), 1u);
        // The advance is measured in units at the text's size and then scaled, which ties the
        // bitmap's width to what the layout reserves for it.
        const float left = origin.x * scale, advance = ts.width(c.text, size) * scale;
        EXPECT_NEAR(placed[0].x, left, 1.0);
        EXPECT_NEAR(placed[0].x + placed[0].bitmap->width, left + advance, 1.0);

        // The ink lies in that box and fills most of it, in colour.
        int x0 = w, x1 = -1, strong = 0;
        long long chroma_sum = 0, red = 0, green = 0, blue = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const Color p = white.at(x, y);
            if (p == kGrey) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
            // Faint rim pixels count for the extent above but not for the mean colour, which the
            // grey mixed into them would pull down.
            if (channel_diff(p, kGrey) < 60) continue;
            ++strong, chroma_sum += chroma(p), red += p.r, green += p.g, blue += p.b;
          }
        EXPECT_GE(x0, left - 1);
        EXPECT_LE(x1, left + advance + 1);
        EXPECT_GT(x1 - x0, 0.7f * advance);
        // An ASSERT because strong is the divisor below: more than a limit of 0 or above means at
        // least 1. The limit is a fifth of a square with the advance as its side.
        ASSERT_GT(strong, int(0.2f * advance * advance));
        EXPECT_GT(chroma_sum / strong, c.chroma) << "mean chroma of the ink";
        if (c.yellow) {
          // Compares the means of the channels over the same strong pixels; red and green both far
          // above blue is yellow.
          EXPECT_GT(red / strong, blue / strong + 100);
          EXPECT_GT(green / strong, blue / strong + 60);
        }
        save_picture("emoji-" + tag, white);
      }
}

// A colour glyph takes the text's opacity (disabled or fading text): drawn at 40%
// it is the opaque drawing mixed 40% over what lies below.
TEST(RasterEmojiTest, ColourGlyphsTakeTheTextsOpacity) {
  if (!colour_font_installed()) GTEST_SKIP() << kNoColourFont;
  auto draw = [](Color color) {
    DisplayList list({40, 30});
    // At scale 1.8 the list of 40 by 30 units fills exactly the 72 by 54 pixels of the picture.
    list.text({4, 2}, "\U0001F600", 20, color);
    return render(list, 1.8f, 72, 54, kGrey);
  };
  // 102 of 255 is 40%. The faded text is blue as well, so a colour taken from the text instead of
  // the glyph would show up here.
  const Image opaque = draw(rgb(255, 255, 255)), faded = draw(rgba(0, 0, 255, 102));
  int changed = 0;
  for (int y = 0; y < opaque.height; ++y)
    for (int x = 0; x < opaque.width; ++x) {
      const Color full = opaque.at(x, y), got = faded.at(x, y);
      // Counts the pixels the opaque glyph touches, so that two blank pictures cannot pass.
      changed += !(full == kGrey);
      // Holds on soft edges too, because coverage and opacity multiply: 40% of a half-covered
      // pixel is the half-covered result mixed 40% over the grey. A channel of 255 over 40 becomes
      // 102 + 24 = 126.
      ASSERT_LE(channel_diff(got, mix(full, kGrey, 0.4f)), 2) << x << "," << y;
    }
  EXPECT_GT(changed, 500);
}

// Without a colour font among the installed fonts, an emoji is the embedded fallback
// font's plain glyph in the text's colour, as before there were colour glyphs.
TEST(RasterEmojiTest, WithoutAColourFontEmojiDrawInTheTextColour) {
  // In this style the child process starts the test program anew and runs only this test. It
  // therefore loads its fonts after FONTCONFIG_FILE is set, whereas a plain fork would inherit a
  // shared TextSystem that earlier tests had already filled.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = ::testing::TempDir() + "/raster-no-colour-fonts";
  std::filesystem::create_directories(dir);
  const std::string config = dir + "/fonts.conf";
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the child reads it. It names a single font directory and keeps the cache in the test's own
  // folder.
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                        << "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                        << "<cachedir>" << dir << "/cache</cachedir>\n</fontconfig>\n";
  // The child reports through its exit code: 0 for enough ink in the right colour, 1 for 300 inked
  // pixels or fewer, 2 for a pixel of another colour.
  EXPECT_EXIT(
      {
        setenv("FONTCONFIG_FILE", config.c_str(), 1);
        DisplayList list({40, 30});
        list.text({4, 2}, "\U0001F600", 20, kRed);
        const Image img = render(list, 1.8f, 72, 54, kBlack);
        int ink = 0;
        for (int y = 0; y < img.height; ++y)
          for (int x = 0; x < img.width; ++x) {
            // Over black, text at coverage a gives a * kRed, so the channels keep kRed's
            // proportions. Multiplying crosswise tests that without dividing: (110, 15, 20) gives
            // 15 * 220 - 110 * 30 = 0, white gives 48450, and the limit of 510 allows for
            // rounding.
            const Color p = img.at(x, y);
            if (p == kBlack) continue;
            ++ink;
            // Red shades only: the text colour at some coverage.
            if (std::abs(p.g * kRed.r - p.r * kRed.g) > 2 * 255 ||
                std::abs(p.b * kRed.r - p.r * kRed.b) > 2 * 255)
              std::exit(2);
          }
        std::exit(ink > 300 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RasterTest, IconsFillTheirSquareAndUnknownOnesDrawNothing) {
  for (float scale : {1.f, 1.8f}) {
    SCOPED_TRACE(scale);
    DisplayList list({40, 40});
    const Rect box{10, 10, 20, 20};
    // The lookup result is dereferenced unchecked, so the name has to be one the icon table knows.
    list.icon(box, *icon_codepoint("settings"), rgb(255, 255, 255));
    const Image img = render(list, scale, int(40 * scale), int(40 * scale), kBlack);
    const Ink ink = ink_of(img);
    // One pixel of leeway on each side, for soft edges and for the rounding of the glyph's
    // position.
    EXPECT_GE(ink.x0, box.x * scale - 1);
    EXPECT_GE(ink.y0, box.y * scale - 1);
    EXPECT_LE(ink.x1, box.right() * scale + 1);
    EXPECT_LE(ink.y1, box.bottom() * scale + 1);
    // A gear fills most of its square.
    EXPECT_GE(ink.x1 - ink.x0, 0.75f * box.w * scale);
    EXPECT_GE(ink.y1 - ink.y0, 0.75f * box.h * scale);
    // Besides spanning the square the gear must fill it: more than 160 pixels at scale 1 and about
    // 518 at 1.8.
    EXPECT_GT(ink.count, 0.4f * box.w * box.h * scale * scale);
    EXPECT_EQ(channel_diff(ink.strongest, rgb(255, 255, 255)), 0);
    save_on_failure("icon", img);
  }
  DisplayList none({40, 40});
  none.icon({10, 10, 20, 20}, U'a', rgb(255, 255, 255));  // not an icon of the font
  // A character that is no icon must leave the picture wholly black, with no box for a missing
  // glyph either.
  EXPECT_EQ(ink_of(render(none, 1, 40, 40, kBlack)).count, 0);
}

TEST(RasterTest, ImagesAreScaledIntoTheirRect) {
  // 2 x 2 quadrants, magnified 10 times.
  auto quad = std::make_shared<Image>(2, 2);
  // Row by row: red and green on top, blue and white below. Four different colours reveal a
  // picture that is mirrored or turned.
  const Color q[4] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 255)};
  for (size_t i = 0; i < 4; ++i) {
    uint8_t* p = &quad->pixels[i * 4];
    p[0] = q[i].r, p[1] = q[i].g, p[2] = q[i].b, p[3] = q[i].a;
  }
  DisplayList list({40, 40});
  list.image({10, 10, 20, 20}, quad);
  const Image img = render(list, 1, 40, 40);
  // Each source pixel becomes 10 wide, with centres at 15 and 25. The probes at 12 and 27 lie
  // outside those centres, where there is nothing further to blend with, so the pure colours are
  // expected.
  EXPECT_LE(channel_diff(img.at(12, 12), q[0]), 1);
  EXPECT_LE(channel_diff(img.at(27, 12), q[1]), 1);
  EXPECT_LE(channel_diff(img.at(12, 27), q[2]), 1);
  EXPECT_LE(channel_diff(img.at(27, 27), q[3]), 1);
  // Bilinear in between: halfway from red to green on the top row.
  const Color mid = img.at(19, 12), mid2 = img.at(20, 12);
  // The middles of pixels 19 and 20 lie 0.45 and 0.55 of the way from the red centre to the green
  // one: red is about 140 and 115, together 255. Summing the pair cancels the offset from the
  // exact halfway point.
  EXPECT_NEAR(mid.r + mid2.r, 255, 30);
  EXPECT_NEAR(mid.g + mid2.g, 255, 30);
  // The columns just outside the rectangle must be untouched: blending may not spill past its
  // edge.
  EXPECT_LE(channel_diff(img.at(9, 20), kBackground), 0);
  EXPECT_LE(channel_diff(img.at(30, 20), kBackground), 0);
  save_on_failure("image", img);

  // A fine checkerboard shrunk 8 times averages to grey instead of aliasing.
  auto checks = std::make_shared<Image>(64, 64);
  // Each target pixel stands for an 8 by 8 block of 32 white and 32 black pixels, mean 127.5.
  // Sampling only a few source pixels could land on one colour and give 0 or 255.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint8_t v = ((x + y) % 2) ? 255 : 0;
      std::fill_n(&checks->pixels[(size_t(y) * 64 + x) * 4], 3, v);
      checks->pixels[(size_t(y) * 64 + x) * 4 + 3] = 255;
    }
  DisplayList small({8, 8});
  small.image({0, 0, 8, 8}, checks);
  const Image shrunk = render(small, 1, 8, 8);
  // The outermost ring is left out; only pixels with neighbours on all sides are held to the
  // average.
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 7; ++x) EXPECT_NEAR(shrunk.at(x, y).g, 128, 12) << x << "," << y;
}

// Rows and spans of a box are filled without a distance per pixel where the cover is
// whole, nothing or the same along the row; each pixel drawn alone (an area of one
// pixel leaves no span to take a shortcut over) must come out the same, to the bit.
struct SpanCase {
  const char* name;
  float scale;
  std::function<void(DisplayList&)> paint;
};

class RasterSpanTest : public ::testing::TestWithParam<SpanCase> {};

// Comparing two drawings by the same code needs no expected colours, but it says nothing about
// whether the shape itself is right; the shape cases do that.
TEST_P(RasterSpanTest, WholeShapesEqualEachPixelDrawnAlone) {
  const SpanCase& c = GetParam();
  DisplayList list({64, 48});
  c.paint(list);
  const int w = int(std::ceil(64 * c.scale)), h = int(std::ceil(48 * c.scale));
  const Image whole = render(list, c.scale, w, h);
  // Starts from the same background as the whole drawing, which matters for translucent paint and
  // soft edges.
  Image alone(w, h, kBackground);
  const PixelTarget t{alone.pixels.data(), w, h, size_t(w) * 4};
  // Draws the complete list once per pixel, limited to that pixel: 3072 times at scale 1 and 27648
  // times at scale 3, hence the small list.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      render_raster(list, c.scale, TextSystem::shared(), t, {x, y, x + 1, y + 1});
  // Goes up for each differing pixel, but only the first five are printed, so a badly broken shape
  // does not flood the log.
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!(whole.at(x, y) == alone.at(x, y)) && differ++ < 5)
        ADD_FAILURE() << "at (" << x << "," << y << ")";
  EXPECT_EQ(differ, 0);
  save_on_failure(std::string("spans-") + c.name, whole);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, RasterSpanTest,
    ::testing::Values(
        SpanCase{"rounded_fills", 1,
                 [](DisplayList& l) {
                   l.fill_rect({4, 4, 40, 20}, kRed, 6);
                   // Half of the width of 14 limits the radius to 7, so the top and bottom rows
                   // have no straight part.
                   l.fill_rect({46, 4, 14, 30}, kRed, 20);   // radius beyond half the side
                   l.fill_rect({4, 28, 30, 3}, kRed, 1.5f);  // thinner than its corners
                 }},
        SpanCase{"translucent_rounded_over_each_other", 1.8f,
                 [](DisplayList& l) {
                   // With translucent paint a pixel covered twice by one shape comes out darker or
                   // lighter, so overlapping spans are noticed. The fractional position and scale
                   // add rounding of the edges.
                   l.fill_rect({2.3f, 3.1f, 50.4f, 30.2f}, Color{220, 30, 40, 120}, 7.5f);
                   l.fill_rect({10, 10, 40, 30}, Color{30, 200, 90, 200}, 4);
                 }},
        SpanCase{"rounded_strokes", 2,
                 [](DisplayList& l) {
                   l.stroke_rect({4, 4, 40, 20}, kRed, 1, 6);
                   l.stroke_rect({46, 4, 14, 30}, Color{30, 200, 90, 160}, 3, 5);
                   // Two sides of 8 need 16 units but there are only 12, so no hole is left in the
                   // middle.
                   l.stroke_rect({6, 30, 12, 12}, kRed, 8, 3);  // wider than its inside
                 }},
        SpanCase{"clipped_at_a_scale_of_three", 3,
                 [](DisplayList& l) {
                   // At scale 3 this reaches from -30 to 90 across and starts at -15, so its spans
                   // have to be cut at the left and top. The stroke below runs past the right and
                   // bottom of the 192 by 144 picture.
                   l.fill_rect({-10, -5, 40, 30}, kRed, 9);
                   l.stroke_rect({30, 20, 50, 40}, Color{30, 200, 90, 255}, 2, 10);
                 }}),
    [](const ::testing::TestParamInfo<SpanCase>& i) { return std::string(i.param.name); });

// What a command paints over wholly (the presenter leaves out the clear there) comes
// out the same over any background; the plain opaque rectangle claims all its pixels.
TEST(RasterTest, OpaquePixelsAreThoseACommandPaintsOverWhatever) {
  struct Case {
    const char* name;
    float scale;
    Rect rect;
    Color color;
    float radius;
    Rect clip;
    int expected_pixels;  // -1: not checked, only that what is claimed is painted over
  };
  // The clipped case leaves 20 by 12 units of the rectangle, 40 by 24 pixels at scale 2. An alpha
  // of 254 already claims nothing, and neither does a rounded rectangle, although its middle is
  // opaque.
  const Case cases[] = {
      {"plain", 1, {4, 6, 20, 10}, kRed, 0, {0, 0, 64, 48}, 200},
      {"fractional_at_1.8", 1.8f, {3.3f, 5.7f, 20.2f, 10.1f}, kRed, 0, {0, 0, 64, 48}, -1},
      {"clipped", 2, {4, 6, 40, 30}, kRed, 0, {10, 10, 20, 12}, 40 * 24},
      {"whole_window_beyond_its_edges", 1, {-5, -5, 100, 100}, kRed, 0, {0, 0, 64, 48}, 64 * 48},
      {"translucent", 1, {4, 6, 20, 10}, Color{220, 30, 40, 254}, 0, {0, 0, 64, 48}, 0},
      {"rounded", 1, {4, 6, 20, 10}, kRed, 2, {0, 0, 64, 48}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayList list({64, 48});
    list.push_clip(c.clip);
    list.fill_rect(c.rect, c.color, c.radius);
    list.pop_clip();
    const int w = int(std::ceil(64 * c.scale)), h = int(std::ceil(48 * c.scale));
    // The front command has to be the fill itself, with the clip it was recorded under taken into
    // account; the clip is pushed first but must not stand in the list as a command of its own.
    const PixelRect r = opaque_pixels(list.commands().front(), c.scale, w, h);
    if (c.expected_pixels >= 0) {
      EXPECT_EQ(r.empty() ? 0 : (r.x1 - r.x0) * (r.y1 - r.y0), c.expected_pixels);
    }
    // Black and white are as far apart as backgrounds get: even one part in 255 showing through
    // makes a difference of 1.
    const Image a = render(list, c.scale, w, h, rgb(0, 0, 0));
    const Image b = render(list, c.scale, w, h, rgb(255, 255, 255));
    int differ = 0;
    // Looks only inside the claimed area. Claiming less than is painted passes here, claiming more
    // does not.
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) differ += !(a.at(x, y) == b.at(x, y));
    EXPECT_EQ(differ, 0) << "claimed pixels that show what was under them";
  }
}

// Filling a rectangle writes exactly its pixels, in the target's byte order, whatever
// the run's length against the four pixels a store fills, and nothing past the rows'
// ends where the stride has room.
TEST(RasterTest, FilledPixelsAreTheRectanglesWithinTheTarget) {
  struct Case {
    const char* name;
    PixelRect rect;
    ChannelOrder order;
  };
  // The runs are 1, 3, 4, 5 and 13 pixels long, so some are shorter than a group of four, one fits
  // it and others leave a rest. The last three reach over the edges, lie wholly past the width, or
  // have no width.
  const Case cases[] = {
      {"one_pixel", {3, 2, 4, 3}, ChannelOrder::Rgba},
      {"three", {1, 1, 4, 2}, ChannelOrder::Bgra},
      {"four", {0, 0, 4, 5}, ChannelOrder::Rgba},
      {"five_at_an_odd_start", {5, 1, 10, 4}, ChannelOrder::Bgra},
      {"whole_rows", {0, 0, 13, 6}, ChannelOrder::Rgba},
      {"beyond_the_edges", {-4, -2, 40, 3}, ChannelOrder::Bgra},
      {"outside", {20, 0, 30, 6}, ChannelOrder::Rgba},
      {"empty", {4, 4, 4, 5}, ChannelOrder::Rgba},
  };
  // A row uses 13 * 4 = 52 of its 64 bytes; the other 12 are there to catch a write past the
  // width.
  constexpr int kW = 13, kH = 6, kStride = 16 * 4;  // rows with room after them
  const Color c = rgb(200, 100, 50);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The filler 7 is no byte of the colour (200, 100, 50, 255), so a byte that was written cannot
    // be taken for an untouched one.
    std::vector<uint8_t> data(size_t(kStride) * kH, 7);
    fill_pixels({data.data(), kW, kH, kStride, k.order}, k.rect, c);
    const bool bgra = k.order == ChannelOrder::Bgra;
    // Only red and blue change places between the two orders; green stays second and alpha last.
    const uint8_t px[4] = {bgra ? c.b : c.r, c.g, bgra ? c.r : c.b, 255};
    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
      // Runs over the 16 pixels of the stride rather than the 13 of the width, so the spare bytes
      // are checked as well.
      for (int x = 0; x < kStride / 4; ++x) {
        const bool in =
            x < kW && x >= k.rect.x0 && x < k.rect.x1 && y >= k.rect.y0 && y < k.rect.y1;
        for (int i = 0; i < 4; ++i)
          wrong += data[size_t(y) * kStride + size_t(x) * 4 + i] != (in ? px[i] : 7);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The commands share one list, so an odd one must not disturb the others either. Order matters:
// the huge red fill comes first and is the ground on which stray green would show.
TEST(RasterTest, OddInputsDrawNothingAndDoNotCrash) {
  DisplayList list({64, 64});
  list.fill_rect({-1e9f, -1e9f, 2e9f, 2e9f}, kRed);      // huge, clipped to the picture
  list.fill_rect({10, 10, 0, 10}, rgb(0, 255, 0));       // empty
  // Drawn last of the shapes that are visible; its 3 by 3 units are filled whole, so the middle
  // pixel (21, 21) is green.
  list.stroke_rect({20, 20, 3, 3}, rgb(0, 255, 0), 10);  // wider than the rect: filled
  list.text({1e8f, 1e8f}, "far away", 14, rgb(0, 255, 0));
  list.text({5, 5}, "tiny", 0.01f, rgb(0, 255, 0));
  Image img = render(list, 1, 64, 64);
  EXPECT_EQ(img.at(0, 0), kRed);
  EXPECT_EQ(img.at(63, 63), kRed);
  // On the left edge of the rectangle without width: widening thin shapes to one pixel must not
  // bring an empty one back.
  EXPECT_EQ(img.at(10, 15), kRed);
  EXPECT_EQ(img.at(21, 21), rgb(0, 255, 0));
  Image empty;
  render_raster(list, 1, TextSystem::shared(), empty);  // no pixels: nothing to do
  // At scale 0 the commands draw nothing and the background stays, though the same list fills the
  // picture at scale 1.
  Image zero_scale = render(list, 0, 8, 8);
  EXPECT_EQ(zero_scale.at(0, 0), kBackground);
}

// Each case gives the input, the limit for the longer side, and the size and pixels expected.
TEST(ReduceToFitTest, ShrinksByAWholeFactorAveragingByAlpha) {
  // Fills the picture row by row, four bytes a colour, so the list has to hold exactly w * h
  // colours.
  auto image = [](int w, int h, std::initializer_list<Color> px) {
    Image img(w, h);
    size_t i = 0;
    for (const Color& c : px) {
      img.pixels[i++] = c.r, img.pixels[i++] = c.g, img.pixels[i++] = c.b, img.pixels[i++] = c.a;
    }
    return img;
  };
  // The transparent pixel is green on purpose: an average that ignores alpha would let that green
  // through.
  const Color red = rgb(255, 0, 0), blue = rgb(0, 0, 255), clear{0, 255, 0, 0};
  struct Case {
    const char* name;
    Image in;
    // The limit for both sides; 0 means there is none.
    int max_side;
    int w, h;
    // Row by row, w * h entries. For five pixels and a limit of 2 the factor is 3: red, red, blue
    // give (170, 0, 85), and the remaining two blues are averaged over two, not three, so they
    // stay full blue. Halves round up: red and blue give 128 for 127.5.
    std::vector<Color> out;
  } cases[] = {
      {"fits: unchanged", image(2, 1, {red, blue}), 2, 2, 1, {red, blue}},
      {"no limit: unchanged", image(2, 1, {red, blue}), 0, 2, 1, {red, blue}},
      {"halved", image(4, 1, {red, red, blue, blue}), 2, 2, 1, {red, blue}},
      {"colours average", image(2, 1, {red, blue}), 1, 1, 1, {Color{128, 0, 128, 255}}},
      {"a transparent pixel lends no colour",
       image(2, 1, {red, clear}),
       1,
       1,
       1,
       {Color{255, 0, 0, 128}}},
      {"all transparent", image(2, 1, {clear, clear}), 1, 1, 1, {Color{0, 0, 0, 0}}},
      {"a part block at the end",
       image(5, 1, {red, red, blue, blue, blue}),
       2,
       2,
       1,
       {Color{170, 0, 85, 255}, blue}},
      {"the longer side decides, both shrink",
       image(4, 2, {red, red, blue, blue, red, red, blue, blue}),
       2,
       2,
       1,
       {red, blue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image got = reduce_to_fit(c.in, c.max_side);
    // ASSERT on both sizes, because the loop below reads at positions worked out from the expected
    // width and could otherwise go outside the picture.
    ASSERT_EQ(got.width, c.w);
    ASSERT_EQ(got.height, c.h);
    for (int i = 0; i < int(c.out.size()); ++i)
      EXPECT_EQ(got.at(i % c.w, i / c.w), c.out[i]) << "pixel " << i;
  }
}

}  // namespace
