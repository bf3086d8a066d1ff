#pragma once
// A wake-up for one sleeping thread: any thread signals, the sleeper wakes at once or
// at its deadline. Signals given while nobody waits are kept (as one) for the next
// wait. Unlike std::counting_semaphore's timed wait in libstdc++, which polls with
// sleeps of up to tens of milliseconds, a wait with a deadline here sleeps in the
// kernel and wakes the moment it is signalled.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace trellis {

class WakeSignal {
 public:
  using Clock = std::chrono::steady_clock;

  // Any thread; never blocks for long (a leaf lock), so callers may hold locks.
  void signal() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_one();
  }

  // Sleeps until signalled or, with a deadline, until then; takes the signal.
  void wait(std::optional<Clock::time_point> deadline = std::nullopt) {
    std::unique_lock lock(mutex_);
    if (deadline) cv_.wait_until(lock, *deadline, [this] { return signalled_; });
    else cv_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace trellis
