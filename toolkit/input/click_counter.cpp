/*
 * Turns presses into a running count by comparing each with the one before.
 */
#include "toolkit/input/click_counter.hpp"

#include <cmath>

namespace trellis {

int ClickCounter::press(int button, double x, double y, double time) {
  const bool continues = count_ >= 1 && count_ < kMaxCount && button == button_ &&
                         time - time_ <= kInterval && std::fabs(x - x_) <= kDistance &&
                         std::fabs(y - y_) <= kDistance;
  count_ = continues ? count_ + 1 : 1;
  // Even a press that restarts the count becomes the next one's reference.
  button_ = button;
  x_ = x;
  y_ = y;
  time_ = time;
  return count_;
}

}  // namespace trellis
