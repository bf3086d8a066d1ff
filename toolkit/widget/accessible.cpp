// The accessibility part of Widget that every widget shares: its serial number and the
// name and choice state the program gives.

#include <atomic>

#include "toolkit/widget/widget.hpp"

namespace trellis {

uint64_t Widget::new_serial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

AccessibleInfo Widget::accessible_info() const {
  auto guard = lock();
  AccessibleInfo info;
  describe(info);
  if (!accessible_name_.empty()) info.name = accessible_name_;
  if (accessible_checked_) info.checked = accessible_checked_;
  return info;
}

void Widget::set_accessible_name(std::string name) {
  update(accessible_name_, std::move(name));
}

void Widget::set_accessible_checked(std::optional<bool> checked) {
  update(accessible_checked_, checked);
}

}  // namespace trellis
