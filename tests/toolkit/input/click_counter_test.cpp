/*
 * Runs scripted mouse presses through a click counter and compares the number returned for each: 1
 * for a single click, 2 for a double and 3 for a triple. The counter remembers earlier presses, so
 * each row gets a new one and its presses must be fed in order.
 */
#include "toolkit/input/click_counter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace trellis {
namespace {

TEST(ClickCounterTest, PressesCloseInTimeAndPlaceMakeDoubleAndTripleClicks) {
  struct Press {
    int button;
    double x, y, t;
    int expected;
  };
  // The rows fix the limits, both inclusive: 0.5 in time and 4 along each axis. A move of (4, -4)
  // still counts although it is about 5.7 long, while 5 along one axis does not. Each press is
  // measured from the one before, so x may go 10, 14, 18 and still make a triple.
  struct Case {
    const char* name;
    std::vector<Press> presses;
  } cases[] = {
      {"single", {{0, 10, 10, 0.0, 1}}},
      {"double", {{0, 10, 10, 0.0, 1}, {0, 11, 9, 0.3, 2}}},
      {"triple", {{0, 10, 10, 0.0, 1}, {0, 10, 10, 0.2, 2}, {0, 10, 10, 0.4, 3}}},
      {"the press after a triple starts again",
       {{0, 10, 10, 0.0, 1},
        {0, 10, 10, 0.2, 2},
        {0, 10, 10, 0.4, 3},
        {0, 10, 10, 0.6, 1},
        {0, 10, 10, 0.8, 2}}},
      {"each press is timed from the one before",
       {{0, 10, 10, 0.0, 1}, {0, 10, 10, 0.5, 2}, {0, 10, 10, 1.0, 3}}},
      {"each press is placed from the one before",
       {{0, 10, 10, 0.0, 1}, {0, 14, 10, 0.1, 2}, {0, 18, 10, 0.2, 3}}},
      {"too slow", {{0, 10, 10, 0.0, 1}, {0, 10, 10, 0.6, 1}}},
      {"third press too slow", {{0, 10, 10, 0.0, 1}, {0, 10, 10, 0.2, 2}, {0, 10, 10, 0.8, 1}}},
      {"too far", {{0, 10, 10, 0.0, 1}, {0, 15, 10, 0.1, 1}}},
      {"third press too far", {{0, 10, 10, 0.0, 1}, {0, 10, 10, 0.1, 2}, {0, 10, 15, 0.2, 1}}},
      {"another button", {{0, 10, 10, 0.0, 1}, {1, 10, 10, 0.1, 1}}},
      {"third press with another button",
       {{0, 10, 10, 0.0, 1}, {0, 10, 10, 0.1, 2}, {1, 10, 10, 0.2, 1}, {1, 10, 10, 0.3, 2}}},
      {"at the limits", {{0, 10, 10, 0.0, 1}, {0, 14, 6, 0.5, 2}}},
  };
  for (const auto& c : cases) {
    ClickCounter counter;
    for (size_t i = 0; i < c.presses.size(); ++i) {
      const Press& p = c.presses[i];
      EXPECT_EQ(counter.press(p.button, p.x, p.y, p.t), p.expected) << c.name << ", press " << i;
    }
  }
}

}  // namespace
}  // namespace trellis
