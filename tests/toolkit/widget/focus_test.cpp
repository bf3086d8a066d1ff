/*
 * Checks which widget holds the keyboard focus after Tab, Shift+Tab, clicks and visibility
 * changes. Most tests build a small window of labels and buttons, send it input, and read the
 * focus back as one letter per button. A run of key presses thus becomes a short string to compare
 * with the expected walk.
 */
#include <gtest/gtest.h>

#include <map>

#include "support/headless_window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/label.hpp"

namespace trellis::testing {
namespace {

// label [a]   /   label [b] [c]   /   [d]  , with a hidden button between b and c.
struct FocusWindow {
  FocusWindow() {
    auto col = std::make_unique<VBox>();
    auto& row1 = col->add(std::make_unique<HBox>());
    label = &row1.add(std::make_unique<Label>("first"));
    names[&row1.add(std::make_unique<Button>("", "settings"))] = 'a';
    auto& row2 = col->add(std::make_unique<HBox>());
    row2.add(std::make_unique<Label>("second"));
    names[&row2.add(std::make_unique<Button>("", "mediaReplay"))] = 'b';
    hidden = &row2.add(std::make_unique<Button>("hidden"));
    hidden->set_visible(false);
    names[&row2.add(std::make_unique<Button>("Connections", "computer"))] = 'c';
    names[&col->add(std::make_unique<Button>("Debug"))] = 'd';
    // The map keys stay usable after this move, because it hands over the owning pointer and
    // leaves the widgets where they are.
    win.set(std::move(col));
  }
  // Gives '-' for no focus and '?' for a focused widget missing from names, such as the hidden
  // button.
  char focused() const {
    Widget* f = win.core.focused();
    if (!f) return '-';
    auto it = names.find(f);
    return it == names.end() ? '?' : it->second;
  }
  // Callers dereference the result unchecked, so pass only letters present in names.
  Widget* named(char n) const {
    for (auto& [w, c] : names) {
      if (c == n) return w;
    }
    return nullptr;
  }
  Headless win;
  std::map<Widget*, char> names;
  Label* label;
  Button* hidden;
};

TEST(FocusTest, TabWalksInLayoutOrderAndWraps) {
  struct Case {
    const char* keys;  // 't' Tab, 'T' Shift+Tab
    const char* focus_after_each;
  } cases[] = {
      {"ttttt", "abcda"},
      {"TTTTT", "dcbad"},
      {"ttT", "aba"},
      {"Tt", "da"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // A new window per case makes each walk start without focus, so "Tt" enters at d and then
    // wraps to a.
    FocusWindow w;
    EXPECT_EQ(w.focused(), '-') << "no focus when the window opens";
    std::string seen;
    for (const char* k = c.keys; *k; ++k) {
      w.win.tab(*k == 'T' ? ModShift : ModNone);
      seen += w.focused();
    }
    EXPECT_EQ(seen, c.focus_after_each);
  }
}

TEST(FocusTest, PointerPressMovesFocus) {
  FocusWindow w;
  w.win.frame();
  w.win.click(centre(w.named('c')->rect()));
  EXPECT_EQ(w.focused(), 'c');
  w.win.tab();
  EXPECT_EQ(w.focused(), 'd') << "Tab goes on from the clicked button";
  w.win.click(centre(w.label->rect()));
  EXPECT_EQ(w.focused(), '-') << "labels never take the focus";
  w.win.click({390, 290});
  EXPECT_EQ(w.focused(), '-');
}

TEST(FocusTest, HidingTheFocusedWidgetDropsTheFocusAndShowingAddsItToTheWalk) {
  FocusWindow w;
  w.win.tab();
  w.win.tab();
  ASSERT_EQ(w.focused(), 'b');
  w.named('b')->set_visible(false);
  EXPECT_EQ(w.focused(), '-');
  w.hidden->set_visible(true);
  // Without this entry the walk would read "a?cd".
  w.names[w.hidden] = 'h';
  std::string seen;
  // With the focus dropped, Tab starts again at a instead of going on from b's place.
  for (int i = 0; i < 4; ++i) {
    w.win.tab();
    seen += w.focused();
  }
  EXPECT_EQ(seen, "ahcd");
}

TEST(FocusTest, NoFocusableWidgetMeansTabDoesNothing) {
  Headless win;
  win.set(std::make_unique<Label>("only text"));
  win.tab();
  EXPECT_EQ(win.core.focused(), nullptr);
}

}  // namespace
}  // namespace trellis::testing
