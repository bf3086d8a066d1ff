// The pointer takes the shape the widget under it asks for: an I-beam over entries,
// the arrow elsewhere; the platform hears of each change once.

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/headless_window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"

namespace trellis {
namespace {

TEST(PointerShapeTest, FollowsTheWidgetUnderThePointer) {
  testing::Headless h({300, 200});
  std::mutex mutex;
  // Written by the listener and read by the loop below, both under the mutex.
  std::vector<PointerShape> told;
  h.core.set_pointer_shape_listener([&](PointerShape s) {
    std::lock_guard lock(mutex);
    told.push_back(s);
  });
  auto col = std::make_unique<VBox>();
  Button& button = col->add(std::make_unique<Button>("Help"));
  Entry& entry = col->add(std::make_unique<Entry>());
  h.set(std::move(col));
  h.frame();  // lays out
  auto centre = [](const Widget& w) {
    const Rect r = w.rect();
    return Point{r.x + r.w / 2, r.y + r.h / 2};
  };
  using enum PointerShape;
  // Each step compares the whole history, not just the latest shape, so a repeated notification
  // fails too. The first step expects an empty list: the arrow over the button is no change from
  // the start.
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<PointerShape> expected;  // everything told so far
  } steps[] = {
      {"over the button", [&] { h.move(centre(button)); }, {}},
      {"over the entry", [&] { h.move(centre(entry)); }, {IBeam}},
      {"along the entry",
       [&] {
         // A move within the same entry asks for the same shape, so no second IBeam may arrive.
         h.move({centre(entry).x + 5, centre(entry).y});
       },
       {IBeam}},
      {"pressed in the entry", [&] { h.click(centre(entry)); }, {IBeam}},
      {"back to the button", [&] { h.move(centre(button)); }, {IBeam, Arrow}},
      {"into the entry again", [&] { h.move(centre(entry)); }, {IBeam, Arrow, IBeam}},
      {"out of the window",
       [&] {
         // Leaving the window counts as a change back to the arrow.
         h.pointer(PointerEvent::Kind::Leave, {-1, -1});
       },
       {IBeam, Arrow, IBeam, Arrow}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    // Locked only after the step has acted, because the listener takes the same mutex.
    std::lock_guard lock(mutex);
    EXPECT_EQ(told, s.expected);
  }
}

}  // namespace
}  // namespace trellis
