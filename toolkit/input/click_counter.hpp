#pragma once
// Counting pointer presses into double clicks.

namespace trellis {

// Counts presses into double clicks: a press of the same button soon enough after the
// previous one and close enough to it counts 2; the press after a double click
// starts again at 1.
class ClickCounter {
 public:
  static constexpr double kInterval = 0.5;  // seconds
  static constexpr double kDistance = 4;    // pixels in either direction

  int press(int button, double x, double y, double time_seconds);

 private:
  int button_ = -1;
  double x_ = 0, y_ = 0, time_ = 0;
  int count_ = 0;
};

}  // namespace trellis
