/*
 * Drives a Selector in a headless window with keys and clicks, then checks its choice, its open
 * state, the handler calls and the draw commands. SelectorWindow builds the window and keeps plain
 * pointers to widgets that the window owns, so they hold only while that content is in place. The
 * handler writes to a list under a mutex and seen() reads it back. Points on the open list are
 * worked out from the field's rectangle, which needs a layout first.
 */
#include "toolkit/widget/selector.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "support/headless_window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"

namespace trellis::testing {
namespace {

// A selector with "dark" and "light" above a button. Fake text: lines 18, so list
// rows are 26 high, starting one unit below the field.
struct SelectorWindow {
  // The preselection is made before the handler is registered, so it cannot show up in `changes`.
  // The pointers are taken before the column moves into the window and stay good, since only
  // ownership moves and not the widgets. The closing frame() lays the widgets out, which gives
  // row() a real rectangle to start from.
  explicit SelectorWindow(std::optional<int> preselected = std::nullopt) {
    auto col = std::make_unique<VBox>();
    selector = &col->add(std::make_unique<Selector>(std::vector<std::string>{"dark", "light"}));
    selector->set_selected(preselected);
    // Captures `this`, so the handler writes into this very fixture. The lock pairs with the one
    // in seen().
    selector->set_on_change([this](int i, const std::string& text) {
      std::lock_guard g(m);
      changes.push_back(std::to_string(i) + ":" + text);
    });
    button = &col->add(std::make_unique<Button>("Apply"));
    win.set(std::move(col));
    win.frame();
  }
  Point row(int i) const {
    const Rect f = selector->rect();
    // The last 13 is half a row, which aims at the row's middle: row 0 gives 17 below the field,
    // row 1 gives 4 + 26 + 13 = 43.
    return {f.x + 20, f.bottom() + 4 + 26 * i + 13};
  }
  // Returns a copy made under the lock, so callers compare it without holding the mutex.
  std::vector<std::string> seen() {
    std::lock_guard g(m);
    return changes;
  }
  // The text the field shows and its colour.
  std::pair<std::string, Color> field() {
    // Kept in a local because the loop's references point into it.
    const DisplayList list = win.frame();
    for (const auto& cmd : list.commands()) {
      const auto* t = std::get_if<TextCmd>(&cmd.op);
      // Takes the first text whose origin is inside the field; the button's label lies outside and
      // is passed over.
      if (t && selector->rect().contains(t->origin)) return {t->text, t->color};
    }
    // No text in the field gives an empty string, which equals none of the expected texts, so the
    // check fails plainly.
    return {};
  }

  Headless win;
  Selector* selector;
  Button* button;
  std::mutex m;
  std::vector<std::string> changes;
};

TEST(SelectorTest, ShowsThePlaceholderInTheDisabledColourUntilChosen) {
  SelectorWindow w;
  const Theme theme = w.win.core.theme();
  EXPECT_EQ(w.field(), (std::pair<std::string, Color>{"(Select one)", theme.colors.disabled}));
  EXPECT_TRUE(w.selector->select_text("light"));
  EXPECT_EQ(w.field(), (std::pair<std::string, Color>{"light", theme.colors.foreground}));
  // An unknown text is refused and also drops the earlier choice: selected() goes from 1 to
  // nothing rather than staying on "light".
  EXPECT_FALSE(w.selector->select_text("system"));
  EXPECT_EQ(w.selector->selected(), std::nullopt);
  EXPECT_TRUE(w.seen().empty()) << "choosing from the program runs no handler";
}

// Each case plays its steps on a window of its own. Only the state after the last step is
// compared, so a case that must prove something midway needs a shorter case beside it, as "space
// opens" is for the longer ones.
TEST(SelectorTest, KeyboardAndPointer) {
  enum Step {
    Tab,
    Space,
    Enter,
    Up,
    Down,
    Esc,
    ClickField,
    ClickRow0,
    ClickRow1,
    ClickElsewhere,
    Deactivate
  };
  // `selected`, `open` and `changes` are what must hold at the end. `changes` lists the handler
  // calls in order as "index:text", so an empty list means that the handler never ran.
  struct Case {
    const char* name;
    std::optional<int> preselected;
    std::vector<Step> steps;
    std::optional<int> selected;
    bool open;
    std::vector<std::string> changes;
  } cases[] = {
      {"space opens", {}, {Tab, Space}, {}, true, {}},
      {"return opens", {}, {Tab, Enter}, {}, true, {}},
      {"down and return choose", {}, {Tab, Space, Down, Enter}, 1, false, {"1:light"}},
      {"the highlight stops at the last option",
       {},
       {Tab, Space, Down, Down, Down, Enter},
       1,
       false,
       {"1:light"}},
      {"up goes back", {}, {Tab, Space, Down, Up, Enter}, 0, false, {"0:dark"}},
      {"escape closes without a change", {}, {Tab, Space, Down, Esc}, {}, false, {}},
      {"the list opens on the current choice", 1, {Tab, Space, Up, Enter}, 0, false, {"0:dark"}},
      {"choosing the current option again changes nothing", 1, {Tab, Space, Enter}, 1, false, {}},
      {"tab closes the list and moves on", {}, {Tab, Space, Down, Tab}, {}, false, {}},
      {"the window losing activation closes it", {}, {Tab, Space, Deactivate}, {}, false, {}},
      {"arrows do nothing while closed", {}, {Tab, Down, Down}, {}, false, {}},
      {"a click opens, a click on an option chooses",
       {},
       {ClickField, ClickRow1},
       1,
       false,
       {"1:light"}},
      {"a click outside closes", {}, {ClickField, ClickElsewhere}, {}, false, {}},
      {"a second click on the field closes", {}, {ClickField, ClickField}, {}, false, {}},
      {"pointer then keys", {}, {ClickField, Down, Enter}, 1, false, {"1:light"}},
      {"choose twice",
       {},
       {ClickField, ClickRow1, ClickField, ClickRow0},
       0,
       false,
       {"1:light", "0:dark"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SelectorWindow w(c.preselected);
    for (Step s : c.steps) {
      switch (s) {
        case Tab:
          w.win.tab();
          break;
        case Space:
          w.win.key(Key::Space);
          break;
        case Enter:
          w.win.key(Key::Enter);
          break;
        case Up:
          w.win.key(Key::Up);
          break;
        case Down:
          w.win.key(Key::Down);
          break;
        case Esc:
          w.win.key(Key::Escape);
          break;
        case ClickField:
          // The same step opens a closed list and closes an open one, which is why two of them in
          // a row end closed.
          w.win.click(centre(w.selector->rect()));
          break;
        case ClickRow0:
          w.win.click(w.row(0));
          break;
        case ClickRow1:
          w.win.click(w.row(1));
          break;
        case ClickElsewhere:
          // The case relies on this point being outside both the field and its open list.
          w.win.click({300, 250});
          break;
        case Deactivate:
          w.win.activate(false);
          break;
      }
      w.win.frame();  // lays out the list that a step opened
    }
    EXPECT_EQ(w.selector->selected(), c.selected);
    EXPECT_EQ(w.selector->is_open(), c.open);
    EXPECT_EQ(w.seen(), c.changes);
  }
}

TEST(SelectorTest, OpenListIsLaidOverTheWindow) {
  SelectorWindow w;
  const Theme theme = w.win.core.theme();
  w.win.click(centre(w.selector->rect()));
  // Moving without a click must be enough to highlight the second option; nothing is chosen yet.
  w.win.move(w.row(1));
  EXPECT_EQ(w.selector->highlighted(), 1);
  const DisplayList list = w.win.frame();
  // The list comes after (over) the button it covers, with its options and highlight.
  int button_fill = -1, menu = -1, highlight = -1;
  std::vector<std::string> texts_after_menu;
  // Commands are painted in list order, so a higher index lies on top. The indexes start at -1,
  // and a menu that was never painted fails the first comparison below.
  for (int i = 0; i < int(list.commands().size()); ++i) {
    const auto& op = list.commands()[i].op;
    if (const auto* f = std::get_if<FillRectCmd>(&op)) {
      if (f->color == theme.colors.button) button_fill = i;
      if (f->color == theme.colors.menu_background) menu = i;
      // The primary colour counts only once the menu's background has been seen, so an earlier use
      // of it elsewhere in the window is not taken for the highlight.
      if (f->color == theme.primary && menu >= 0) {
        highlight = i;
        EXPECT_TRUE(f->rect.contains(w.row(1)));
      }
    }
    // Skips what was written before the menu, such as the field's own text, and leaves just the
    // options.
    if (const auto* t = std::get_if<TextCmd>(&op); t && menu >= 0)
      texts_after_menu.push_back(t->text);
  }
  EXPECT_GT(menu, button_fill);
  EXPECT_GT(highlight, menu);
  EXPECT_EQ(texts_after_menu, (std::vector<std::string>{"dark", "light"}));
  // The list covers the button: a click there chooses instead of pressing it.
  int presses = 0;
  w.button->set_on_click([&] { ++presses; });
  w.win.click(w.row(1));
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(w.selector->selected(), 1);
}

TEST(SelectorTest, DestroyedWhileOpen) {
  SelectorWindow w;
  w.win.click(centre(w.selector->rect()));
  ASSERT_TRUE(w.selector->is_open());
  // Worked out now because set_content() below destroys the selector, and row() reads its
  // rectangle.
  const Point where_the_list_was = w.row(1);
  int presses = 0;
  // The new button is the whole content, so the click lands on it unless something of the old list
  // still takes the input.
  w.win.core.set_content(std::make_unique<Button>("new", "", [&] { ++presses; }));
  w.win.click(where_the_list_was);
  w.win.frame();
  EXPECT_EQ(presses, 1) << "the list went with its selector";
}

}  // namespace
}  // namespace trellis::testing
