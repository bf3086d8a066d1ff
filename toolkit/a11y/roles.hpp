#pragma once
// One row per accessible role: the ATK role it is on the desktop, the ATK interfaces
// its objects have and the states that come with the role itself.

#include <atk/atk.h>

#include <cstdint>

#include "toolkit/a11y/tree.hpp"
#include "toolkit/widget/accessible.hpp"

namespace trellis::a11y {

enum Interface : uint8_t {
  kAction = 1u << 0,
  kText = 1u << 1,
  kEditableText = 1u << 2,
  kSelection = 1u << 3,
  kImage = 1u << 4,
  kWindow = 1u << 5,
};

struct RoleRow {
  AccessibleRole role;
  AtkRole atk;
  const char* type_name;  // of the GObject type of its objects
  uint8_t interfaces;     // Interface bits
  States states;          // every node of the role has these
};

const RoleRow& role_row(AccessibleRole role);

}  // namespace trellis::a11y
