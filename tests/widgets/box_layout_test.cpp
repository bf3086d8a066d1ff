/*
 * Checks where the boxes put their children and what minimum size they report. Each table case
 * builds a tree of fixed-size spacers, notes the widgets of interest, asks for the minimum size
 * and then arranges the tree in a given rectangle. The last test does the same through a headless
 * window, which adds a margin around the content. The spacing unit is 4 throughout.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fake_text.hpp"
#include "headless.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/spacer.hpp"

namespace trellis::testing {
namespace {

Theme test_theme() { return resolve_theme(builtin_theme(), Variant::Dark, rgb(0, 0, 255)); }

// A tree, the rectangle it is given, the widgets to look at and where they must land.
struct LayoutCase {
  const char* name;
  std::function<std::unique_ptr<Widget>(std::vector<Widget*>& probes)> build;
  Rect given;
  Size min;
  std::vector<Rect> expected;
};

// Notes the widget and hands it back, so it can wrap an add() call. The order of the calls must
// match the order of the expected rectangles.
template <typename W>
W& probe(std::vector<Widget*>& probes, W& w) {
  probes.push_back(&w);
  return w;
}

std::unique_ptr<Spacer> fixed(float w, float h) { return std::make_unique<Spacer>(Size{w, h}); }

TEST(BoxLayoutTest, TreesPlaceChildrenByTheBoxRules) {
  const LayoutCase cases[] = {
      {"hbox: min widths left to right, one unit apart, full height, rest empty at the right",
       [](auto& p) {
         // 30 + 4 + 50 gives the minimum width 84, and the second child starts at 34.
         auto box = std::make_unique<HBox>();
         probe(p, box->add(fixed(30, 10)));
         probe(p, box->add(fixed(50, 20)));
         return box;
       },
       {0, 0, 200, 40}, {84, 20}, {{0, 0, 30, 40}, {34, 0, 50, 40}}},
      {"vbox: min heights top to bottom, full width, rest empty at the bottom",
       [](auto& p) {
         // The tops are 20, 20 + 10 + 4 = 34 and 34 + 20 + 4 = 58; the minimum height is 10 + 4 +
         // 20 + 4 + 5 = 43.
         auto box = std::make_unique<VBox>();
         probe(p, box->add(fixed(30, 10)));
         probe(p, box->add(fixed(50, 20)));
         probe(p, box->add(fixed(10, 5)));
         return box;
       },
       {10, 20, 100, 300}, {50, 43}, {{10, 20, 100, 10}, {10, 34, 100, 20}, {10, 58, 100, 5}}},
      {"invisible children take neither space nor a gap",
       [](auto& p) {
         auto box = std::make_unique<HBox>();
         probe(p, box->add(fixed(30, 10)));
         // Larger than its siblings, so counting it would show in both minimum lengths.
         box->add(fixed(70, 90)).set_visible(false);
         probe(p, box->add(fixed(20, 10)));
         return box;
       },
       {0, 0, 100, 10}, {54, 10}, {{0, 0, 30, 10}, {34, 0, 20, 10}}},
      {"nested: rows of a vbox keep their min heights, their children their min widths",
       [](auto& p) {
         // The first row needs 100 + 4 + 36 = 140, the widest; the heights add up to 36 + 4 + 18 +
         // 4 + 35 = 97.
         auto col = std::make_unique<VBox>();
         auto& row1 = probe(p, col->add(std::make_unique<HBox>()));
         probe(p, row1.add(fixed(100, 18)));
         probe(p, row1.add(fixed(36, 36)));
         auto& row2 = probe(p, col->add(std::make_unique<HBox>()));
         probe(p, row2.add(fixed(60, 18)));
         probe(p, col->add(fixed(40, 35)));
         return col;
       },
       {4, 4, 392, 592}, {140, 97},
       {{4, 4, 392, 36}, {4, 4, 100, 36}, {108, 4, 36, 36}, {4, 44, 392, 18}, {4, 44, 60, 18}, {4, 66, 392, 35}}},
      {"smaller than the minimum: children keep their minimum lengths and overflow",
       [](auto& p) {
         auto box = std::make_unique<HBox>();
         probe(p, box->add(fixed(30, 10)));
         probe(p, box->add(fixed(30, 10)));
         return box;
       },
       {0, 0, 40, 5}, {64, 10}, {{0, 0, 30, 5}, {34, 0, 30, 5}}},
      {"end row: children packed at the right end, space on their left",
       [](auto& p) {
         // The children need 54 of the 200, so the first starts at 146 and the second at 146 + 30
         // + 4 = 180.
         auto row = std::make_unique<EndRow>();
         probe(p, row->add(fixed(30, 10)));
         probe(p, row->add(fixed(20, 12)));
         return row;
       },
       {0, 0, 200, 12}, {54, 12}, {{146, 0, 30, 12}, {180, 0, 20, 12}}},
      {"empty box", [](auto&) { return std::make_unique<VBox>(); }, {0, 0, 10, 10}, {0, 0}, {}},
  };
  const Theme theme = test_theme();
  const LayoutContext ctx{fake_text(), theme};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Widget*> probes;
    auto root = c.build(probes);
    EXPECT_EQ(root->min_size(ctx), c.min);
    root->arrange(c.given, ctx);
    // Stops here on a mismatch, since the loop indexes both lists by the same counter.
    ASSERT_EQ(probes.size(), c.expected.size());
    for (size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i]->rect(), c.expected[i]) << "widget " << i;
  }
}

TEST(BoxLayoutTest, WindowContentSitsInsideOneUnitMargin) {
  Headless win({400, 600});
  auto& box = win.set(std::make_unique<VBox>());
  box.add(fixed(100, 50));
  win.frame();
  // The margin of 4 on each side takes 8 from the width and height here, and adds 8 to the
  // content's 100 by 50 in the minimum size.
  EXPECT_EQ(box.rect(), (Rect{4, 4, 392, 592}));
  EXPECT_EQ(win.core.min_size(), (Size{108, 58}));
  // A resize lays the content out again.
  win.core.set_size({200, 100});
  win.frame();
  EXPECT_EQ(box.rect(), (Rect{4, 4, 192, 92}));
}

}  // namespace
}  // namespace trellis::testing
