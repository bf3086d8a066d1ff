#include "appearance/change_settler.hpp"

#include <algorithm>

namespace vistrel {

void ChangeSettler::note(bool reload, Clock::time_point now) {
  last_ = now;
  if (reload && !pending_) {
    pending_ = true;
    first_ = now;
  }
}

void ChangeSettler::writing(const std::string& entry, Clock::time_point now) {
  writing_.insert(entry);
  note(true, now);
}

void ChangeSettler::closed(const std::string& entry, Clock::time_point now) {
  note(writing_.erase(entry) > 0, now);
}

void ChangeSettler::placed(const std::string& entry, Clock::time_point now) {
  writing_.erase(entry);
  note(true, now);
  if (!placed_) {
    placed_ = true;
    placed_at_ = now;
  }
}

void ChangeSettler::gone(const std::string& entry, bool reload, Clock::time_point now) {
  writing_.erase(entry);
  note(reload, now);
}

void ChangeSettler::changed(bool reload, Clock::time_point now) {
  note(reload, now);
}

std::optional<ChangeSettler::Clock::time_point> ChangeSettler::due() const {
  if (!pending_) return std::nullopt;
  const Clock::time_point latest = first_ + timing_.longest;
  Clock::time_point settled = latest;
  if (writing_.empty()) settled = std::min(placed_ ? placed_at_ : last_ + timing_.quiet, latest);
  return retrying_ ? std::max(settled, not_before_) : settled;
}

bool ChangeSettler::begin_read(Clock::time_point now) {
  const auto when = due();
  if (!when || now < *when) return false;
  // Read at the latest time: a file still "being written" then has most likely been
  // left open, or its close was lost; it holds up no later reload.
  if (now >= first_ + timing_.longest) writing_.clear();
  pending_ = false;
  placed_ = false;
  return true;
}

bool ChangeSettler::end_read(bool ok, Clock::time_point now) {
  if (ok || retrying_) {
    retrying_ = false;
    return true;
  }
  retrying_ = true;
  not_before_ = now + timing_.retry;
  if (!pending_) {
    pending_ = true;
    first_ = now;
  }
  return false;
}

}  // namespace vistrel
