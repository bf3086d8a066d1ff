// The accessibility part of Widget that every widget shares: its serial number and the
// name, choice state, group and labels the program gives.

#include <atomic>

#include "toolkit/widget/widget.hpp"

namespace trellis {

uint64_t Widget::new_serial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

AccessibleGroup::AccessibleGroup() : id_(Widget::new_serial()) {}

AccessibleInfo Widget::accessible_info() const {
  auto guard = lock();
  AccessibleInfo info;
  describe(info);
  if (!accessible_name_.empty()) info.name = accessible_name_;
  if (accessible_checked_) info.checked = accessible_checked_;
  if (accessible_group_) {
    info.group = accessible_group_;
    if (info.role == AccessibleRole::PushButton) info.role = AccessibleRole::RadioButton;
  }
  info.label_for = accessible_label_for_;
  return info;
}

void Widget::set_accessible_name(std::string name) {
  update(accessible_name_, std::move(name));
}

void Widget::set_accessible_checked(std::optional<bool> checked) {
  update(accessible_checked_, checked);
}

void Widget::set_accessible_group(const AccessibleGroup& group) {
  update(accessible_group_, group.id());
}

void Widget::set_accessible_label_for(const Widget& control) {
  auto guard = lock();
  accessible_label_for_.push_back(control.serial());
  refresh();
}

}  // namespace trellis
