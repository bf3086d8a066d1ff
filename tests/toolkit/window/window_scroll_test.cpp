// A window smaller than its content needs (a screen too small for it) scrolls its
// content: the wheel, the keyboard focus brought into view, the margin kept inside the
// scrolled area; a window that holds its content lays it out as without scrolling.

#include <gtest/gtest.h>

#include "support/headless_window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/layout/scroll_view.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/spacer.hpp"

namespace trellis::testing {
namespace {

// A button, a tall (and wide) gap and a second button, in a window of `size`.
struct Tall {
  explicit Tall(Size size, Size gap = {100, 600}) : window(size) {
    auto column = std::make_unique<VBox>();
    first = &column->add(std::make_unique<Button>("first"));
    column->add(std::make_unique<Spacer>(gap));
    last = &column->add(std::make_unique<Button>("last"));
    window.set(std::move(column));
    window.frame();
  }

  Rect rect_of(Widget* w) {
    Rect r;
    window.core.inspect([&](const WindowCore::View&) { r = w->rect(); });
    return r;
  }
  void wheel(float dx, float dy, unsigned mods = ModNone) {
    window.send(ScrollEvent{{50, 50}, dx, dy, mods});
    window.frame();
  }

  Headless window;
  Widget* first = nullptr;
  Widget* last = nullptr;
};

TEST(WindowScrollTest, AWindowThatHoldsItsContentDoesNotScroll) {
  Tall t({300, 900});
  const float pad = t.window.core.theme().sizes.padding;
  EXPECT_EQ(t.rect_of(t.first).y, pad);
  t.wheel(0, -3);
  EXPECT_EQ(t.rect_of(t.first).y, pad);
  // Its minimum is still the whole content's: the window opens at it where it can.
  EXPECT_GT(t.window.core.min_size().h, 600);
}

TEST(WindowScrollTest, TheWheelScrollsWithinTheContent) {
  Tall t({300, 200});
  const float pad = t.window.core.theme().sizes.padding;
  const float top = t.rect_of(t.first).y;
  EXPECT_EQ(top, pad);
  struct Step {
    const char* name;
    float dy;
    std::function<bool(Tall&)> holds;
  } steps[] = {
      {"one notch down", -1,
       [&](Tall& s) { return s.rect_of(s.first).y == top - ScrollView::kWheelStep; }},
      {"far down: the last button and the margin under it at the bottom", -100,
       [&](Tall& s) { return s.rect_of(s.last).bottom() + pad == 200; }},
      {"far up: back at the top", 100, [&](Tall& s) { return s.rect_of(s.first).y == top; }},
      {"up at the top stays there", 1, [&](Tall& s) { return s.rect_of(s.first).y == top; }},
  };
  for (const auto& s : steps) {
    t.wheel(0, s.dy);
    EXPECT_TRUE(s.holds(t)) << s.name << ": first at " << t.rect_of(t.first).y << ", last ends at "
                            << t.rect_of(t.last).bottom();
  }
}

TEST(WindowScrollTest, TheFocusedWidgetIsBroughtIntoView) {
  Tall t({300, 200});
  t.window.tab();  // first
  t.window.tab();  // last, below the window
  t.window.frame();
  const Rect last = t.rect_of(t.last);
  EXPECT_GE(last.y, 0);
  EXPECT_LE(last.bottom(), 200);
  t.window.tab();  // first again, above it now
  t.window.frame();
  EXPECT_GE(t.rect_of(t.first).y, 0);
}

TEST(WindowScrollTest, ContentTooWideScrollsSideways) {
  Tall t({150, 900}, {600, 100});  // fits in height, not in width
  const float left = t.rect_of(t.first).x;
  t.wheel(0, -1);  // a plain wheel goes sideways when only the width overflows
  EXPECT_EQ(t.rect_of(t.first).x, left - ScrollView::kWheelStep);
  t.wheel(-100, 0);
  EXPECT_EQ(t.rect_of(t.first).x, left - (600 + 2 * t.window.core.theme().sizes.padding - 150));
}

// Content too wide and too high: the plain wheel goes down, the same wheel with Shift
// held sideways (as desktops do), a sideways wheel sideways with or without it.
TEST(WindowScrollTest, ShiftTurnsThePlainWheelSideways) {
  struct Case {
    const char* name;
    float dx, dy;
    unsigned mods;
    Point moved;  // how far the first button moves
  } cases[] = {
      {"plain wheel down", 0, -1, ModNone, {0, -ScrollView::kWheelStep}},
      {"Shift and the wheel down: right", 0, -1, ModShift, {-ScrollView::kWheelStep, 0}},
      {"Shift and Ctrl: sideways still", 0, -1, ModShift | ModCtrl, {-ScrollView::kWheelStep, 0}},
      {"Ctrl alone: down", 0, -1, ModCtrl, {0, -ScrollView::kWheelStep}},
      {"a sideways wheel with Shift: sideways", -1, 0, ModShift, {-ScrollView::kWheelStep, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tall t({150, 200}, {600, 600});
    const Rect before = t.rect_of(t.first);
    t.wheel(c.dx, c.dy, c.mods);
    const Rect after = t.rect_of(t.first);
    EXPECT_EQ(after.x - before.x, c.moved.x);
    EXPECT_EQ(after.y - before.y, c.moved.y);
  }
}

TEST(WindowScrollTest, WhatIsScrolledOutTakesNoPointer) {
  Tall t({300, 200});
  int clicks = 0;
  static_cast<Button*>(t.first)->set_on_click([&] { ++clicks; });
  t.wheel(0, -2);  // the first button is above the window now
  const Rect r = t.rect_of(t.first);
  ASSERT_LT(r.bottom(), 0);
  t.window.click(centre(r));
  EXPECT_EQ(clicks, 0);
}

}  // namespace
}  // namespace trellis::testing

namespace trellis::testing {
namespace {

// A press that focuses a button partly out of view scrolls it into view before the
// release: the click still counts.
TEST(WindowScrollTest, AClickOnAButtonPartlyOutOfViewCounts) {
  Headless window({150, 100});
  auto row = std::make_unique<HBox>();
  row->add(std::make_unique<Spacer>(Size{100, 10}));
  int clicks = 0;
  Button& b = row->add(std::make_unique<Button>("wide button", "", [&] { ++clicks; }));
  window.set(std::move(row));
  window.frame();
  Rect r;
  window.core.inspect([&](const WindowCore::View&) { r = b.rect(); });
  ASSERT_GT(r.right(), 150);
  window.click({(r.x + 150) / 2, r.y + r.h / 2});
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace trellis::testing
