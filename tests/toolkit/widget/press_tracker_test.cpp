/*
 * Replays short sequences of pointer events through a PressTracker and checks its answer after
 * each one. All cases sit in one table, and a single loop turns a step into a PointerEvent, passes
 * it to follow() with a fixed rectangle, then compares the returned flags and the tracker's
 * pressed() with the row. Steps of one case share a tracker, so their order matters.
 */
#include "toolkit/widget/press_tracker.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace trellis {
namespace {

// Each step: an event, then what the tracker answers and whether the pressed look
// shows after it. The widget's rectangle is 0..10 both ways; 'i' is inside it, 'o'
// outside.
TEST(PressTrackerTest, Table) {
  using Kind = PointerEvent::Kind;
  constexpr PointerButton P = PointerButton::Primary, S = PointerButton::Secondary;
  // `handled` and `tapped` are checked against the Result of follow(), `pressed` against the
  // tracker itself.
  struct Step {
    Kind kind;
    char where;
    PointerButton button;
    bool handled, tapped, pressed;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"tap",
       {{Kind::Press, 'i', P, true, false, true}, {Kind::Release, 'i', P, true, true, false}}},
      {"dragged off and released outside",
       {{Kind::Press, 'i', P, true, false, true},
        {Kind::Move, 'o', P, true, false, false},
        {Kind::Release, 'o', P, true, false, false}}},
      {"dragged off and back",
       {{Kind::Press, 'i', P, true, false, true},
        {Kind::Move, 'o', P, true, false, false},
        {Kind::Move, 'i', P, true, false, true},
        {Kind::Release, 'i', P, true, true, false}}},
      {"no press here: moves and releases pass by",
       {{Kind::Move, 'i', P, false, false, false},
        {Kind::Release, 'i', P, false, false, false},
        {Kind::Leave, 'o', P, false, false, false}}},
      {"secondary button",
       {{Kind::Press, 'i', S, false, false, false}, {Kind::Release, 'i', S, false, false, false}}},
      {"a secondary release does not end a primary press",
       {{Kind::Press, 'i', P, true, false, true},
        {Kind::Release, 'i', S, false, false, true},
        {Kind::Release, 'i', P, true, true, false}}},
      {"pointer leaves the window mid-press, comes back",
       {{Kind::Press, 'i', P, true, false, true},
        {Kind::Leave, 'o', P, true, false, false},
        {Kind::Move, 'i', P, true, false, true},
        {Kind::Release, 'i', P, true, true, false}}},
      {"released outside with no move in between",
       {{Kind::Press, 'i', P, true, false, true}, {Kind::Release, 'o', P, true, false, false}}},
  };
  const Rect area{0, 0, 10, 10};
  for (const auto& c : cases) {
    // A new tracker for each case, so a press left open by one case cannot reach the next.
    PressTracker t;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i));
      PointerEvent e;
      e.kind = s.kind;
      // Only x tells the two apart: 50 lies past the right edge at 10, while y stays in range.
      e.pos = s.where == 'i' ? Point{5, 5} : Point{50, 5};
      e.button = s.button;
      // Taken before follow(), which may change it. The expected look_changed comes from this
      // value, so the table needs no column for it: a secondary release during a primary press
      // leaves pressed at true, and no change may be reported.
      const bool was = t.pressed();
      const PressTracker::Result r = t.follow(e, area);
      EXPECT_EQ(r.handled, s.handled);
      EXPECT_EQ(r.tapped, s.tapped);
      EXPECT_EQ(t.pressed(), s.pressed);
      EXPECT_EQ(r.look_changed, was != s.pressed);
    }
  }
}

}  // namespace
}  // namespace trellis
