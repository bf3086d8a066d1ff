// Animation frames as the App's drawing thread gets them: it sleeps until the earliest
// next_frame_due() of its windows and draws those whose take_dirty() is true.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/headless_window.hpp"
#include "support/manual_clock.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"

namespace trellis::testing {
namespace {

using namespace std::chrono_literals;
using Clock = WindowCore::Clock;

// A button and an entry, nothing else.
struct AnimatedWindow {
  AnimatedWindow() {
    auto col = std::make_unique<VBox>();
    button = &col->add(std::make_unique<Button>("Go"));
    entry = &col->add(std::make_unique<Entry>("text"));
    win.set(std::move(col));
  }
  Headless win;
  Button* button;
  Entry* entry;
};

bool shows_caret(const DisplayList& list, const Theme& theme) {
  for (const auto& cmd : list.commands()) {
    const auto* f = std::get_if<FillRectCmd>(&cmd.op);
    if (f && f->rect.w == theme.sizes.caret_width && f->color == theme.colors.foreground)
      return true;
  }
  return false;
}

// The fading fill of the tap flash over the button.
bool shows_flash(const DisplayList& list, const Theme& theme, Rect button) {
  const Color p = theme.colors.pressed;
  for (const auto& cmd : list.commands()) {
    const auto* f = std::get_if<FillRectCmd>(&cmd.op);
    if (f && f->rect == button && f->color.r == p.r && f->color.g == p.g && f->color.b == p.b &&
        f->color.a > 0 && f->color.a < p.a)
      return true;
  }
  return false;
}

// The drawing thread's loop for one window, with the real clock, for at most `span`:
// returns the frames it drew. It stops early once no frame is due any more.
std::vector<DisplayList> draw_like_the_drawing_thread(Headless& h, Clock::duration span) {
  const auto end = Clock::now() + span;
  std::vector<DisplayList> frames;
  for (;;) {
    if (h.core.take_dirty()) frames.push_back(h.frame());
    const auto due = h.core.next_frame_due();
    if (!due || *due > end) break;
    std::this_thread::sleep_until(*due);
  }
  return frames;
}

// With the real clock the drawing thread's wake-ups find the frames due: the caret
// blinks and the tap flash runs to its end, without the window being drawn in a
// busy loop.
TEST(AnimationFramesTest, DrawingThreadWakesToDueFrames) {
  {
    SCOPED_TRACE("caret");
    AnimatedWindow w;
    const Theme theme = w.win.core.theme();
    w.win.tab();
    w.win.tab();
    ASSERT_EQ(w.win.core.focused(), w.entry);
    // Toggles come every 530 ms: within 2 s the caret goes off and comes back.
    const auto frames = draw_like_the_drawing_thread(w.win, 2s);
    std::vector<bool> caret;
    for (const auto& f : frames) caret.push_back(shows_caret(f, theme));
    ASSERT_FALSE(caret.empty());
    EXPECT_TRUE(caret.front()) << "the caret shows at once";
    bool went_off = false, came_back = false;
    for (bool on : caret) {
      if (!on) went_off = true;
      if (on && went_off) came_back = true;
    }
    EXPECT_TRUE(went_off) << "the caret never went off";
    EXPECT_TRUE(came_back) << "the caret went off and never came back";
    EXPECT_LE(frames.size(), 10u) << "frames drawn only at the toggles";
  }
  {
    SCOPED_TRACE("tap flash");
    AnimatedWindow w;
    const Theme theme = w.win.core.theme();
    w.win.tab();
    ASSERT_EQ(w.win.core.focused(), w.button);
    w.win.frame();
    w.win.key(Key::Space);
    const auto frames = draw_like_the_drawing_thread(w.win, 2s);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_TRUE(shows_flash(frames.front(), theme, w.button->rect()));
    EXPECT_FALSE(shows_flash(frames.back(), theme, w.button->rect()))
        << "the flash must be gone in the last frame drawn";
    EXPECT_FALSE(w.win.core.next_frame_due()) << "no frames after the flash";
    // 200 ms at one frame each 16 ms, and a few to spare.
    EXPECT_LE(frames.size(), 20u);
  }
}

// The window's deadline is the earliest of its animations, take_dirty() turns true
// when the clock reaches it, and a frame taken counts as drawn even when the drawing
// thread then does not paint it (a window of no size): the next deadline comes after
// it instead of staying in the past, which would wake the drawing thread in a loop.
TEST(AnimationFramesTest, EarliestDeadlineAndTakenFrames) {
  AnimatedWindow w;
  ManualClock clock;
  clock.drive(w.win.core);
  w.win.tab();
  w.win.key(Key::Space);  // the tap flash starts
  w.win.tab();            // the entry's caret starts blinking
  ASSERT_EQ(w.win.core.focused(), w.entry);
  const auto start = clock.now();
  ASSERT_TRUE(w.win.core.take_dirty());
  w.win.frame();
  EXPECT_EQ(w.win.core.next_frame_due(), start + 16ms) << "the flash's next step comes first";

  // Past the flash, with no frame drawn meanwhile: one frame is due for both.
  clock.set(start + 300ms);
  ASSERT_TRUE(w.win.core.take_dirty());
  EXPECT_EQ(w.win.core.next_frame_due(), start + Entry::kBlinkInterval)
      << "taken, not painted: the frame still counts";
  EXPECT_FALSE(w.win.core.take_dirty());
  clock.set(start + Entry::kBlinkInterval);
  EXPECT_TRUE(w.win.core.take_dirty());
  EXPECT_FALSE(w.win.core.take_dirty()) << "one frame per deadline";
}

}  // namespace
}  // namespace trellis::testing
