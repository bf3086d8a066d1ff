/*
 * Builds small widget trees, measures them with min_size, places them with arrange and compares
 * the resulting rectangles with hand-worked ones. Each table row has a build function that returns
 * the root and records raw pointers to the widgets to check, so the root has to stay alive until
 * the comparison is done. Fake text gives labels fixed metrics, which keeps the expected numbers
 * exact. Other tests paint a card to check its title, and run a headless window to check its
 * margin, its layout after a resize and when it wants another frame.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/fake_text.hpp"
#include "support/headless_window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/layout/card.hpp"
#include "toolkit/layout/form.hpp"
#include "toolkit/layout/grid.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/selector.hpp"
#include "toolkit/widget/spacer.hpp"

namespace trellis::testing {
namespace {

Theme test_theme() {
  return resolve_theme(builtin_theme(), Variant::Dark, rgb(0, 0, 255));
}

// A tree, the rectangle it is given, the widgets to look at and where they must land.
struct LayoutCase {
  const char* name;
  std::function<std::unique_ptr<Widget>(std::vector<Widget*>& probes)> build;
  Rect given;
  // What min_size must return, whatever rectangle is given: the overflow case still reports a
  // width of 64 when it gets only 40.
  Size min;
  std::vector<Rect> expected;
};

// Hands the same reference back so that a nested container can be recorded and then filled, as
// row1 is below. The order of the calls must match the order of the expected rectangles.
template <typename W>
W& probe(std::vector<Widget*>& probes, W& w) {
  probes.push_back(&w);
  return w;
}
// Overload for entries of children(), which are owning pointers: only the raw address is noted and
// the tree keeps ownership.
inline void probe(std::vector<Widget*>& probes, const std::unique_ptr<Widget>& w) {
  probes.push_back(w.get());
}

std::unique_ptr<Spacer> fixed(float w, float h) {
  return std::make_unique<Spacer>(Size{w, h});
}

TEST(LayoutTest, TreesPlaceChildren) {
  const LayoutCase cases[] = {
      {"hbox: min widths left to right, one unit apart, full height, rest empty at the right",
       [](auto& p) {
         // The minimum width is 30 + 4 + 50 = 84 and the height is the larger of 10 and 20. The
         // second child starts at x = 30 + 4 = 34.
         auto box = std::make_unique<HBox>();
         probe(p, box->add(fixed(30, 10)));
         probe(p, box->add(fixed(50, 20)));
         return box;
       },
       {0, 0, 200, 40},
       {84, 20},
       {{0, 0, 30, 40}, {34, 0, 50, 40}}},
      {"vbox: min heights top to bottom, full width, rest empty at the bottom",
       [](auto& p) {
         // Three children have two gaps: 10 + 4 + 20 + 4 + 5 = 43. Positions include the given
         // origin, so the second child starts at y = 20 + 10 + 4 = 34.
         auto box = std::make_unique<VBox>();
         probe(p, box->add(fixed(30, 10)));
         probe(p, box->add(fixed(50, 20)));
         probe(p, box->add(fixed(10, 5)));
         return box;
       },
       {10, 20, 100, 300},
       {50, 43},
       {{10, 20, 100, 10}, {10, 34, 100, 20}, {10, 58, 100, 5}}},
      {"invisible children take neither space nor a gap",
       [](auto& p) {
         auto box = std::make_unique<HBox>();
         probe(p, box->add(fixed(30, 10)));
         // Not probed, but if it were counted the minimum would be 30 + 4 + 70 + 4 + 20 = 128 by
         // 90.
         box->add(fixed(70, 90)).set_visible(false);
         probe(p, box->add(fixed(20, 10)));
         return box;
       },
       {0, 0, 100, 10},
       {54, 10},
       {{0, 0, 30, 10}, {34, 0, 20, 10}}},
      {"nested: rows of a vbox keep their min heights, their children their min widths",
       [](auto& p) {
         // The first row needs 100 + 4 + 36 = 140 by 36 and sets the column's width; the heights
         // add up to 36 + 4 + 18 + 4 + 35 = 97.
         auto col = std::make_unique<VBox>();
         auto& row1 = probe(p, col->add(std::make_unique<HBox>()));
         probe(p, row1.add(fixed(100, 18)));
         probe(p, row1.add(fixed(36, 36)));
         auto& row2 = probe(p, col->add(std::make_unique<HBox>()));
         probe(p, row2.add(fixed(60, 18)));
         probe(p, col->add(fixed(40, 35)));
         return col;
       },
       {4, 4, 392, 592},
       {140, 97},
       {{4, 4, 392, 36},
        {4, 4, 100, 36},
        {108, 4, 36, 36},
        {4, 44, 392, 18},
        {4, 44, 60, 18},
        {4, 66, 392, 35}}},
      {"smaller than the minimum: children keep their minimum lengths and overflow",
       [](auto& p) {
         // The second child ends at x = 64, past the right edge at 40. Across the box there is no
         // such floor: the height follows the given 5, below the minimum of 10.
         auto box = std::make_unique<HBox>();
         probe(p, box->add(fixed(30, 10)));
         probe(p, box->add(fixed(30, 10)));
         return box;
       },
       {0, 0, 40, 5},
       {64, 10},
       {{0, 0, 30, 5}, {34, 0, 30, 5}}},
      {"end row: children packed at the right end, space on their left",
       [](auto& p) {
         // The content is 54 wide, so it starts at 200 - 54 = 146.
         auto row = std::make_unique<EndRow>();
         probe(p, row->add(fixed(30, 10)));
         probe(p, row->add(fixed(20, 12)));
         return row;
       },
       {0, 0, 200, 12},
       {54, 12},
       {{146, 0, 30, 12}, {180, 0, 20, 12}}},
      {"empty box", [](auto&) { return std::make_unique<VBox>(); }, {0, 0, 10, 10}, {0, 0}, {}},
      // Fake text: 7 units a character at size 14 (lines 18), 9 at the heading size 18 (lines 22).
      {"card: title, then the children top to bottom, inside a three-unit inset",
       [](auto& p) {
         // The first child starts at y = 12 + 22 + 8 = 42, the second at 42 + 30 + 4 = 76. The
         // title is 5 * 9 = 45 wide, so the 100-wide child sets the minimum width: 100 + 2 * 12 =
         // 124.
         auto card = std::make_unique<Card>("Scale");
         probe(p, card->add(fixed(100, 30)));
         probe(p, card->add(fixed(40, 10)));
         return card;
       },
       {0, 0, 300, 200},
       {124, 12 + 22 + 8 + 30 + 4 + 10 + 12},
       {{12, 42, 276, 30}, {12, 76, 276, 10}}},
      {"card without children is its title",
       [](auto&) { return std::make_unique<Card>("Appearance"); },
       {0, 0, 300, 200},
       {90 + 24, 22 + 24},
       {}},
      {"grid: equal columns as wide as the widest child, rows as high as their tallest",
       [](auto& p) {
         // The minimum width is 3 * 30 + 2 * 4 = 98; given 200, each column gets (200 - 8) / 3 =
         // 64. The fourth child wraps to a second row at y = 12 + 4 = 16, and the rows do not
         // stretch to fill the height.
         auto grid = std::make_unique<Grid>(3);
         probe(p, grid->add(fixed(10, 5)));
         probe(p, grid->add(fixed(30, 8)));
         probe(p, grid->add(fixed(20, 12)));
         probe(p, grid->add(fixed(5, 5)));
         return grid;
       },
       {0, 0, 200, 100},
       {98, 21},
       {{0, 0, 64, 12}, {68, 0, 64, 12}, {136, 0, 64, 12}, {0, 16, 64, 5}}},
      {"grid of five scale buttons splits the width equally",
       [](auto& p) {
         // Each column gets (316 - 4 * 4) / 5 = 60, so the columns start 64 apart.
         auto grid = std::make_unique<Grid>(5);
         for (float w : {40.f, 45.f, 52.f, 45.f, 40.f}) probe(p, grid->add(fixed(w, 36)));
         return grid;
       },
       {10, 10, 316, 50},
       {5 * 52 + 16, 36},
       {{10, 10, 60, 36},
        {74, 10, 60, 36},
        {138, 10, 60, 36},
        {202, 10, 60, 36},
        {266, 10, 60, 36}}},
      {"form: one label column, controls take the rest",
       [](auto& p) {
         // "Main Color" sets the label column: 10 * 7 = 70. Controls start at 70 + 8 = 78 and get
         // 300 - 78 = 222.
         auto form = std::make_unique<Form>();
         probe(p, form->add_row("Main Color", fixed(160, 20)));
         probe(p, form->add_row("Theme", fixed(80, 36)));
         // Hiding the control has to drop its whole row, or the minimum width would be 70 + 8 +
         // 500 = 578.
         auto& hidden = form->add_row("Hidden row", fixed(500, 500));
         hidden.set_visible(false);
         // Labels and controls alternate in children(), so indexes 0 and 2 are the labels of the
         // first two rows.
         probe(p, form->children()[0]);
         probe(p, form->children()[2]);
         return form;
       },
       {0, 0, 300, 100},
       {70 + 8 + 160, 20 + 4 + 36},
       {{78, 0, 222, 20}, {78, 24, 222, 36}, {0, 0, 70, 20}, {0, 24, 70, 36}}},
      {"a button at the right end of a row under a form",
       [](auto& p) {
         auto col = std::make_unique<VBox>();
         auto& form = col->add(std::make_unique<Form>());
         form.add_row("Theme", fixed(80, 36));
         auto& row = probe(p, col->add(std::make_unique<EndRow>()));
         probe(p, row.add(fixed(60, 36)));
         return col;
       },
       {4, 4, 472, 472},
       {35 + 8 + 80, 36 + 4 + 36},
       {{4, 44, 472, 36}, {416, 44, 60, 36}}},
  };
  const Theme theme = test_theme();
  const LayoutContext ctx{fake_text(), theme};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Widget*> probes;
    auto root = c.build(probes);
    EXPECT_EQ(root->min_size(ctx), c.min);
    root->arrange(c.given, ctx);
    // An ASSERT, because the loop indexes both vectors and must not run when their lengths differ.
    ASSERT_EQ(probes.size(), c.expected.size());
    for (size_t i = 0; i < probes.size(); ++i)
      EXPECT_EQ(probes[i]->rect(), c.expected[i]) << "widget " << i;
  }
}

TEST(LayoutTest, WindowContentSitsInsideOneUnitMargin) {
  Headless win({400, 600});
  auto& box = win.set(std::make_unique<VBox>());
  box.add(fixed(100, 50));
  win.frame();
  EXPECT_EQ(box.rect(), (Rect{4, 4, 392, 592}));
  EXPECT_EQ(win.core.min_size(), (Size{108, 58}));
  // A resize lays the content out again.
  win.core.set_size({200, 100});
  win.frame();
  EXPECT_EQ(box.rect(), (Rect{4, 4, 192, 92}));
}

TEST(LayoutTest, CardTitleIsAHeading) {
  const Theme theme = test_theme();
  const LayoutContext ctx{fake_text(), theme};
  Card card("Scale");
  card.arrange({0, 0, 300, 200}, ctx);
  DisplayList list;
  card.paint(list, theme);
  int titles = 0;
  for (const auto& cmd : list.commands()) {
    const auto* t = std::get_if<TextCmd>(&cmd.op);
    // Commands of other kinds are skipped, so titles counts text commands, and the title must be
    // the only one.
    if (!t) continue;
    ++titles;
    EXPECT_EQ(t->text, "Scale");
    EXPECT_EQ(t->weight, TextWeight::Heading);
    EXPECT_EQ(t->size, theme.sizes.heading_text);
  }
  EXPECT_EQ(titles, 1);
}

}  // namespace
}  // namespace trellis::testing

namespace trellis::testing {
namespace {

// Drawing a frame changes nothing by itself: an idle window stays clean and asks for
// no further frames, so nothing is drawn while nothing changes.
TEST(LayoutTest, PaintingLeavesAnIdleWindowClean) {
  Headless win;
  auto col = std::make_unique<VBox>();
  // The reference stays valid after col is moved into the window below, since the move passes on
  // the pointer and leaves the widgets where they are.
  auto& entry = col->add(std::make_unique<Entry>("some text"));
  col->add(std::make_unique<Selector>(std::vector<std::string>{"a", "b"}));
  col->add(std::make_unique<Button>("Go"));
  win.set(std::move(col));
  EXPECT_TRUE(win.core.take_dirty()) << "a new window needs its first frame";
  win.frame();
  EXPECT_FALSE(win.core.take_dirty());
  EXPECT_FALSE(win.core.next_frame_due());
  entry.set_text("changed");
  EXPECT_TRUE(win.core.take_dirty());
  // The first frame draws the new text; the second has nothing new to draw and must not raise the
  // flag either.
  win.frame();
  win.frame();
  EXPECT_FALSE(win.core.take_dirty());
}

}  // namespace
}  // namespace trellis::testing
