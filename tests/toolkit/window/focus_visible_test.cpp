// Focus rings follow the kind of the latest input: they show once the keyboard is
// used and hide at a pointer press, while the focus itself goes wherever the input
// sends it. Checked in the pixels a headless window draws with the raster back end.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/png_writer.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis {
namespace {

// Used both to draw and to sample, so a point in the window and its pixel agree. The 300 by 120
// window becomes an image of 540 by 216 pixels.
constexpr float kScale = 1.8f;

// Two buttons side by side and an entry under them, in the light variant with a blue
// primary colour.
struct RingWindow {
  RingWindow() : core(TextSystem::shared()) {
    core.set_theme(resolve_theme(builtin_theme(), Variant::Light, rgb(33, 150, 243)));
    core.set_size({300, 120});
    auto col = std::make_unique<VBox>();
    auto row = std::make_unique<HBox>();
    // The tree owns the widgets; these raw pointers are taken before the row moves into the column
    // and hold only while the content lives.
    first = &row->add(std::make_unique<Button>("First"));
    second = &row->add(std::make_unique<Button>("Second"));
    col->add(std::move(row));
    entry = &col->add(std::make_unique<Entry>("text"));
    core.set_content(std::move(col));
    core.wait_idle();
  }

  // Records the window into a display list, then rasterizes that list into a fresh image. lround
  // keeps a float product just under a whole number from losing a pixel.
  Image picture() {
    DisplayList list(core.size());
    core.paint(list);
    Image img(int(std::lround(300 * kScale)), int(std::lround(120 * kScale)));
    render_raster(list, kScale, TextSystem::shared(), img);
    return img;
  }
  // Waits until the window has handled the event, so a check right after it sees the outcome.
  void send(Event e) {
    core.post(std::move(e));
    core.wait_idle();
  }
  // Aims at the widget's centre, so the widget must have been laid out already.
  void click(const Widget& w) {
    const Rect r = w.rect();
    const Point p{r.x + r.w / 2, r.y + r.h / 2};
    send(PointerEvent{PointerEvent::Kind::Press, p});
    send(PointerEvent{PointerEvent::Kind::Release, p});
  }

  WindowCore core;
  Button* first;
  Button* second;
  Entry* entry;
};

// Whether a ring shows around `w`: the middle of the ring's top side, halfway along
// the widget, stands out from the same pixel with nothing focused.
bool ring_around(const Image& now, const Image& plain, const Widget& w, const Theme& theme) {
  const Rect r = w.rect();
  // The ring lies outside the widget, past the gap; half its width further up is the middle of the
  // stroke. With a top edge at 10, a gap of 2 and a width of 2, y is 7 and the pixel row is
  // int(12.6) = 12.
  const float y = r.y - theme.sizes.focus_gap - theme.sizes.focus_width / 2;
  const int px = int((r.x + r.w / 2) * kScale), py = int(y * kScale);
  // Equal colours have a ratio of 1, so an undisturbed pixel stays well below 3.
  return contrast_ratio(now.at(px, py), plain.at(px, py)) >= 3;
}

TEST(FocusVisibleTest, RingShowsAfterKeysAndHidesAfterAPointerPress) {
  // The values index the widgets array below, so both must keep the same order.
  enum Focused { None, First, Second, TheEntry };
  struct Step {
    const char* what;
    std::function<void(RingWindow&)> input;
    Focused focused;
    bool ring;  // around the focused widget
  };
  // The steps share one window and build on each other: each starts from the focus and ring the
  // one before left, so moving or dropping one changes what later ones test.
  const std::vector<Step> steps = {
      {"a click focuses without a ring", [](RingWindow& w) { w.click(*w.first); }, First, false},
      {"Tab moves the focus and shows the ring", [](RingWindow& w) { w.send(KeyEvent{Key::Tab}); },
       Second, true},
      {"a click on the focused button keeps the focus and hides the ring",
       [](RingWindow& w) { w.click(*w.second); }, Second, false},
      {"any key brings the ring back", [](RingWindow& w) { w.send(KeyEvent{Key::Space}); }, Second,
       true},
      {"a key's release alone changes nothing",
       [](RingWindow& w) {
         // Hides the ring that the Space step brought back; otherwise the release would start from
         // a visible ring and prove nothing.
         w.click(*w.second);
         w.send(KeyEvent{Key::Space, KeyAction::Release});
       },
       Second, false},
      {"Shift+Tab after a click shows the ring on the widget before",
       [](RingWindow& w) {
         // The focus is on the second button with its ring hidden, so going backwards lands on the
         // first.
         w.send(KeyEvent{Key::Tab, KeyAction::Press, ModShift});
       },
       First, true},
      {"a click into the entry: its own focused look, no ring",
       [](RingWindow& w) { w.click(*w.entry); }, TheEntry, false},
      {"typing a character is no key press that shows the ring",
       [](RingWindow& w) { w.send(CharEvent{U'x'}); }, TheEntry, false},
      {"an editing key shows it", [](RingWindow& w) { w.send(KeyEvent{Key::Left}); }, TheEntry,
       true},
      {"a press on an empty spot takes the focus and the ring away",
       [](RingWindow& w) {
         // Inside the window, near its lower right corner.
         w.send(PointerEvent{PointerEvent::Kind::Press, {290, 110}});
         w.send(PointerEvent{PointerEvent::Kind::Release, {290, 110}});
       },
       None, false},
      {"Tab from nowhere starts at the first, with the ring",
       [](RingWindow& w) { w.send(KeyEvent{Key::Tab}); }, First, true},
      {"no ring while the window is inactive",
       [](RingWindow& w) { w.send(ActivationEvent{false}); }, First, false},
      {"back with the ring when it is active again",
       [](RingWindow& w) { w.send(ActivationEvent{true}); }, First, true},
  };

  RingWindow w;
  const Theme theme = w.core.theme();
  // The baseline for the comparisons must be drawn before the first input, while nothing is
  // focused.
  const Image plain = w.picture();
  // The null entry stands for None and matches what focused() returns when no widget has the
  // focus.
  const Widget* widgets[] = {nullptr, w.first, w.second, w.entry};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.input(w);
    EXPECT_EQ(w.core.focused(), widgets[step.focused]);
    const Image now = w.picture();
    for (const Widget* each : {widgets[First], widgets[Second], widgets[TheEntry]}) {
      // At most one widget may have a ring, so each step also checks that the others have none.
      const bool expected = step.ring && each == widgets[step.focused];
      EXPECT_EQ(ring_around(now, plain, *each, theme), expected) << (each == w.first    ? "first"
                                                                     : each == w.second ? "second"
                                                                                        : "entry");
    }
    // Stops at the first failing step, as the later ones depend on its state, and keeps the
    // picture that failed.
    if (::testing::Test::HasFailure()) {
      rendertest::write_png(rendertest::picture_dir() + "/focus-visible.png", now);
      return;
    }
  }
}

}  // namespace
}  // namespace trellis
