#pragma once
// A clock for a test window that moves only when the test moves it.

#include <atomic>
#include <memory>

#include "toolkit/window/window_core.hpp"

namespace trellis::testing {

class ManualClock {
 public:
  using Clock = WindowCore::Clock;

  // Makes `core` read its time from this clock (the clock's state outlives both).
  void drive(WindowCore& core) const {
    core.set_clock([t = t_] { return t->load(); });
  }
  Clock::time_point now() const { return t_->load(); }
  void set(Clock::time_point t) { t_->store(t); }
  void advance(Clock::duration d) { t_->store(t_->load() + d); }

 private:
  std::shared_ptr<std::atomic<Clock::time_point>> t_ =
      std::make_shared<std::atomic<Clock::time_point>>(Clock::now());
};

}  // namespace trellis::testing
