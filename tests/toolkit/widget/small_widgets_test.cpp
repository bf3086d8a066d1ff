/*
 * Checks four small widgets through their rectangles, sizes and draw commands, without looking at
 * pixels. The swatch and dialog tests run in a headless window, because they need focus and
 * pointer events, while the picture and label tests call min_size(), arrange() and paint()
 * directly with a LayoutContext. commands_of() picks out one type of command and keeps the
 * painting order, so a position in its result tells what lies over what.
 */
#include <gtest/gtest.h>

#include "support/headless_window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/layout/card.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/color_rect.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/image_view.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/widget/modal_layer.hpp"

namespace trellis::testing {
namespace {

// Returns copies, not pointers into the list, so it can be called on a temporary such as
// win.frame() and the result still holds afterwards.
template <typename Cmd>
std::vector<Cmd> commands_of(const DisplayList& list) {
  std::vector<Cmd> out;
  for (const auto& c : list.commands()) {
    if (const auto* x = std::get_if<Cmd>(&c.op)) out.push_back(*x);
  }
  return out;
}

TEST(ColorRectTest, TappedWithThePointerNeverFocused) {
  Headless win;
  auto row = std::make_unique<HBox>();
  auto& button = row->add(std::make_unique<Button>("B"));
  auto& swatch = row->add(std::make_unique<ColorRect>(rgb(200, 0, 0)));
  int taps = 0;
  swatch.set_on_tap([&] { ++taps; });
  win.set(std::move(row));
  win.frame();
  EXPECT_EQ(swatch.rect().w, 20);

  // The second Tab is the real check: the walk has to pass the swatch and come round to the button
  // again. After one Tab the button would have the focus either way.
  win.tab();
  win.tab();
  EXPECT_EQ(win.core.focused(), &button) << "the focus walk passes over the swatch";
  win.click(centre(swatch.rect()));
  EXPECT_EQ(taps, 1);
  EXPECT_NE(win.core.focused(), &swatch);
  // The click left the focus off the swatch, so a Space must not count as another tap.
  win.key(Key::Space);
  EXPECT_EQ(taps, 1) << "no key reaches the swatch";
  // Dragged off before the release: no tap.
  win.press(centre(swatch.rect()));
  // The press began on the swatch, but the pointer is away from it when released, so the count
  // stays at 1.
  win.move({300, 200});
  win.release({300, 200});
  EXPECT_EQ(taps, 1);
}

TEST(ColorRectTest, OutlineFollowsThePrimaryColourInEffect) {
  Headless win;
  auto& swatch = win.set(std::make_unique<ColorRect>(rgb(0, 200, 0)));
  // Draws a new frame on each call, so every check sees the outline and theme as they are at that
  // moment.
  auto strokes = [&] { return commands_of<StrokeRectCmd>(win.frame()); };
  EXPECT_TRUE(strokes().empty());
  // No colour of its own: the outline looks up the primary colour when painted. That is why
  // set_theme() below recolours it without the swatch being touched.
  swatch.set_outline({5, std::nullopt});
  ASSERT_EQ(strokes().size(), 1u);
  EXPECT_EQ(strokes()[0].width, 5);
  EXPECT_EQ(strokes()[0].color, win.core.theme().primary);
  win.core.set_theme(resolve_theme(builtin_theme(), Variant::Light, rgb(0x80, 0, 0x80)));
  EXPECT_EQ(strokes()[0].color, rgb(0x80, 0, 0x80));
  swatch.set_outline({2, rgb(1, 2, 3)});
  EXPECT_EQ(strokes()[0].color, rgb(1, 2, 3));
  const auto fills = commands_of<FillRectCmd>(win.frame());
  ASSERT_GE(fills.size(), 2u);
  // The swatch's fill is the second one in the frame, hence the index 1 and the size check before
  // it.
  EXPECT_EQ(fills[1].color, rgb(0, 200, 0));
  EXPECT_EQ(fills[1].rect, swatch.rect());
  // With a gap the fill stands inside the outline, apart from it.
  swatch.set_outline({5, std::nullopt, 2});
  const auto gapped = commands_of<FillRectCmd>(win.frame());
  ASSERT_GE(gapped.size(), 2u);
  // The inset of 7 is the outline's width of 5 plus the gap of 2. The outline itself stays on the
  // full rectangle.
  EXPECT_EQ(gapped[1].rect, swatch.rect().inset(7));
  EXPECT_EQ(commands_of<StrokeRectCmd>(win.frame())[0].rect, swatch.rect());
}

TEST(ImageViewTest, FitKeepsProportions) {
  // `w` and `h` are the picture's size, `fit` the largest rectangle of the same proportions
  // centred in `box`. For 200 x 100 in 100 x 100 the scale is min(0.5, 1) = 0.5, giving 100 x 50,
  // and the spare height of 50 is halved to y = 25. For 380 x 380 in a box 1 high the result is 1
  // x 1 at x = 10 + 379 / 2 = 199.5. A picture without width gives an empty rectangle at the box's
  // centre.
  struct Case {
    Rect box;
    int w, h;
    Rect fit;
  } cases[] = {
      {{0, 0, 100, 100}, 200, 100, {0, 25, 100, 50}},
      {{0, 0, 100, 100}, 50, 100, {25, 0, 50, 100}},
      {{0, 0, 200, 100}, 20, 10, {0, 0, 200, 100}},  // scaled up too
      {{10, 10, 380, 1}, 380, 380, {199.5f, 10, 1, 1}},
      {{0, 0, 100, 100}, 0, 10, {50, 50, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_rect(c.box, c.w, c.h), c.fit) << c.w << "x" << c.h;
}

TEST(ImageViewTest, MinimumSizeAndPaint) {
  const Theme theme = resolve_theme(builtin_theme(), Variant::Dark, rgb(0, 0, 255));
  const LayoutContext ctx{fake_text(), theme};
  auto picture = std::make_shared<Image>(380, 380, rgb(9, 9, 9));
  ImageView view(picture);
  EXPECT_EQ(view.min_size(ctx), (Size{380, 380}));
  // An explicit minimum replaces the picture's own size, so a large picture can be laid out in a
  // smaller space.
  view.set_min_size({1, 1});
  EXPECT_EQ(view.min_size(ctx), (Size{1, 1}));
  // The height limits the scale: the square picture becomes 200 x 200, and (400 - 200) / 2 puts it
  // at x = 100.
  view.arrange({0, 0, 400, 200}, ctx);
  DisplayList list;
  view.paint(list, theme);
  const auto images = commands_of<ImageCmd>(list);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].rect, (Rect{100, 0, 200, 200}));
  // Compares pointers: the command must share the same Image, not carry a copy.
  EXPECT_EQ(images[0].image, picture);
}

// Fake text: a character is half the size wide, a line the size plus 4 high.
TEST(LabelTest, SizeColourAndPlacementOwnOrFromTheTheme) {
  const Theme dark = resolve_theme(builtin_theme(), Variant::Dark, rgb(0, 0, 255));
  const Theme light = resolve_theme(builtin_theme(), Variant::Light, rgb(0, 0, 255));
  ASSERT_EQ(dark.sizes.text, 14);
  const LayoutContext ctx{fake_text(), dark};
  // With the size 14 the letter is 7 x 18 and its line starts at (50 - 18) / 2 = 16. With 14 * 1.8
  // = 25.2 it is 12.6 x 29.2, so y is 10.4, and centring gives x = (100 - 12.6) / 2 = 43.7. The
  // line is centred in height in every case; `centred` affects x alone.
  struct Case {
    const char* name;
    Label::Look look;
    Size min;
    Point origin;  // in a rectangle of 100 x 50
  } cases[] = {
      {"the theme's size, at the left", {}, {7, 18}, {0, 16}},
      {"own size, centred", {.size = 14 * 1.8f, .centred = true}, {12.6f, 29.2f}, {43.7f, 10.4f}},
      {"own size, at the left", {.size = 14 * 1.8f}, {12.6f, 29.2f}, {0, 10.4f}},
      {"own colour", {.color = rgb(1, 2, 3)}, {7, 18}, {0, 16}},
      {"heading weight", {.weight = TextWeight::Heading}, {7, 18}, {0, 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Label letter("A", c.look);
    EXPECT_FLOAT_EQ(letter.min_size(ctx).w, c.min.w);
    EXPECT_FLOAT_EQ(letter.min_size(ctx).h, c.min.h);
    letter.arrange({0, 0, 100, 50}, ctx);
    // Arranged once and painted with both themes: a colour left unset must follow the theme given
    // to paint(), while one of its own must stay the same in both.
    for (const Theme* t : {&dark, &light}) {
      DisplayList list;
      letter.paint(list, *t);
      const auto texts = commands_of<TextCmd>(list);
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].text, "A");
      EXPECT_EQ(texts[0].color, c.look.color.value_or(t->colors.foreground));
      EXPECT_FLOAT_EQ(texts[0].size, c.look.size.value_or(t->sizes.text));
      EXPECT_EQ(texts[0].weight, c.look.weight);
      EXPECT_FLOAT_EQ(texts[0].origin.x, c.origin.x);
      EXPECT_FLOAT_EQ(texts[0].origin.y, c.origin.y);
    }
  }
  Label letter("A", {.size = 14 * 1.8f});
  letter.set_color(rgb(1, 2, 3));
  letter.set_text_size(-3);
  EXPECT_EQ(letter.text_size(), 0.f) << "a negative size counts as zero";
  EXPECT_EQ(letter.min_size(ctx).w, 0);
  // Clearing the size is not the same as zero: the label returns to the theme's 14, so it is 7
  // wide again.
  letter.set_text_size(std::nullopt);
  EXPECT_EQ(letter.min_size(ctx).w, 7) << "back to the theme's size";
}

TEST(ModalLayerTest, DialogTakesTheInputAndDimsTheContent) {
  Headless win;
  auto content = std::make_unique<VBox>();
  auto& behind = content->add(std::make_unique<Button>("Behind"));
  int behind_presses = 0;
  behind.set_on_click([&] { ++behind_presses; });
  auto dialog = std::make_unique<Card>("Sign in");
  auto& user = dialog->add(std::make_unique<Entry>());
  auto& ok = dialog->add(std::make_unique<Button>("OK"));
  // Both trees move into the layer here. The references taken above stay valid, as the widgets
  // themselves do not move.
  auto& layer = win.set(std::make_unique<ModalLayer>(std::move(content), std::move(dialog)));
  win.frame();

  win.tab();
  EXPECT_EQ(win.core.focused(), &behind);
  // The first Tab reached the content, so the layer starts with the dialog hidden. Showing it must
  // take the focus away at once, before any further input.
  layer.set_dialog_shown(true);
  EXPECT_EQ(win.core.focused(), nullptr) << "the focus cannot stay behind the dialog";
  win.tab();
  EXPECT_EQ(win.core.focused(), &user);
  win.tab();
  EXPECT_EQ(win.core.focused(), &ok);
  win.tab();
  EXPECT_EQ(win.core.focused(), &user) << "the walk stays in the dialog";
  win.frame();
  win.click(centre(behind.rect()));
  EXPECT_EQ(behind_presses, 0) << "the backdrop takes the click";

  const Theme theme = win.core.theme();
  const auto fills = commands_of<FillRectCmd>(win.frame());
  // Gives the position of the first fill in that colour, or -1 if there is none; a higher position
  // is painted later.
  auto at = [&](Color c) {
    for (size_t i = 0; i < fills.size(); ++i) {
      if (fills[i].color == c) return int(i);
    }
    return -1;
  };
  EXPECT_GT(at(theme.colors.overlay), at(theme.colors.button)) << "dimmed after the content";
  EXPECT_GT(at(theme.colors.surface), at(theme.colors.overlay)) << "the dialog over the backdrop";
  // The dialog keeps its minimum width instead of being stretched to the window's.
  EXPECT_EQ(layer.dialog().rect().w, layer.dialog().min_size({fake_text(), theme}).w);

  // Hiding the dialog must give the input back: the same click that the backdrop took now reaches
  // the button, and no overlay is painted.
  layer.set_dialog_shown(false);
  win.frame();
  win.click(centre(behind.rect()));
  EXPECT_EQ(behind_presses, 1);
  for (const auto& f : commands_of<FillRectCmd>(win.frame()))
    EXPECT_NE(f.color, theme.colors.overlay);
}

}  // namespace
}  // namespace trellis::testing
