#include "toolkit/widget/entry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "support/headless_window.hpp"
#include "support/manual_clock.hpp"
#include "support/support.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/text/grapheme.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/label.hpp"

namespace trellis::testing {
namespace {

// A window like a small form: a button, an entry, a second entry, and empty space.
// Fake text: 7 units a character, so the first entry's text starts at x = 12.
struct EntryWindow {
  explicit EntryWindow(Size size = {400, 300}) : win(size) {
    auto col = std::make_unique<VBox>();
    button = &col->add(std::make_unique<Button>("Help"));
    entry = &col->add(std::make_unique<Entry>());
    other = &col->add(std::make_unique<Entry>());
    win.set(std::move(col));
    win.frame();
  }
  void focus_entry() {
    win.tab();
    win.tab();
    ASSERT_EQ(win.core.focused(), entry);
  }
  // Records submissions; `unfocus` makes the handler do what a program's handler
  // does after storing the value.
  void record_submits(bool unfocus = false) {
    entry->set_on_submit([this, unfocus](const std::string& text) {
      {
        std::lock_guard g(m);
        submitted.push_back(text);
        submit_thread = std::this_thread::get_id();
      }
      if (unfocus) entry->show_unfocused();
    });
  }
  std::vector<std::string> submits() {
    std::lock_guard g(m);
    return submitted;
  }
  // Window x of the caret stop before character `i` of the first entry.
  float char_x(int i) const { return entry->rect().x + 8 + 7.f * i - entry->scroll_offset(); }

  Headless win;
  Button* button;
  Entry* entry;
  Entry* other;
  std::mutex m;
  std::vector<std::string> submitted;
  std::thread::id submit_thread;
};

struct Look {
  bool caret = false, selection = false;
  Color underline;
};

Look look_of(EntryWindow& w) {
  const Theme theme = w.win.core.theme();
  const DisplayList list = w.win.frame();
  Look look;
  const Rect er = w.entry->rect();
  for (const auto& cmd : list.commands()) {
    // At rest the underline is the bottom edge of the field's outline; focused, the
    // field's bottom band painted over it.
    if (const auto* s = std::get_if<StrokeRectCmd>(&cmd.op); s && s->rect == er)
      look.underline = s->color;
    const auto* f = std::get_if<FillRectCmd>(&cmd.op);
    if (!f || f->rect.y < er.y || f->rect.bottom() > er.bottom()) continue;
    if (f->color == theme.selection) look.selection = true;
    if (f->rect.w == theme.sizes.caret_width && f->color == theme.colors.foreground)
      look.caret = true;
    if (f->rect == er && cmd.clip.bottom() == er.bottom() && cmd.clip.h == theme.sizes.input_border)
      look.underline = f->color;
  }
  return look;
}

// Keys into the first entry, focused; its text, cursor and anchor afterwards.
struct EditCase {
  const char* name;
  std::function<void(Headless&)> input;
  std::string text;
  size_t cursor, anchor;
};

void expect_edits(const std::vector<EditCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryWindow w;
    w.focus_entry();
    c.input(w.win);
    const TextEditState st = w.entry->edit_state();
    EXPECT_EQ(st.text, c.text);
    EXPECT_EQ(st.cursor, c.cursor);
    EXPECT_EQ(st.anchor, c.anchor);
    EXPECT_EQ(w.other->text(), "") << "only the focused entry edits";
  }
}

TEST(EntryTest, KeysEditTheText) {
  const std::u32string e_acute = U"\u00E9";
  expect_edits({
      {"typing", [](Headless& h) { h.type(U"192.168.1.20"); }, "192.168.1.20", 12, 12},
      {"non-ascii typing", [&](Headless& h) { h.type(U"caf" + e_acute); }, "caf\xC3\xA9", 5, 5},
      {"astral character", [](Headless& h) { h.type(U"a\U0001F600"); }, "a\xF0\x9F\x98\x80", 5, 5},
      {"backspace removes a whole two-byte letter",
       [&](Headless& h) {
         h.type(U"x" + e_acute);
         h.key(Key::Backspace);
       },
       "x", 1, 1},
      {"left steps over a combining sequence",
       [](Headless& h) {
         h.type(U"ae\u0301");
         h.key(Key::Left);
       },
       "ae\xCC\x81", 1, 1},
      {"delete removes a combining sequence",
       [](Headless& h) {
         h.type(U"e\u0301z");
         h.key(Key::Home);
         h.key(Key::Delete);
       },
       "z", 0, 0},
      {"shift+left selects, typing replaces",
       [](Headless& h) {
         h.type(U"abcd");
         h.key(Key::Left, ModShift);
         h.key(Key::Left, ModShift);
         h.type(U"X");
       },
       "abX", 3, 3},
      {"ctrl+left and ctrl+right by word",
       [](Headless& h) {
         h.type(U"one two three");
         h.key(Key::Left, ModCtrl);
         h.key(Key::Left, ModCtrl);
         h.key(Key::Right, ModCtrl);
       },
       "one two three", 7, 7},
      {"ctrl+shift+left selects a word",
       [](Headless& h) {
         h.type(U"one two");
         h.key(Key::Left, ModCtrl | ModShift);
       },
       "one two", 4, 7},
      {"ctrl+a selects everything",
       [](Headless& h) {
         h.type(U"abc");
         h.key(Key::Home);
         h.key(Key::A, ModCtrl);
       },
       "abc", 3, 0},
      {"home, end and auto-repeat",
       [](Headless& h) {
         h.type(U"abc");
         h.key(Key::Home);
         h.key(Key::Right, ModNone, KeyAction::Repeat);
         h.key(Key::Right, ModNone, KeyAction::Repeat);
         h.type(U"-");
         h.key(Key::End);
       },
       "ab-c", 4, 4},
      {"control characters are not typed", [](Headless& h) { h.type(U"a\u0007\u007F\u0085b"); },
       "ab", 2, 2},
      {"plain letter keys are left to the char events",
       [](Headless& h) {
         h.type(U"q");
         h.key(Key::A);
         h.key(Key::V);
         h.key(Key::Z);
         h.key(Key::Y);
       },
       "q", 1, 1},
  });
}

TEST(EntryTest, UndoAndRedo) {
  auto ctrl = [](Headless& h, Key k, unsigned more = ModNone) { h.key(k, ModCtrl | more); };
  expect_edits({
      {"a run of typing is one step",
       [&](Headless& h) {
         h.type(U"abc");
         ctrl(h, Key::Z);
       },
       "", 0, 0},
      {"moving the cursor ends the run",
       [&](Headless& h) {
         h.type(U"ab");
         h.key(Key::Left);
         h.type(U"XY");
         ctrl(h, Key::Z);
       },
       "ab", 1, 1},
      {"a run of deleting is one step, after the typing",
       [&](Headless& h) {
         h.type(U"abcd");
         h.key(Key::Backspace);
         h.key(Key::Backspace);
         ctrl(h, Key::Z);
       },
       "abcd", 4, 4},
      {"undoing twice goes back past both",
       [&](Headless& h) {
         h.type(U"abcd");
         h.key(Key::Backspace);
         ctrl(h, Key::Z);
         ctrl(h, Key::Z);
       },
       "", 0, 0},
      {"typing over a selection brings the selection back",
       [&](Headless& h) {
         h.type(U"hello");
         ctrl(h, Key::A);
         h.type(U"XYZ");
         ctrl(h, Key::Z);
       },
       "hello", 5, 0},
      {"a cut is a step of its own",
       [&](Headless& h) {
         h.type(U"abc");
         h.key(Key::Left, ModShift);
         ctrl(h, Key::X);
         ctrl(h, Key::Z);
       },
       "abc", 2, 3},
      {"ctrl+shift+z and ctrl+y redo",
       [&](Headless& h) {
         h.type(U"ab");
         h.key(Key::Backspace);
         ctrl(h, Key::Z);
         ctrl(h, Key::Z);
         ctrl(h, Key::Z, ModShift);
         ctrl(h, Key::Y);
       },
       "a", 1, 1},
      {"a change after undoing drops what could be redone",
       [&](Headless& h) {
         h.type(U"ab");
         ctrl(h, Key::Z);
         h.type(U"c");
         ctrl(h, Key::Y);
       },
       "c", 1, 1},
      {"a delete that deletes nothing is no step",
       [&](Headless& h) {
         h.type(U"ab");
         h.key(Key::Home);
         h.key(Key::Backspace);
         h.key(Key::End);
         h.type(U"c");
         ctrl(h, Key::Z);
       },
       "ab", 2, 2},
      {"nothing to undo or redo",
       [&](Headless& h) {
         ctrl(h, Key::Z);
         ctrl(h, Key::Y);
       },
       "", 0, 0},
  });

  // The program's own text is where undoing stops; a paste is a step.
  EntryWindow w;
  auto clipboard = std::make_shared<MemoryClipboard>();
  w.win.core.set_clipboard(clipboard);
  w.focus_entry();
  w.win.type(U"typed");
  w.entry->set_text("set");
  clipboard->set("+pasted");
  ctrl(w.win, Key::V);
  EXPECT_EQ(w.entry->text(), "set+pasted");
  ctrl(w.win, Key::Z);
  EXPECT_EQ(w.entry->text(), "set");
  ctrl(w.win, Key::Z);
  EXPECT_EQ(w.entry->text(), "set");
}

TEST(EntryTest, CaretStopsFromTheShaper) {
  // The real text system: a base letter and its combining mark are one cluster.
  WindowCore core(TextSystem::shared());
  auto entry = std::make_unique<Entry>();
  Entry& e = *entry;
  core.set_content(std::move(entry));
  for (Event ev : std::vector<Event>{KeyEvent{Key::Tab}, CharEvent{'x'}, CharEvent{'e'},
                                     CharEvent{0x301}, KeyEvent{Key::Left}}) {
    core.post(ev);
  }
  core.wait_idle();
  EXPECT_EQ(e.edit_state().cursor, 1u);
  core.post(KeyEvent{Key::Backspace});
  core.wait_idle();
  EXPECT_EQ(e.text(), "e\xCC\x81");
}

// An entry with the focus in a window of the real text system (the fake one lays text
// out left to right only), its clock stopped so that the caret shows in every frame.
struct ShapedEntry {
  explicit ShapedEntry(Size size = {400, 100}) : core(TextSystem::shared()) {
    clock.drive(core);
    core.set_size(size);
    auto e = std::make_unique<Entry>();
    entry = e.get();
    core.set_content(std::move(e));
    key(Key::Tab);
  }
  void send(Event e) {
    core.post(std::move(e));
    core.wait_idle();
  }
  void type(const std::u32string& text) {
    for (char32_t c : text) core.post(CharEvent{c});
    core.wait_idle();
  }
  void key(Key k, unsigned mods = ModNone) { send(KeyEvent{k, KeyAction::Press, mods}); }
  void pointer(PointerEvent::Kind kind, float x, unsigned mods = ModNone, int clicks = 1) {
    send(PointerEvent{kind, {x, centre(entry->rect()).y}, PointerButton::Primary, mods, clicks});
  }
  void click(float x, unsigned mods = ModNone, int clicks = 1) {
    pointer(PointerEvent::Kind::Press, x, mods, clicks);
    pointer(PointerEvent::Kind::Release, x, mods, clicks);
  }

  struct Drawn {
    Rect area;         // the text area: what the text is clipped to
    float text_x = 0;  // where the line's left end is drawn
    std::optional<Rect> caret;
    std::vector<Rect> selection;
  };
  Drawn frame() {
    DisplayList list(core.size());
    core.paint(list);
    Drawn d;
    bool text = false;
    for (const auto& cmd : list.commands()) {
      if (const auto* t = std::get_if<TextCmd>(&cmd.op)) {
        d.text_x = t->origin.x;
        d.area = cmd.clip;
        text = true;
      }
      const auto* f = std::get_if<FillRectCmd>(&cmd.op);
      if (!f || f->rect.y < entry->rect().y || f->rect.bottom() > entry->rect().bottom()) continue;
      if (f->color == theme.selection) d.selection.push_back(f->rect);
      if (f->color == theme.colors.foreground) {
        EXPECT_NEAR(f->rect.w, theme.sizes.caret_width, 1e-3f);
        d.caret = f->rect;
        d.area = cmd.clip;
      }
    }
    if (text) {
      EXPECT_FLOAT_EQ(d.text_x, d.area.x - entry->scroll_offset());
    }
    return d;
  }

  float width(std::string_view s) const { return TextSystem::shared().width(s, theme.sizes.text); }
  // Window x of every boundary of the line as it shows, left to right: 0 is its left
  // end, k the left edge of the k-th grapheme shown.
  std::vector<float> boundaries() {
    const float x0 = frame().text_x;
    const auto stops = TextSystem::shared().caret_stops(entry->text(), theme.sizes.text);
    std::vector<float> out{x0};
    std::vector<CaretStops::Span> spans = stops.spans;
    std::sort(spans.begin(), spans.end(),
              [](const auto& a, const auto& b) { return a.left < b.left; });
    for (const auto& s : spans) out.push_back(x0 + s.right);
    return out;
  }
  // Where the grapheme starting at byte `offset` shows, in window x.
  CaretStops::Span shown(size_t offset) {
    const float x0 = frame().text_x;
    const auto stops = TextSystem::shared().caret_stops(entry->text(), theme.sizes.text);
    const size_t i = size_t(std::find(stops.offsets.begin(), stops.offsets.end(), offset) -
                            stops.offsets.begin());
    EXPECT_LT(i, stops.spans.size()) << "no grapheme at " << offset;
    if (i >= stops.spans.size()) return {};
    return {x0 + stops.spans[i].left, x0 + stops.spans[i].right};
  }

  ManualClock clock;
  WindowCore core;
  Entry* entry = nullptr;
  const Theme theme = core.theme();
};

// Whether the caret is drawn at window x `at`: one of its sides on it.
::testing::AssertionResult caret_at(const std::optional<Rect>& caret, float at) {
  if (!caret) return ::testing::AssertionFailure() << "no caret drawn";
  if (std::abs(caret->x - at) < 1e-3f || std::abs(caret->right() - at) < 1e-3f)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "caret from " << caret->x << " to " << caret->right() << ", not at " << at;
}

// The text stands at the side its paragraph starts from, which its first strong
// character decides: right-to-left text at the right edge of the area, all else (an
// empty entry too) at the left. On the right, room is left only for a caret that
// would stand after a left-to-right glyph at the right end.
TEST(EntryBidiTest, TextStandsAtTheSideItsParagraphStartsFrom) {
  const float room = Entry::kCaretGap + ShapedEntry().theme.sizes.caret_width;
  struct Case {
    const char* name;
    std::u32string text;
    bool right;
    float right_room;
  } cases[] = {
      {"empty", U"", false, 0},
      {"latin", U"abc", false, 0},
      {"latin then hebrew", U"abc \u05D0\u05D1", false, 0},
      {"digits then latin then hebrew", U"12 abc \u05D0", false, 0},
      {"hebrew", U"\u05D0\u05D1", true, 0},
      {"hebrew then latin", U"\u05D0\u05D1\u05D2 abc", true, 0},
      {"brackets around hebrew", U"(\u05D0)", true, 0},
      {"arabic", U"\u0645\u0631\u062D\u0628\u0627", true, 0},
      // Digits are weak: the Hebrew after them makes the paragraph, and the digits
      // show at its right end, where the caret after them stands clear of them.
      {"digits then hebrew", U"12 \u05D0\u05D1", true, room},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShapedEntry e;
    e.type(c.text);
    const auto d = e.frame();
    const float text_width = e.width(e.entry->text());
    if (c.text.empty()) {
      ASSERT_TRUE(d.caret);
      EXPECT_FLOAT_EQ(d.caret->x, d.area.x + Entry::kCaretGap) << "after the empty line's start";
    } else if (c.right) {
      EXPECT_NEAR(d.text_x + text_width, d.area.right() - c.right_room, 1e-3f);
    } else {
      EXPECT_FLOAT_EQ(d.text_x, d.area.x);
    }
    // Emptied again, it stands at the left.
    e.key(Key::A, ModCtrl);
    e.key(Key::Delete);
    EXPECT_EQ(e.entry->scroll_offset(), 0);
  }
}

// Hebrew typed into an entry starts at its right edge and grows leftwards: the first
// letter stays where it is while the next shows to its left, the caret after the last
// one at the line's left end, clear of it by the caret's gap on that side. The arrow
// keys go the way they point, Home and End to the logical start and end.
TEST(EntryBidiTest, TypedHebrewGrowsLeftwardsFromTheRightEdge) {
  ShapedEntry e;
  const float gap = Entry::kCaretGap;
  e.type(U"\u05D0");
  auto d = e.frame();
  const float right = d.area.right();
  EXPECT_NEAR(e.shown(0).left, right - e.width("\u05D0"), 1e-3f);
  EXPECT_NEAR(e.shown(0).right, right, 1e-3f);
  EXPECT_NEAR(d.caret->right(), right - e.width("\u05D0") - gap, 1e-3f);
  e.type(U"\u05D1");
  d = e.frame();
  EXPECT_NEAR(e.shown(0).left, right - e.width("\u05D0"), 1e-3f) << "stays put";
  EXPECT_NEAR(e.shown(0).right, right, 1e-3f) << "stays put";
  const float both = e.width("\u05D0\u05D1");
  EXPECT_NEAR(e.shown(2).right, right - e.width("\u05D0"), 1e-3f) << "the second to its left";
  EXPECT_NEAR(d.caret->right(), right - both - gap, 1e-3f);

  struct Step {
    Key key;
    size_t cursor;
    float caret_right;  // from the area's right edge
  } steps[] = {
      {Key::Home, 0, 0},  // the start, drawn inside the line as at a left-to-right start
      {Key::Left, 2, -e.width("\u05D0")},
      {Key::Left, 4, -both - gap},
      {Key::Right, 2, -e.width("\u05D0")},
      {Key::End, 4, -both - gap},
  };
  for (const auto& s : steps) {
    e.key(s.key);
    SCOPED_TRACE("after key " + std::to_string(int(s.key)));
    EXPECT_EQ(e.entry->edit_state().cursor, s.cursor);
    EXPECT_NEAR(e.frame().caret->right(), right + s.caret_right, 1e-3f);
  }
}

// Hebrew typed after Latin shows right to left: each new letter appears to the left
// of the one before, the caret stays where the Hebrew starts, and moves the way the
// arrows point; a selection across the change of direction shows in two pieces.
TEST(EntryBidiTest, HebrewAfterLatinShowsRightToLeft) {
  ShapedEntry e;
  e.type(U"ab \u05D0\u05D1");
  ASSERT_EQ(e.entry->text(), "ab \u05D0\u05D1");
  const float after_space = e.width("ab ");
  const float whole = e.width(e.entry->text());
  const float alef = e.width("\u05D0");
  auto d = e.frame();
  EXPECT_EQ(e.entry->edit_state().cursor, 7u);
  EXPECT_FLOAT_EQ(d.text_x, d.area.x) << "a left-to-right paragraph";
  EXPECT_NEAR(d.caret->right(), d.text_x + after_space, 1e-3f)
      << "at the end: where the Hebrew starts, on the side of ב";
  e.key(Key::Right);  // over ב, which shows left of א: before it in the text
  d = e.frame();
  EXPECT_EQ(e.entry->edit_state().cursor, 5u);
  EXPECT_NEAR(d.caret->right(), d.text_x + whole - alef, 1e-3f);
  // b, the space and א: from 1 to 5.
  e.key(Key::Home);
  e.key(Key::Right);
  for (int i = 0; i < 3; ++i) e.key(Key::Right, ModShift);
  EXPECT_EQ(e.entry->edit_state().selection(), (std::pair<size_t, size_t>{1, 5}));
  d = e.frame();
  ASSERT_EQ(d.selection.size(), 2u);
  EXPECT_NEAR(d.selection[0].x - d.text_x, e.width("a"), 1e-3f);
  EXPECT_NEAR(d.selection[0].right() - d.text_x, after_space, 1e-3f);
  EXPECT_NEAR(d.selection[1].x - d.text_x, whole - alef, 1e-3f);
  EXPECT_NEAR(d.selection[1].right() - d.text_x, whole, 1e-3f);
}

// Text longer than the entry scrolls so that the caret stays in view, whichever way
// it runs: typed, moved over with the arrow keys, at either end; typed into near its
// start, the text before the caret stays where it shows; deleted until it fits, it
// stands at its start side again.
TEST(EntryBidiTest, LongTextScrollsToKeepTheCaretInViewInBothDirections) {
  struct Case {
    const char* name;
    char32_t first;  // letters from here on
    bool rtl;
  } cases[] = {{"latin", U'a', false}, {"hebrew", U'\u05D0', true}};
  const float room = Entry::kCaretGap + ShapedEntry().theme.sizes.caret_width;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShapedEntry e({200, 100});
    auto in_view = [&](const char* when, int i) {
      const auto d = e.frame();
      ASSERT_TRUE(d.caret);
      EXPECT_GE(d.caret->x, d.area.x - 1e-3f) << when << " " << i;
      EXPECT_LE(d.caret->right(), d.area.right() + 1e-3f) << when << " " << i;
    };
    for (int i = 0; i < 50; ++i) {
      e.type(std::u32string(1, char32_t(c.first + i % 20)));
      in_view("typed", i);
    }
    const float text_width = e.width(e.entry->text());
    auto d = e.frame();
    ASSERT_GT(text_width, d.area.w * 1.5f);
    // The end shows, up to the caret after it at the edge of the area.
    if (c.rtl) {
      EXPECT_NEAR(d.text_x - room, d.area.x, 1e-3f);
    } else {
      EXPECT_NEAR(d.text_x + text_width + room, d.area.right(), 1e-3f);
    }
    e.key(Key::Home);
    d = e.frame();
    if (c.rtl) {
      EXPECT_NEAR(d.text_x + text_width, d.area.right(), 1e-3f);
    } else {
      EXPECT_FLOAT_EQ(d.text_x, d.area.x);
    }
    // Typed near the start, the text before the caret stays where it shows.
    for (int i = 0; i < 3; ++i) e.key(Key::Right);
    const auto first = e.shown(0);
    e.type(std::u32string(1, c.first));
    EXPECT_NEAR(e.shown(0).left, first.left, 1e-3f) << "the first letter moved";
    for (int i = 0; i < 40; ++i) {
      e.key(Key::Right);
      in_view("right", i);
    }
    e.key(Key::End);
    in_view("end", 0);
    for (int i = 0; i < 46; ++i) e.key(Key::Backspace);
    d = e.frame();
    if (c.rtl) {
      EXPECT_NEAR(d.text_x + e.width(e.entry->text()), d.area.right(), 1e-3f);
    } else {
      EXPECT_FLOAT_EQ(d.text_x, d.area.x);
    }
  }
}

// A click puts the caret at the glyph boundary nearest to it, on the side of it that
// was clicked, where the direction changes too, and what is typed then shows there.
// "abc אבג 123" shows "abc 123 גבא"; clicks are given by a boundary of that (0 its
// left end, k the left edge of the k-th grapheme shown) and the side clicked.
TEST(EntryBidiTest, ClicksPutTheCaretOnTheirSideOfADirectionChange) {
  const std::u32string text = U"abc \u05D0\u05D1\u05D2 123";
  enum Side { Left = -1, Right = 1, FarLeft = -4, FarRight = 20 };
  struct Click {
    size_t boundary;
    Side side;
    size_t cursor;
  } clicks[] = {
      {0, FarLeft, 0}, {0, Right, 0}, {2, Left, 2},      {4, Left, 4},   {4, Right, 11},
      {6, Right, 13},  {7, Left, 14}, {7, Right, 11},    {8, Right, 10}, {10, Right, 6},
      {10, Left, 6},   {11, Left, 4}, {11, FarRight, 4},
  };
  for (const auto& k : clicks) {
    SCOPED_TRACE("boundary " + std::to_string(k.boundary) + " side " + std::to_string(k.side));
    ShapedEntry e;
    e.type(text);
    const std::vector<float> b = e.boundaries();
    e.click(b.at(k.boundary) + float(k.side));
    EXPECT_EQ(e.entry->edit_state().cursor, k.cursor);
    EXPECT_FALSE(e.entry->edit_state().has_selection());
    EXPECT_TRUE(caret_at(e.frame().caret, b.at(k.boundary)));
  }

  // Typing after the click: the character shows where the caret was.
  struct Typed {
    size_t boundary;
    Side side;
    char32_t c;
    size_t at;  // its offset in the text
  } typed[] = {
      {11, FarRight, U'\u05D4', 4},  // ה, right of א
      {4, Left, U'x', 4},            // after the space
      {4, Right, U'0', 11},          // before the digits
  };
  for (const auto& t : typed) {
    SCOPED_TRACE("typed at boundary " + std::to_string(t.boundary));
    ShapedEntry e;
    e.type(text);
    const float x = e.boundaries().at(t.boundary);
    e.click(x + float(t.side));
    e.type(std::u32string(1, t.c));
    EXPECT_NEAR(e.shown(t.at).left, x, 1e-3f);
    EXPECT_TRUE(caret_at(e.frame().caret, t.c == U'\u05D4' ? x : e.shown(t.at).right));
  }
}

// Selections made with the pointer across a change of direction: a drag and a
// Shift+click take the logical range between the two places (shown in pieces), a
// double click the word of the character under the pointer, whichever half of it.
TEST(EntryBidiTest, PointerSelectionsAcrossADirectionChange) {
  const std::u32string text = U"abc \u05D0\u05D1\u05D2 123";  // shows "abc 123 גבא"
  {
    ShapedEntry e;
    e.type(text);
    const auto b = e.boundaries();
    // From the left half of "b" to the left half of ב: "bc אב".
    e.pointer(PointerEvent::Kind::Press, b[1] + 1);
    e.pointer(PointerEvent::Kind::Move, b[9] + 1);
    e.pointer(PointerEvent::Kind::Release, b[9] + 1);
    EXPECT_EQ(e.entry->edit_state().selection(), (std::pair<size_t, size_t>{1, 8}));
    auto d = e.frame();
    ASSERT_EQ(d.selection.size(), 2u);
    EXPECT_NEAR(d.selection[0].x, b[1], 1e-3f);
    EXPECT_NEAR(d.selection[0].right(), b[4], 1e-3f);
    EXPECT_NEAR(d.selection[1].x, b[9], 1e-3f);
    EXPECT_NEAR(d.selection[1].right(), b[11], 1e-3f);
    EXPECT_TRUE(caret_at(d.caret, b[9]));
    // Shift+click in the right half of "2" takes the selection to after it.
    e.click(b[6] - 1, ModShift);
    EXPECT_EQ(e.entry->edit_state().anchor, 1u);
    EXPECT_EQ(e.entry->edit_state().cursor, 13u);
    d = e.frame();
    ASSERT_EQ(d.selection.size(), 2u);
    EXPECT_NEAR(d.selection[0].x, b[1], 1e-3f);
    EXPECT_NEAR(d.selection[0].right(), b[6], 1e-3f);  // "bc " and "12"
    EXPECT_NEAR(d.selection[1].x, b[7], 1e-3f);        // " גבא"
    EXPECT_NEAR(d.selection[1].right(), b[11], 1e-3f);
  }
  enum Side { Left = -1, Right = 1 };
  struct DoubleClick {
    size_t boundary;
    Side side;
    const char* selected;
  } doubles[] = {
      {3, Left, "abc"},                  // the right half of "c", before the space
      {8, Right, "\u05D0\u05D1\u05D2"},  // the left half of ג, after which the space comes
      {10, Left, "\u05D0\u05D1\u05D2"},  // the left half of ב
      {11, Left, "\u05D0\u05D1\u05D2"},  // the right half of א
      {4, Right, "123"},                 // the left half of "1"
      {7, Left, "123"},                  // the right half of "3", the end of the text
      {8, Left, " "},                    // the space between the Hebrew and the digits
  };
  for (const auto& k : doubles) {
    SCOPED_TRACE("double click at boundary " + std::to_string(k.boundary));
    ShapedEntry e;
    e.type(text);
    const float x = e.boundaries().at(k.boundary) + float(k.side);
    e.click(x);
    e.click(x, ModNone, 2);
    EXPECT_EQ(e.entry->edit_state().selected_text(), k.selected);
  }
}

// The arrow keys move the caret the way they point on the screen, over left-to-right,
// right-to-left and mixed lines: from Home every Right (or from the far end every
// Left) moves it one grapheme boundary along as the line shows, until it reaches the
// end, where it stays; Home and End go to the logical ends.
TEST(EntryBidiTest, ArrowsStepOneBoundaryAlongTheScreen) {
  struct Case {
    const char* name;
    std::u32string text;
  } cases[] = {
      {"latin", U"abc de"},
      {"hebrew", U"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
      {"hebrew in latin", U"abc \u05D0\u05D1\u05D2 123"},
      {"latin in hebrew", U"\u05D0\u05D1\u05D2 abc \u05D3"},
      {"combining mark", U"e\u0301x\u05D0\u05B8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShapedEntry e;
    e.type(c.text);
    const std::vector<float> b = e.boundaries();
    const size_t n = b.size() - 1;  // graphemes shown
    // The boundary the caret shows at (at an end of the line, clear of it by the gap).
    const auto at = [&] {
      const auto caret = e.frame().caret;
      if (!caret) return -1;
      for (size_t k = 0; k < b.size(); ++k) {
        const float off = std::min(std::abs(caret->x - b[k]), std::abs(caret->right() - b[k]));
        if (off <= Entry::kCaretGap + 1e-3f) return int(k);
      }
      return -1;
    };
    const bool rtl = c.text[0] >= 0x590;
    e.key(Key::Home);
    EXPECT_EQ(e.entry->edit_state().cursor, 0u);
    EXPECT_EQ(at(), rtl ? int(n) : 0) << "Home: the logical start";
    // From the start side, toward the other end and back.
    const Key away = rtl ? Key::Left : Key::Right, back = rtl ? Key::Right : Key::Left;
    const int dir = rtl ? -1 : 1;
    e.key(back);
    EXPECT_EQ(at(), rtl ? int(n) : 0) << "already at that end";
    for (int press = 1; press <= int(n); ++press) {
      e.key(away);
      EXPECT_EQ(at(), (rtl ? int(n) : 0) + dir * press) << "press " << press;
    }
    e.key(away);
    EXPECT_EQ(at(), rtl ? 0 : int(n)) << "stays at the far end";
    for (int press = 1; press <= int(n); ++press) {
      e.key(back);
      EXPECT_EQ(at(), (rtl ? 0 : int(n)) - dir * press) << "back, press " << press;
    }
    e.key(Key::End);
    EXPECT_EQ(e.entry->edit_state().cursor, e.entry->text().size()) << "End: the logical end";
  }
}

// Where the keys leave the cursor (the offset typing goes to), the selection's anchor
// and the boundary the caret shows at, at changes of direction too. "אבג abc" shows
// "abc גבא" (boundary 0 its left end, 7 its right end), "ab אב" shows "ab בא".
TEST(EntryBidiTest, KeysMoveAndSelectTheWayTheyPoint) {
  const std::u32string rtl = U"\u05D0\u05D1\u05D2 abc", mixed = U"ab \u05D0\u05D1";
  struct Press {
    Key key;
    bool shift = false;
  };
  const Press home{Key::Home}, end{Key::End}, left{Key::Left}, right{Key::Right};
  const Press shift_left{Key::Left, true}, shift_right{Key::Right, true};
  const Press shift_home{Key::Home, true}, shift_end{Key::End, true};
  struct Case {
    const char* name;
    std::u32string text;
    std::vector<Press> keys;
    size_t cursor, anchor;
    size_t shown;  // the boundary the caret shows at
  } cases[] = {
      {"typed", rtl, {}, 10, 10, 3},
      {"home: the right end", rtl, {home}, 0, 0, 7},
      {"home, right stays", rtl, {home, right}, 0, 0, 7},
      {"home, left: after the first letter", rtl, {home, left}, 2, 2, 6},
      {"home, left, left", rtl, {home, left, left}, 4, 4, 5},
      {"over the space into latin", rtl, {home, left, left, left, left, left}, 9, 9, 2},
      {"end, left: back over c", rtl, {end, left}, 9, 9, 2},
      {"end, right: over the space", rtl, {end, right}, 6, 6, 4},
      {"shift+left from home", rtl, {home, shift_left}, 2, 0, 6},
      {"shift+left twice from home", rtl, {home, shift_left, shift_left}, 4, 0, 5},
      {"shift+right from home selects nothing", rtl, {home, shift_right}, 0, 0, 7},
      {"shift+end from home", rtl, {home, shift_end}, 10, 0, 3},
      {"shift+home from the end", rtl, {shift_home}, 0, 10, 7},
      {"left collapses to the selection's left end",
       rtl,
       {home, shift_left, shift_left, left},
       4,
       4,
       5},
      {"right collapses to its right end", rtl, {home, shift_left, shift_left, right}, 0, 0, 7},
      {"mixed: typed", mixed, {}, 7, 7, 3},
      {"mixed: right over bet", mixed, {right}, 5, 5, 4},
      {"mixed: left over the space", mixed, {left}, 2, 2, 2},
      {"mixed: right twice", mixed, {right, right}, 3, 3, 5},
      {"mixed: right to the end stays", mixed, {right, right, right}, 3, 3, 5},
      {"mixed: shift+right twice", mixed, {shift_right, shift_right}, 3, 7, 5},
      {"mixed: home, shift+right thrice",
       mixed,
       {home, shift_right, shift_right, shift_right},
       3,
       0,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShapedEntry e;
    e.type(c.text);
    for (const Press& p : c.keys) e.key(p.key, p.shift ? ModShift : ModNone);
    EXPECT_EQ(e.entry->edit_state().cursor, c.cursor);
    EXPECT_EQ(e.entry->edit_state().anchor, c.anchor);
    EXPECT_TRUE(caret_at(e.frame().caret, e.boundaries().at(c.shown)));
  }
  // Typed where Home and Left leave the caret, a letter lands after the first one.
  ShapedEntry e;
  e.type(U"\u05D0\u05D1");
  e.key(Key::Home);
  e.key(Key::Left);
  e.type(U"\u05D2");
  EXPECT_EQ(e.entry->text(), "\u05D0\u05D2\u05D1");
}

TEST(EntryTest, PointerPlacesAndSelects) {
  EntryWindow w;
  w.entry->set_text("one two three");
  w.win.frame();
  const float y = centre(w.entry->rect()).y;
  w.win.click({w.char_x(5) + 1, y});
  EXPECT_EQ(w.win.core.focused(), w.entry);
  EXPECT_EQ(w.entry->edit_state().cursor, 5u);
  EXPECT_FALSE(w.entry->edit_state().has_selection());

  // Drag from before "two" to the middle of "three".
  w.win.press({w.char_x(4), y});
  w.win.move({w.char_x(10) - 2, y});
  w.win.release({w.char_x(10) - 2, y});
  EXPECT_EQ(w.entry->edit_state().selection(), (std::pair<size_t, size_t>{4, 10}));

  w.win.send(PointerEvent{
      PointerEvent::Kind::Press, {w.char_x(9), y}, PointerButton::Primary, ModNone, 2});
  w.win.release({w.char_x(9), y});
  EXPECT_EQ(w.entry->edit_state().selected_text(), "three");

  // A triple click: the word after the second press, everything after the third.
  const Point in_two{w.char_x(5) + 1, y};
  for (int clicks : {1, 2, 3}) {
    w.win.pointer(PointerEvent::Kind::Press, in_two, PointerButton::Primary, clicks);
    w.win.release(in_two);
    if (clicks == 2) {
      EXPECT_EQ(w.entry->edit_state().selected_text(), "two");
    }
  }
  EXPECT_EQ(w.entry->edit_state().selection(), (std::pair<size_t, size_t>{0, 13}));
  EXPECT_EQ(w.entry->edit_state().cursor, 13u);

  // A click right of the text puts the cursor at the end.
  w.win.click({w.entry->rect().right() - 2, y});
  EXPECT_EQ(w.entry->edit_state().cursor, 13u);
}

TEST(EntryTest, LongTextScrollsToKeepTheCursorVisible) {
  // A 200-unit window: the entry is 192 wide, its text area 176 (25 characters).
  EntryWindow w({200, 300});
  w.focus_entry();
  const float area = w.entry->rect().w - 16;
  auto cursor_visible = [&] {
    const float x = w.char_x(int(w.entry->edit_state().cursor)) - (w.entry->rect().x + 8);
    return x >= 0 && x <= area;
  };
  std::u32string forty;
  for (int i = 0; i < 40; ++i) forty += char32_t('a' + i % 26);
  for (char32_t c : forty) {
    w.win.type(std::u32string(1, c));
    ASSERT_TRUE(cursor_visible()) << "after " << w.entry->text().size() << " characters";
  }
  EXPECT_GT(w.entry->scroll_offset(), 0);
  EXPECT_EQ(w.entry->text().size(), 40u) << "stored whole, not shortened";
  w.win.key(Key::Home);
  EXPECT_EQ(w.entry->scroll_offset(), 0);
  for (int i = 0; i < 30; ++i) {
    w.win.key(Key::Right);
    ASSERT_TRUE(cursor_visible()) << "after " << i << " steps right";
  }
  w.win.key(Key::End);
  EXPECT_TRUE(cursor_visible());
  // Deleting from the end pulls the text back so no empty space is left at the right.
  for (int i = 0; i < 30; ++i) w.win.key(Key::Backspace);
  EXPECT_EQ(w.entry->scroll_offset(), 0);
  // The text is drawn shifted by the scroll and clipped to the text area.
  w.win.key(Key::A, ModCtrl);
  w.win.type(U"abcdefghijklmnopqrstuvwxyz0123456789");
  const DisplayList list = w.win.frame();
  bool found = false;
  for (const auto& cmd : list.commands()) {
    if (const auto* t = std::get_if<TextCmd>(&cmd.op); t && t->text.size() == 36) {
      found = true;
      EXPECT_FLOAT_EQ(t->origin.x, w.entry->rect().x + 8 - w.entry->scroll_offset());
      EXPECT_EQ(cmd.clip.w, area);
    }
  }
  EXPECT_TRUE(found);
}

TEST(EntryTest, SubmitSemantics) {
  struct Case {
    const char* name;
    std::function<void(EntryWindow&)> input;
    std::vector<std::string> submits;
  } cases[] = {
      {"return", [](EntryWindow& w) { w.win.key(Key::Enter); }, {"abc"}},
      {"keypad enter", [](EntryWindow& w) { w.win.key(Key::KpEnter); }, {"abc"}},
      {"auto-repeat submits each time",
       [](EntryWindow& w) {
         w.win.key(Key::Enter);
         w.win.key(Key::Enter, ModNone, KeyAction::Repeat);
         w.win.key(Key::Enter, ModNone, KeyAction::Repeat);
         w.win.key(Key::Enter, ModNone, KeyAction::Release);
       },
       {"abc", "abc", "abc"}},
      {"the whole text, wherever the cursor is",
       [](EntryWindow& w) {
         w.win.key(Key::Left, ModShift);
         w.win.key(Key::Enter);
       },
       {"abc"}},
      {"tab does not submit", [](EntryWindow& w) { w.win.tab(); }, {}},
      {"return after tab goes elsewhere",
       [](EntryWindow& w) {
         w.win.tab();
         w.win.key(Key::Enter);
       },
       {}},
      {"losing focus to a click does not submit",
       [](EntryWindow& w) { w.win.click(centre(w.button->rect())); },
       {}},
      {"window deactivation does not submit", [](EntryWindow& w) { w.win.activate(false); }, {}},
      {"typing and editing do not submit",
       [](EntryWindow& w) {
         w.win.type(U"d");
         w.win.key(Key::Backspace);
         w.win.key(Key::A, ModCtrl);
       },
       {}},
      {"the empty text submits too",
       [](EntryWindow& w) {
         w.win.key(Key::A, ModCtrl);
         w.win.key(Key::Delete);
         w.win.key(Key::Enter);
       },
       {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryWindow w;
    w.record_submits();
    w.focus_entry();
    w.win.type(U"abc");
    c.input(w);
    EXPECT_EQ(w.submits(), c.submits);
    if (!c.submits.empty()) {
      EXPECT_NE(w.submit_thread, std::this_thread::get_id()) << "runs on the worker";
    }
  }
}

std::string describe(Key key, unsigned mods, KeyAction action) {
  std::string s;
  if (mods & ModShift) s += "Shift+";
  if (mods & ModCtrl) s += "Ctrl+";
  if (mods & ModAlt) s += "Alt+";
  if (mods & ModSuper) s += "Super+";
  switch (key) {
    case Key::Enter:
      s += "Return";
      break;
    case Key::KpEnter:
      s += "KpEnter";
      break;
    case Key::Space:
      s += "Space";
      break;
    case Key::Escape:
      s += "Escape";
      break;
    default:
      s += "key " + std::to_string(int(key));
  }
  if (action == KeyAction::Repeat) s += " (repeat)";
  if (action == KeyAction::Release) s += " (release)";
  return s;
}

// Return and the keypad's Enter submit whatever modifiers are held, auto-repeat
// included; their release and other keys do not. A submit drops the selection and
// leaves the cursor where it was, so typing afterwards adds to the text instead of
// replacing a selection that the unfocused look no longer shows.
TEST(EntryTest, SubmitKeysModifiersAndTheSelection) {
  enum class Select { All, LastTwoBackwards };
  struct Case {
    Key key;
    unsigned mods;
    KeyAction action;
    Select select;
    bool submits;
    size_t cursor_after;  // the selection after the key: the anchor is on the cursor
    std::string after_typing;
  } cases[] = {
      {Key::Enter, ModNone, KeyAction::Press, Select::All, true, 3, "abcZ"},
      {Key::KpEnter, ModNone, KeyAction::Press, Select::All, true, 3, "abcZ"},
      {Key::Enter, ModShift, KeyAction::Press, Select::All, true, 3, "abcZ"},
      {Key::Enter, ModCtrl, KeyAction::Press, Select::All, true, 3, "abcZ"},
      {Key::Enter, ModAlt, KeyAction::Press, Select::All, true, 3, "abcZ"},
      {Key::Enter, ModSuper, KeyAction::Press, Select::All, true, 3, "abcZ"},
      {Key::KpEnter, ModAlt, KeyAction::Press, Select::All, true, 3, "abcZ"},
      {Key::KpEnter, ModSuper, KeyAction::Press, Select::All, true, 3, "abcZ"},
      {Key::Enter, ModShift | ModCtrl | ModAlt | ModSuper, KeyAction::Press, Select::All, true, 3,
       "abcZ"},
      {Key::Enter, ModNone, KeyAction::Repeat, Select::All, true, 3, "abcZ"},
      {Key::KpEnter, ModAlt, KeyAction::Repeat, Select::All, true, 3, "abcZ"},
      {Key::Enter, ModNone, KeyAction::Press, Select::LastTwoBackwards, true, 1, "aZbc"},
      {Key::Enter, ModSuper, KeyAction::Press, Select::LastTwoBackwards, true, 1, "aZbc"},
      // Not a submit: the selection stays and typing replaces it.
      {Key::Enter, ModNone, KeyAction::Release, Select::All, false, 3, "Z"},
      {Key::KpEnter, ModSuper, KeyAction::Release, Select::All, false, 3, "Z"},
      {Key::Space, ModNone, KeyAction::Press, Select::All, false, 3, "Z"},
      {Key::Escape, ModAlt, KeyAction::Press, Select::All, false, 3, "Z"},
      {Key::Enter, ModAlt, KeyAction::Release, Select::LastTwoBackwards, false, 1, "aZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.key, c.mods, c.action) +
                 (c.select == Select::All ? ", all selected" : ", two selected backwards"));
    EntryWindow w;
    w.record_submits(/*unfocus=*/true);
    w.focus_entry();
    w.win.type(U"abc");
    if (c.select == Select::All) {
      w.win.key(Key::A, ModCtrl);
    } else {
      w.win.key(Key::Left, ModShift);
      w.win.key(Key::Left, ModShift);
    }
    const TextEditState before = w.entry->edit_state();
    ASSERT_TRUE(before.has_selection());
    w.win.key(c.key, c.mods, c.action);
    EXPECT_EQ(w.submits(),
              c.submits ? std::vector<std::string>{"abc"} : std::vector<std::string>{});
    const TextEditState after = w.entry->edit_state();
    EXPECT_EQ(after.cursor, c.cursor_after);
    EXPECT_EQ(after.anchor, c.submits ? c.cursor_after : before.anchor);
    w.win.type(U"Z");
    EXPECT_EQ(w.entry->text(), c.after_typing);
  }
}

TEST(EntryTest, SettingTextNeverSubmits) {
  EntryWindow w;
  w.entry->set_text("192.168.1.20");  // before the handler is attached
  w.record_submits();
  w.entry->set_text("10.0.0.5");
  w.win.core.wait_idle();
  EXPECT_TRUE(w.submits().empty());
  EXPECT_EQ(w.entry->text(), "10.0.0.5");
  EXPECT_EQ(w.entry->edit_state().cursor, 8u);
}

TEST(EntryTest, LostFocusLookAndItsRecovery) {
  struct Case {
    const char* name;
    std::function<void(EntryWindow&)> action;
    bool focused_look_after;
  } cases[] = {
      {"nothing", [](EntryWindow&) {}, false},
      {"typing", [](EntryWindow& w) { w.win.type(U"d"); }, false},
      {"a click into the same entry", [](EntryWindow& w) { w.win.click(centre(w.entry->rect())); },
       false},
      {"tab away and shift+tab back",
       [](EntryWindow& w) {
         w.win.tab();
         w.win.tab(ModShift);
       },
       true},
      {"shift+tab away and tab back",
       [](EntryWindow& w) {
         w.win.tab(ModShift);
         w.win.tab();
       },
       true},
      {"a click on another widget, then into the entry",
       [](EntryWindow& w) {
         w.win.click(centre(w.button->rect()));
         w.win.click(centre(w.entry->rect()));
       },
       true},
      {"a click on an empty spot, then into the entry",
       [](EntryWindow& w) {
         w.win.click({200, 280});
         w.win.click(centre(w.entry->rect()));
       },
       true},
      {"the window losing and regaining activation",
       [](EntryWindow& w) {
         w.win.activate(false);
         w.win.activate(true);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryWindow w;
    const Theme theme = w.win.core.theme();
    w.record_submits(/*unfocus=*/true);
    w.focus_entry();
    w.win.type(U"abc");
    w.win.key(Key::Left, ModShift);
    Look before = look_of(w);
    EXPECT_TRUE(before.caret && before.selection);
    EXPECT_EQ(before.underline, theme.primary_edge);

    w.win.key(Key::Enter);
    ASSERT_EQ(w.submits().size(), 1u);
    EXPECT_FALSE(w.entry->shows_focus());
    EXPECT_EQ(w.win.core.focused(), w.entry) << "the entry keeps the window's focus";
    const Look unfocused = look_of(w);
    EXPECT_FALSE(unfocused.caret);
    EXPECT_FALSE(unfocused.selection);
    EXPECT_EQ(unfocused.underline, theme.colors.input_underline);
    EXPECT_FALSE(w.win.core.next_frame_due()) << "no blinking";

    c.action(w);
    EXPECT_EQ(w.entry->shows_focus(), c.focused_look_after);
    EXPECT_EQ(look_of(w).underline,
              c.focused_look_after ? theme.primary_edge : theme.colors.input_underline);
    // Wherever the focus went, it is back on the entry: keys go in at the cursor (the
    // submit left no selection for them to replace), Return submits.
    ASSERT_EQ(w.win.core.focused(), w.entry);
    TextEditState st = w.entry->edit_state();
    EXPECT_FALSE(st.has_selection());
    w.win.type(U"!");
    w.win.key(Key::Enter);
    st.text.insert(st.cursor, "!");
    ASSERT_EQ(w.submits().size(), 2u);
    EXPECT_EQ(w.submits().back(), st.text);
  }
}

TEST(EntryTest, CursorBlinksOnlyWithTheFocusedLook) {
  EntryWindow w;
  EXPECT_FALSE(w.win.core.next_frame_due());
  w.focus_entry();
  const auto due = w.win.core.next_frame_due();
  ASSERT_TRUE(due);
  EXPECT_LE(*due, Entry::Clock::now() + Entry::kBlinkInterval);
  EXPECT_TRUE(look_of(w).caret) << "the cursor shows at once when the focus arrives";
  w.win.activate(false);
  EXPECT_FALSE(w.win.core.next_frame_due());
  EXPECT_FALSE(look_of(w).caret);
  w.win.activate(true);
  EXPECT_TRUE(w.win.core.next_frame_due());
  w.win.tab();
  EXPECT_FALSE(w.entry->shows_focus()) << "the other entry has the focus now";
  EXPECT_TRUE(w.other->shows_focus());
  w.win.tab();
  ASSERT_EQ(w.win.core.focused(), w.button);
  EXPECT_FALSE(w.win.core.next_frame_due()) << "no entry blinks while a button has the focus";
}

// The caret's toggles are fixed times counted from the last input: a drawing thread
// that sleeps until the deadline finds the frame due, however often it asked. After
// the blink timeout without input the cursor stays on and no frame is asked for (an
// idle window costs no wake-ups); input starts the blinking again.
TEST(EntryTest, CaretTogglesAtFixedDeadlinesUntilTheTimeout) {
  using namespace std::chrono_literals;
  EntryWindow w;
  ManualClock clock;
  clock.drive(w.win.core);
  w.focus_entry();
  const auto start = clock.now();
  ASSERT_TRUE(w.win.core.take_dirty());
  EXPECT_TRUE(look_of(w).caret);

  auto due = w.win.core.next_frame_due();
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, start + Entry::kBlinkInterval);
  clock.advance(Entry::kBlinkInterval - 1ms);
  EXPECT_EQ(w.win.core.next_frame_due(), due) << "a deadline, not a delay from now";
  EXPECT_FALSE(w.win.core.take_dirty()) << "not due yet";
  clock.set(*due);
  ASSERT_TRUE(w.win.core.take_dirty()) << "due once the clock reaches it";
  EXPECT_FALSE(look_of(w).caret);
  EXPECT_EQ(w.win.core.next_frame_due(), start + 2 * Entry::kBlinkInterval);

  // Draw every frame as it falls due, a little late, until none is asked for.
  bool caret = false;
  int toggles = 1;
  while ((due = w.win.core.next_frame_due())) {
    ASSERT_LT(*due, start + Entry::kBlinkTimeout);
    ASSERT_LE(++toggles, 20);
    clock.set(*due + 3ms);
    ASSERT_TRUE(w.win.core.take_dirty());
    const bool on = look_of(w).caret;
    EXPECT_NE(on, caret) << "each frame due shows the caret toggled";
    caret = on;
  }
  EXPECT_TRUE(caret) << "the cursor stays on once blinking stops";
  EXPECT_EQ(toggles, int(Entry::kBlinkTimeout / Entry::kBlinkInterval));
  clock.advance(1h);
  EXPECT_FALSE(w.win.core.next_frame_due());
  EXPECT_FALSE(w.win.core.take_dirty());
  EXPECT_TRUE(look_of(w).caret);

  // Typing starts the blinking again, from the time of the input.
  w.win.type(U"x");
  const auto typed = clock.now();
  ASSERT_TRUE(w.win.core.take_dirty());
  EXPECT_TRUE(look_of(w).caret);
  EXPECT_EQ(w.win.core.next_frame_due(), typed + Entry::kBlinkInterval);
}

TEST(EntryTest, ClipboardCopyCutPaste) {
  EntryWindow w;
  auto clipboard = std::make_shared<MemoryClipboard>();
  w.win.core.set_clipboard(clipboard);
  w.focus_entry();
  w.win.type(U"hello world");
  w.win.key(Key::Left, ModCtrl | ModShift);
  w.win.key(Key::C, ModCtrl);
  EXPECT_EQ(clipboard->get(), "world");
  EXPECT_EQ(w.entry->text(), "hello world");
  w.win.key(Key::X, ModCtrl);
  EXPECT_EQ(w.entry->text(), "hello ");
  w.win.key(Key::V, ModCtrl);
  w.win.key(Key::V, ModCtrl);
  EXPECT_EQ(w.entry->text(), "hello worldworld");
  w.win.type(U"!");
  EXPECT_EQ(w.entry->text(), "hello worldworld!") << "a paste keeps its place among the keys";

  clipboard->set("line one\nline\ttwo\xFF");
  w.win.tab();
  w.win.key(Key::V, ModCtrl);
  EXPECT_EQ(w.other->text(), "line one line two\xEF\xBF\xBD");
  // Copying with nothing selected leaves the clipboard alone.
  w.win.key(Key::C, ModCtrl);
  EXPECT_EQ(clipboard->get(), "line one\nline\ttwo\xFF");
}

// An entry holds at most kMaxLength bytes: a paste, set_text() and a typed key past
// it are cut at a character's end (over a selection, what it replaces makes room),
// and the log says what was cut.
TEST(EntryTest, TextPastTheLengthBoundIsCutAndLogged) {
  const size_t max = Entry::kMaxLength;
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string euros;
  while (euros.size() < max + 9) euros += euro;
  struct Case {
    const char* name;
    std::function<void(EntryWindow&, MemoryClipboard&)> act;
    size_t size;  // of the text after
    bool logged;
  } cases[] = {
      {"set_text cuts at a character's end",
       [&](EntryWindow& w, MemoryClipboard&) { w.entry->set_text(euros); }, max - max % 3, true},
      {"a paste into an empty entry",
       [&](EntryWindow& w, MemoryClipboard& c) {
         c.set(std::string(max + 100, 'a'));
         w.win.key(Key::V, ModCtrl);
       },
       max, true},
      {"a paste that fits",
       [&](EntryWindow& w, MemoryClipboard& c) {
         c.set(std::string(max - 1, 'a'));
         w.win.key(Key::V, ModCtrl);
         w.win.type(U"b");
       },
       max, false},
      {"a key typed into a full entry is dropped",
       [&](EntryWindow& w, MemoryClipboard& c) {
         c.set(std::string(max, 'a'));
         w.win.key(Key::V, ModCtrl);
         w.win.type(U"b");
       },
       max, true},
      {"a paste over a selection gets its room",
       [&](EntryWindow& w, MemoryClipboard& c) {
         c.set(std::string(max, 'a'));
         w.win.key(Key::V, ModCtrl);
         w.win.key(Key::Left, ModShift);
         w.win.key(Key::Left, ModShift);
         c.set("xy");
         w.win.key(Key::V, ModCtrl);
       },
       max, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EntryWindow w;
    auto clipboard = std::make_shared<MemoryClipboard>();
    w.win.core.set_clipboard(clipboard);
    w.focus_entry();
    testsupport::LogCapture log;
    c.act(w, *clipboard);
    const std::string text = w.entry->text();
    EXPECT_EQ(text.size(), c.size);
    EXPECT_TRUE(valid_stops(text, grapheme_stops(text))) << "cut inside a character";
    const auto messages = log.messages();
    const bool cut = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
      return m.find("cut off (an entry holds at most") != std::string::npos;
    });
    EXPECT_EQ(cut, c.logged);
  }
}

TEST(EntryTest, PasteIntoAnEntryThatIsGoneDoesNothing) {
  // The clipboard answers after the entry's window content has been replaced.
  struct SlowClipboard : Clipboard {
    std::function<void()> on_get;
    std::string get() override {
      on_get();
      return "late";
    }
    void set(const std::string&) override {}
  };
  Headless h;
  auto clip = std::make_shared<SlowClipboard>();
  clip->on_get = [&] { h.core.set_content(std::make_unique<Label>("replaced")); };
  h.core.set_clipboard(clip);
  h.set(std::make_unique<Entry>());
  h.tab();
  h.key(Key::V, ModCtrl);
  EXPECT_EQ(h.core.focused(), nullptr);
}

}  // namespace
}  // namespace trellis::testing
