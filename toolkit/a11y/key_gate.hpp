#pragma once
// Holds a program's key and character events while assistive technology (a screen
// reader) is asked whether it takes the keys for itself, and lets them on to their
// windows in the order they came, with the pointer's events between them: a key that was taken goes
// no further, nor do the characters it typed. The answers come from the accessibility thread; the
// events go on from the loop's thread, which never waits for an answer: one that is overdue lets
// its key on as not taken, and until every answer is back the keys that follow go on at once (a
// slow or frozen bus delays no key by more than the wait, once).
//
// Threads: decide() from any thread; the rest on the loop's thread.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace trellis::a11y {

class KeyGate {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a key waits for its answer.
  static constexpr std::chrono::milliseconds kWait{300};

  // Whether a key may be held for an answer now: false while an answer is overdue.
  bool holding(Clock::time_point now);
  // A key event to hold until decide(id, ...): returns its id. `deliver` hands it to
  // its window.
  uint64_t hold_key(bool press, std::function<void()> deliver, Clock::time_point now);
  // An event that goes on after those before it: a key not asked about, a character
  // (dropped when the key press before it was taken).
  void pass(bool is_char, std::function<void()> deliver);
  // A pointer event (a move, a click, a scroll): it keeps its place after the keys
  // before it, so a click does not act before a key typed ahead of it, and it changes
  // nothing of what the keys around it do.
  void pass_pointer(std::function<void()> deliver);
  // The answer for key `id`. Any thread.
  void decide(uint64_t id, bool taken);
  // Lets on, in order, what may go: answered keys and what follows them, overdue
  // ones as not taken.
  void release(Clock::time_point now);
  // When the first held key becomes overdue; none when nothing waits.
  std::optional<Clock::time_point> deadline() const;

 private:
  enum class Kind { Press, Release, Char, Other, Pointer };
  struct Entry {
    uint64_t id = 0;  // 0: nothing to wait for
    Kind kind;
    std::function<void()> deliver;
    Clock::time_point due{};
  };

  // Guards the answers (decide() is called on another thread).
  mutable std::mutex mutex_;
  std::map<uint64_t, Clock::time_point> open_;  // asked, no answer yet: when it is due
  std::map<uint64_t, bool> answers_;            // answered while held: taken or not
  std::set<uint64_t> late_;                     // let on without an answer
  std::deque<Entry> queue_;                     // loop thread only, like the rest
  uint64_t next_id_ = 1;
  bool press_taken_ = false;  // the latest key press let through was taken
};

}  // namespace trellis::a11y
