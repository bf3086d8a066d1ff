#pragma once
// Counting pointer presses into double and triple clicks.

namespace trellis {

// Counts presses into multiple clicks: a press of the same button soon enough after
// the previous one and close enough to it continues the count, so a double click
// counts 2 and a press continuing it 3; the press after a triple click starts again
// at 1. Any other press counts 1.
class ClickCounter {
 public:
  static constexpr double kInterval = 0.5;  // seconds since the previous press
  static constexpr double kDistance = 4;    // pixels in either direction from it
  static constexpr int kMaxCount = 3;

  int press(int button, double x, double y, double time_seconds);

 private:
  int button_ = -1;
  double x_ = 0, y_ = 0, time_ = 0;
  int count_ = 0;
};

}  // namespace trellis
