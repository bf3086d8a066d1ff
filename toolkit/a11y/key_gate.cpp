/*
 * Keeps events in one queue and delivers from its front, stopping at the first held key that has
 * neither an answer nor an expired wait. An id stays in open_ from hold_key() until decide(), even
 * after release() has given up on it, which keeps holding() false meanwhile. The mutex covers only
 * the id tables, since the queue stays on one thread.
 */
#include "toolkit/a11y/key_gate.hpp"

namespace trellis::a11y {

bool KeyGate::holding(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, due] : open_) {
    if (due <= now) return false;
  }
  return true;
}

uint64_t KeyGate::hold_key(bool press, std::function<void()> deliver, Clock::time_point now) {
  const uint64_t id = next_id_++;
  {
    std::lock_guard lock(mutex_);
    open_[id] = now + kWait;
  }
  queue_.push_back({id, press ? Kind::Press : Kind::Release, std::move(deliver), now + kWait});
  return id;
}

void KeyGate::pass(bool is_char, std::function<void()> deliver) {
  queue_.push_back({0, is_char ? Kind::Char : Kind::Other, std::move(deliver), {}});
}

void KeyGate::pass_pointer(std::function<void()> deliver) {
  queue_.push_back({0, Kind::Pointer, std::move(deliver), {}});
}

void KeyGate::decide(uint64_t id, bool taken) {
  std::lock_guard lock(mutex_);
  if (!open_.erase(id)) return;
  // A key let on already (overdue) keeps what it did; the answer only tells that the
  // listeners answer again.
  if (!late_.erase(id)) answers_[id] = taken;
}

void KeyGate::release(Clock::time_point now) {
  while (!queue_.empty()) {
    Entry& e = queue_.front();
    bool taken = false;
    if (e.id) {
      std::lock_guard lock(mutex_);
      if (const auto it = answers_.find(e.id); it != answers_.end()) {
        taken = it->second;
        answers_.erase(it);
      } else if (e.due > now) {
        return;  // still waiting for its answer
      } else {
        late_.insert(e.id);  // overdue: goes on as not taken
      }
    }
    // An unasked key counts as a press not taken, so its characters pass. Releases and pointer
    // events leave the flag alone: press taken, release, then a character still drops the
    // character.
    if (e.kind == Kind::Press || e.kind == Kind::Other) press_taken_ = taken;
    const bool drop = taken || (e.kind == Kind::Char && press_taken_);
    // Moved out and popped first, with the mutex free, so the callback may itself queue events.
    std::function<void()> deliver = std::move(e.deliver);
    queue_.pop_front();
    if (!drop && deliver) deliver();
  }
}

std::optional<KeyGate::Clock::time_point> KeyGate::deadline() const {
  for (const Entry& e : queue_) {
    if (e.id) return e.due;
  }
  return std::nullopt;
}

}  // namespace trellis::a11y
