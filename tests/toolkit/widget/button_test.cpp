/*
 * Checks a button's measuring, painting, activation and feedback without a real display. The first
 * tests build a bare Button, measure or arrange it with fake text metrics, and read back the
 * display list it paints. The rest put buttons in a headless window, send pointer and key events,
 * then look at the click count or at the commands of a freshly drawn frame. Click handlers run on
 * the window's worker thread, so state shared with them needs care. The tap flash test also
 * replaces the window's time with a manual clock, which has to be set up before the tap.
 */
#include "toolkit/widget/button.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/headless_window.hpp"
#include "support/manual_clock.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/text/icons.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/widget/spacer.hpp"

namespace trellis::testing {
namespace {

// Built from constants alone, so every test that calls it compares against the same colours. Tests
// that use a window take the theme from its core instead, since that is what its frames are
// painted with.
Theme test_theme() {
  return resolve_theme(builtin_theme(), Variant::Dark, rgb(0, 0, 255));
}

TEST(ButtonTest, WidthsFollowTheContent) {
  // Fake text: 7 units a character at size 14, lines 18 high; icon 20, spacing 4.
  struct Case {
    const char* text;
    const char* icon;
    // Worked through for "Go" with an icon: 20 for the icon, 8 for the gap, 2 * 7 for the text and
    // 2 * 12 for the sides give 66. With neither text nor icon only the narrow sides remain, 2 * 8
    // = 16, and the height is still 36.
    Size min;
  } cases[] = {
      {"", "settings", {20 + 2 * 8, 36}},          // icon alone: two units each side
      {"OK", "", {14 + 2 * 12, 36}},               // text: three units each side
      {"Go", "computer", {20 + 8 + 14 + 24, 36}},  // icon, gap, text
      {"", "", {16, 36}},
  };
  const Theme theme = test_theme();
  const LayoutContext ctx{fake_text(), theme};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + "/" + c.icon);
    Button b(c.text, c.icon);
    EXPECT_EQ(b.min_size(ctx), c.min);
  }
}

// The paint of a button in a wide rectangle: icon and text centred as a pair.
TEST(ButtonTest, PaintPlacesIconBeforeTextCentred) {
  const Theme theme = test_theme();
  const LayoutContext ctx{fake_text(), theme};
  struct Case {
    const char* text;
    const char* icon;
    std::optional<Rect> icon_rect;
    // "Go" with its icon is 20 + 8 + 14 = 42 wide, so the pair starts at (100 - 42) / 2 = 29 and
    // the text at 29 + 28 = 57. "Debug" is 35 wide and starts at 32.5, so origins are not rounded
    // to whole units. Vertically the icon sits at (36 - 20) / 2 = 8 and the text at (36 - 18) / 2
    // = 9.
    std::optional<Point> text_origin;
  } cases[] = {
      {"", "settings", Rect{40, 8, 20, 20}, std::nullopt},
      {"Go", "computer", Rect{29, 8, 20, 20}, Point{57, 9}},
      {"Debug", "", std::nullopt, Point{32.5f, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Button b(c.text, c.icon);
    b.arrange({0, 0, 100, 36}, ctx);
    DisplayList list;
    b.paint(list, theme);
    // Both stay empty unless a matching command turns up, so comparing with nullopt below also
    // proves that nothing of that kind was painted.
    std::optional<Rect> icon;
    std::optional<Point> text;
    for (const auto& cmd : list.commands()) {
      if (auto* i = std::get_if<IconCmd>(&cmd.op)) {
        icon = i->rect;
        EXPECT_EQ(i->color, theme.colors.foreground);
      }
      if (auto* t = std::get_if<TextCmd>(&cmd.op)) {
        text = t->origin;
        EXPECT_EQ(t->text, c.text);
      }
    }
    EXPECT_EQ(icon, c.icon_rect);
    EXPECT_EQ(text, c.text_origin);
  }
}

TEST(ButtonTest, HighImportanceFillsWithPrimary) {
  const Theme theme = test_theme();
  const LayoutContext ctx{fake_text(), theme};
  for (auto importance : {Button::Importance::Normal, Button::Importance::High}) {
    Button b("Apply");
    b.set_importance(importance);
    b.arrange({0, 0, 80, 36}, ctx);
    DisplayList list;
    b.paint(list, theme);
    // Guards front() and back(), which are undefined on an empty list. The two lookups after it
    // depend on paint order: the background fill comes first and the text last. A new layer
    // painted before or after those makes std::get throw.
    ASSERT_FALSE(list.commands().empty());
    const auto& fill = std::get<FillRectCmd>(list.commands().front().op);
    const auto& text = std::get<TextCmd>(list.commands().back().op);
    const bool high = importance == Button::Importance::High;
    EXPECT_EQ(fill.color, high ? theme.primary : theme.colors.button);
    EXPECT_EQ(text.color, high ? theme.on_primary : theme.colors.foreground);
  }
}

TEST(ButtonTest, UnknownIconIsReportedAndNotDrawn) {
  Button b("", "noSuchIcon");
  const Theme theme = test_theme();
  const LayoutContext ctx{fake_text(), theme};
  // The same width as a button with no content at all: an icon name that can't be resolved
  // reserves no room.
  EXPECT_EQ(b.min_size(ctx).w, 16);
  b.arrange({0, 0, 36, 36}, ctx);
  DisplayList list;
  b.paint(list, theme);
  for (const auto& cmd : list.commands()) EXPECT_FALSE(std::holds_alternative<IconCmd>(cmd.op));
}

// A window with one button in the middle and empty space around it.
struct ButtonWindow {
  ButtonWindow() {
    auto row = std::make_unique<HBox>();
    // Keeps the buttons clear of x = 20, because the tests use the point {20, 50} as empty space.
    row->add(std::make_unique<Spacer>(Size{50, 10}));
    button = &row->add(std::make_unique<Button>("Press", "", [this] { ++clicks; }));
    other = &row->add(std::make_unique<Button>("Other"));
    win.set(std::move(row));
    // Tests aim at the buttons' rects straight after construction, so one frame is run first.
    win.frame();
  }
  Headless win{{400, 100}};
  // Not owned: the row, and through it the window, owns both buttons. Moving the row into the
  // window moves only the unique_ptr, so these addresses stay valid.
  Button* button;
  Button* other;
  // Atomic because the handler increments it on the worker thread while the test reads it from its
  // own.
  std::atomic<int> clicks{0};
};

// A click needs a primary press and a release over the same button. What happens in between, even
// leaving the window, doesn't matter as long as the pointer is back for the release.
TEST(ButtonTest, PointerActivation) {
  using Kind = PointerEvent::Kind;
  struct Step {
    Kind kind;
    char where;  // 'b' the button, 'o' the other button, 'x' empty space
    PointerButton which = PointerButton::Primary;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int clicks;
  } cases[] = {
      {"press and release over it", {{Kind::Press, 'b'}, {Kind::Release, 'b'}}, 1},
      {"dragged off and released outside",
       {{Kind::Press, 'b'}, {Kind::Move, 'x'}, {Kind::Release, 'x'}},
       0},
      {"dragged off and back",
       {{Kind::Press, 'b'}, {Kind::Move, 'x'}, {Kind::Move, 'b'}, {Kind::Release, 'b'}},
       1},
      {"press elsewhere dragged onto it",
       {{Kind::Press, 'x'}, {Kind::Move, 'b'}, {Kind::Release, 'b'}},
       0},
      {"press on another button released on it",
       {{Kind::Press, 'o'}, {Kind::Move, 'b'}, {Kind::Release, 'b'}},
       0},
      {"released on another button",
       {{Kind::Press, 'b'}, {Kind::Move, 'o'}, {Kind::Release, 'o'}},
       0},
      {"secondary button",
       {{Kind::Press, 'b', PointerButton::Secondary},
        {Kind::Release, 'b', PointerButton::Secondary}},
       0},
      {"two taps",
       {{Kind::Press, 'b'}, {Kind::Release, 'b'}, {Kind::Press, 'b'}, {Kind::Release, 'b'}},
       2},
      {"pointer leaves the window mid-press, comes back",
       {{Kind::Press, 'b'}, {Kind::Leave, 'x'}, {Kind::Move, 'b'}, {Kind::Release, 'b'}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so neither clicks nor a half-finished press carry over.
    ButtonWindow w;
    for (const auto& s : c.steps) {
      const Point p = s.where == 'b'   ? centre(w.button->rect())
                      : s.where == 'o' ? centre(w.other->rect())
                                       : Point{20, 50};
      w.win.pointer(s.kind, p, s.which);
    }
    EXPECT_EQ(w.clicks.load(), c.clicks);
  }
}

TEST(ButtonTest, SpaceActivatesTheFocusedButtonOncePerPress) {
  ButtonWindow w;
  w.win.key(Key::Space);
  EXPECT_EQ(w.clicks, 0) << "nothing has the focus when the window opens";
  w.win.tab();
  ASSERT_EQ(w.win.core.focused(), w.button);
  w.win.key(Key::Space);
  EXPECT_EQ(w.clicks, 1);
  // The count was already 1 before any release was sent: Space acts on the press, whereas a
  // pointer click acts on the release. Neither the repeat nor the release may add to it.
  w.win.key(Key::Space, ModNone, KeyAction::Repeat);
  w.win.key(Key::Space, ModNone, KeyAction::Release);
  EXPECT_EQ(w.clicks, 1);
  w.win.key(Key::Enter);
  EXPECT_EQ(w.clicks, 1) << "Return does not activate buttons";
  w.win.tab();
  w.win.key(Key::Space);
  EXPECT_EQ(w.clicks, 1) << "Space goes to the other button now";
}

TEST(ButtonTest, HandlerRunsOnTheWorkerWithoutTheWindowLock) {
  Headless win;
  std::thread::id handler_thread, worker_thread;
  Label* label = nullptr;
  auto box = std::make_unique<VBox>();
  label = &box->add(std::make_unique<Label>("before"));
  auto& button = box->add(std::make_unique<Button>("Go"));
  // A handler that touches widgets takes the window lock itself.
  button.set_on_click([&] {
    handler_thread = std::this_thread::get_id();
    label->set_text("after");
  });
  win.set(std::move(box));
  // Queued ahead of the key press, this records the worker's id for comparison with the handler's.
  win.core.post_task([&] { worker_thread = std::this_thread::get_id(); });
  win.tab();
  win.key(Key::Space);
  EXPECT_EQ(handler_thread, worker_thread);
  // Needed besides the equality above, which would also hold if everything ran on the test's own
  // thread.
  EXPECT_NE(handler_thread, std::this_thread::get_id());
  EXPECT_EQ(label->text(), "after");
}

// The tap flash fades over its duration. Its frames are due at fixed times counted
// from the tap, whenever they are asked for; a drawing thread that draws each frame
// when it falls due sees the flash fade and end, and then is asked for nothing more.
TEST(ButtonTest, TapFlashFramesAreDueAtFixedTimesAndEnd) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    // How late the drawing thread is after each deadline.
    std::chrono::milliseconds lateness;
    // At 16 ms a step, 12 steps reach 192 ms and the closing frame at 200 ms makes 13. When 500 ms
    // late, the first deadline is served at 516 ms, past the end, so that single frame already
    // shows no flash.
    size_t max_frames;  // after the first one
  } cases[] = {
      // 200 ms in steps of 16 ms, the last one at the end; lateness does not shift
      // the steps.
      {"on time", 0ms, 13},
      {"late", 7ms, 13},
      {"woken only after the end", 500ms, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ButtonWindow w;
    ManualClock clock;
    clock.drive(w.win.core);
    const Theme theme = w.win.core.theme();
    // Draws a frame and returns the alpha of the flash in it, or 0 if there is none. The flash
    // keeps the pressed colour and changes only its alpha, so alphas are equalised before
    // comparing.
    auto flash_alpha = [&] {
      const Color p = theme.colors.pressed;
      const DisplayList list = w.win.frame();
      for (const auto& cmd : list.commands()) {
        const auto* f = std::get_if<FillRectCmd>(&cmd.op);
        if (f && f->rect == w.button->rect() && f->color.with_alpha(p.a) == p && f->color.a > 0)
          return int(f->color.a);
      }
      return 0;
    };
    // Uses up the redraw left over from setting up the window, so that the later answers stem from
    // the tap.
    EXPECT_TRUE(w.win.core.take_dirty());
    EXPECT_EQ(flash_alpha(), 0);
    EXPECT_FALSE(w.win.core.next_frame_due());

    // The manual clock stands still during the click, so this is exactly the time from which the
    // deadlines count.
    const auto tap = clock.now();
    w.win.click(centre(w.button->rect()));
    EXPECT_EQ(w.clicks, 1) << "the handler does not wait for the animation";
    w.win.move({20, 50});  // no hover fill over the button
    ASSERT_TRUE(w.win.core.take_dirty());
    int alpha = flash_alpha();
    EXPECT_GT(alpha, 0) << "the flash shows at once";

    auto due = w.win.core.next_frame_due();
    ASSERT_TRUE(due);
    EXPECT_EQ(*due, tap + 16ms);
    clock.advance(5ms);
    EXPECT_EQ(w.win.core.next_frame_due(), due) << "a deadline, not a delay from now";
    EXPECT_FALSE(w.win.core.take_dirty()) << "not due yet";

    size_t frames = 0;
    while ((due = w.win.core.next_frame_due())) {
      // Also ends the loop if the window never stops asking for frames.
      ASSERT_LE(++frames, c.max_frames);
      EXPECT_LE(*due, tap + Button::kTapDuration);
      clock.set(*due + c.lateness);
      ASSERT_TRUE(w.win.core.take_dirty()) << "the frame is due once its time has come";
      const int now_alpha = flash_alpha();
      // Strictly lower each time, except that a frame without the flash may follow another.
      EXPECT_TRUE(now_alpha < alpha || now_alpha == 0) << "the flash fades: " << now_alpha;
      alpha = now_alpha;
    }
    EXPECT_EQ(alpha, 0) << "the last frame drawn has no flash";
    clock.advance(10s);
    EXPECT_FALSE(w.win.core.take_dirty());
    EXPECT_FALSE(w.win.core.next_frame_due());
  }
}

TEST(ButtonTest, FeedbackInThePaint) {
  ButtonWindow w;
  const Theme theme = w.win.core.theme();
  // Draws a new frame on each call and counts matches over the whole window, so a result of 1
  // doesn't tell which button it belongs to.
  auto count = [&](auto pred) {
    int n = 0;
    const DisplayList list = w.win.frame();
    for (const auto& cmd : list.commands()) n += pred(cmd.op);
    return n;
  };
  auto is_fill = [](Color c) {
    // The colour is captured by value because the returned predicate outlives the parameter.
    return [c](const DrawOp& op) {
      return std::holds_alternative<FillRectCmd>(op) && std::get<FillRectCmd>(op).color == c;
    };
  };
  auto focus_ring = [&](const DrawOp& op) {
    return std::holds_alternative<StrokeRectCmd>(op) &&
           std::get<StrokeRectCmd>(op).color == theme.focus;
  };
  EXPECT_EQ(count(is_fill(theme.colors.hover)), 0);
  EXPECT_EQ(count(focus_ring), 0);
  w.win.move(centre(w.button->rect()));
  EXPECT_EQ(count(is_fill(theme.colors.hover)), 1);
  w.win.move({20, 50});
  EXPECT_EQ(count(is_fill(theme.colors.hover)), 0);
  w.win.press(centre(w.button->rect()));
  // Held down, the press layer goes over the hovered fill, in the shade that keeps the
  // text readable.
  const Color hovered = composite(theme.colors.button, theme.colors.hover);
  EXPECT_EQ(count(is_fill(state_layer_for(theme.colors.pressed, hovered, theme.colors.foreground))),
            1)
      << "held down";
  w.win.tab();
  EXPECT_EQ(count(focus_ring), 1);
  w.win.activate(false);
  EXPECT_EQ(count(focus_ring), 0) << "no ring while the window is inactive";
  w.win.activate(true);
  EXPECT_EQ(count(focus_ring), 1);
}

}  // namespace
}  // namespace trellis::testing
