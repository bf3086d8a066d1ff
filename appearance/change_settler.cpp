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
  if (!writing_.empty()) return latest;
  return std::min(last_ + timing_.quiet, latest);
}

bool ChangeSettler::begin_read(Clock::time_point now) {
  const auto when = due();
  if (!when || now < *when) return false;
  // Read at the latest time: a file still "being written" then has most likely been
  // left open, or its close was lost; it holds up no later reload.
  if (now >= first_ + timing_.longest) writing_.clear();
  pending_ = false;
  return true;
}

}  // namespace vistrel
