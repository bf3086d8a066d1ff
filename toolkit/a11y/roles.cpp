/*
 * Holds the fixed table that gives each role its ATK role, type name, interfaces and own states,
 * and looks rows up by using the role's value as the index.
 */
#include "toolkit/a11y/roles.hpp"

#include <array>

namespace trellis::a11y {

namespace {

using R = AccessibleRole;

// In the order of AccessibleRole.
constexpr std::array<RoleRow, kAccessibleRoles> kRows{{
    {R::Filler, ATK_ROLE_FILLER, "TrellisAccessibleFiller", 0, 0},
    {R::Label, ATK_ROLE_LABEL, "TrellisAccessibleLabel", kText, 0},
    {R::PushButton, ATK_ROLE_PUSH_BUTTON, "TrellisAccessibleButton", kAction, 0},
    {R::RadioButton, ATK_ROLE_RADIO_BUTTON, "TrellisAccessibleRadioButton", kAction, kCheckable},
    {R::Entry, ATK_ROLE_ENTRY, "TrellisAccessibleEntry", kText | kEditableText,
     kEditable | kSingleLine | kSelectableText},
    {R::ComboBox, ATK_ROLE_COMBO_BOX, "TrellisAccessibleComboBox", kAction | kSelection,
     kExpandable | kHasPopup},
    {R::Panel, ATK_ROLE_PANEL, "TrellisAccessiblePanel", 0, 0},
    {R::Image, ATK_ROLE_IMAGE, "TrellisAccessibleImage", kImage, 0},
    {R::Frame, ATK_ROLE_FRAME, "TrellisAccessibleFrame", kWindow, kResizable},
    {R::List, ATK_ROLE_LIST, "TrellisAccessibleList", kSelection, 0},
    {R::ListItem, ATK_ROLE_LIST_ITEM, "TrellisAccessibleListItem", kAction, kSelectable},
}};

// Checked at compile time because the lookup never compares roles. Swapping the Label and
// PushButton rows would put role 2 at index 1 and stop the build, and so would a missing last row,
// whose zeroed role is 0.
constexpr bool in_order() {
  for (size_t i = 0; i < kRows.size(); ++i)
    if (size_t(kRows[i].role) != i) return false;
  return true;
}
static_assert(in_order(), "one row per AccessibleRole, in its order");

}  // namespace

// The role must be one of the enumerators, as the index is not checked.
const RoleRow& role_row(AccessibleRole role) {
  return kRows[size_t(role)];
}

}  // namespace trellis::a11y
