#pragma once
// The accessibility tree of one window as plain values: a snapshot taken of its widgets
// under the window's lock, and the changes between two snapshots, which become the
// events assistive technology is told about. Knows nothing of D-Bus, and of ATK only
// the role table (roles.hpp), for the states that come with a role.
//
// The tree: the frame (the window), then one node per widget, each with its role,
// name, states and place; a widget that offers items (a selector's options) has a
// list node as its last child, holding one node per item.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/paint/geometry.hpp"
#include "toolkit/widget/accessible.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis::a11y {

// A node's role: a widget's own, or one of the parts around the widgets.
using Role = AccessibleRole;

// State bits, as assistive technology knows them.
enum State : uint32_t {
  kActive = 1u << 0,
  kCheckable = 1u << 1,
  kChecked = 1u << 2,
  kEditable = 1u << 3,
  kEnabled = 1u << 4,
  kExpandable = 1u << 5,
  kExpanded = 1u << 6,
  kFocusable = 1u << 7,
  kFocused = 1u << 8,
  kHasPopup = 1u << 9,
  kResizable = 1u << 10,
  kSelectable = 1u << 11,
  kSelected = 1u << 12,
  kSelectableText = 1u << 13,
  kSensitive = 1u << 14,
  kShowing = 1u << 15,
  kSingleLine = 1u << 16,
  kVisible = 1u << 17,
};
using States = uint32_t;
inline constexpr State kAllStates[] = {
    kActive,   kCheckable,      kChecked,   kEditable, kEnabled,    kExpandable,
    kExpanded, kFocusable,      kFocused,   kHasPopup, kResizable,  kSelectable,
    kSelected, kSelectableText, kSensitive, kShowing,  kSingleLine, kVisible,
};

// Which node: a widget (by its serial) or a part of one. The frame is {0, kSelf}.
inline constexpr int kSelf = -1;
inline constexpr int kList = -2;  // the list of a widget's items; an item is its index
struct Key {
  uint64_t serial = 0;
  int part = kSelf;
  friend auto operator<=>(const Key&, const Key&) = default;
};
inline constexpr Key kFrameKey{0, kSelf};

// How a node stands to others: a label to the control it names and back, a choice to
// the set of choices it is one of (itself included).
struct Relation {
  enum class Kind : uint8_t { LabelFor, LabelledBy, MemberOf };
  Kind kind;
  std::vector<Key> targets;
  friend bool operator==(const Relation&, const Relation&) = default;
};

struct Node {
  Key key;
  std::optional<Key> parent;  // none for the frame
  Role role = Role::Filler;
  std::string name;
  States states = 0;
  Rect rect;  // in window units
  std::vector<std::string> actions;
  std::optional<AccessibleText> text;
  std::vector<Relation> relations;
  std::vector<Key> children;
};

struct Snapshot {
  std::map<Key, Node> nodes;
  const Node* find(const Key& key) const;
  // The node with the focused state, if any.
  std::optional<Key> focus() const;
};

// What the snapshot needs to know of the window beyond its widgets.
struct FrameFacts {
  std::string title;
  bool on_screen = false;
};

// Walks the window's widgets; call inside WindowCore::inspect().
Snapshot take_snapshot(const WindowCore::View& view, const FrameFacts& frame);

// One change from an old snapshot to a new one.
struct Change {
  enum class Kind {
    ChildRemoved,  // `node` lost `child`, which stood at `index`
    ChildAdded,    // `node` got `child` (with everything below it) at `index`
    Name,
    State,         // `state` became `value`
    TextRemoved,   // `text`, `length` characters from character `index`
    TextInserted,  // the same, put in
    Caret,         // the cursor is now at character `index`
    Selection,     // the selected range changed
    ItemChosen,    // another of the items of `node` (a list, or the widget it is of)
                   // is the selected one
  };
  Kind kind;
  Key node;
  Key child{};
  int index = 0;
  int length = 0;
  State state{};
  bool value = false;
  std::string text;
};

// The changes that turn `before` into `after`, in the order they are to be told:
// children removed and added, names, states, text; the focus last (the old focus
// lost before the new one gained, and a frame's activation around it: deactivation
// before, activation after the loss and before the gain). Nodes below an added or
// removed node are not told about one by one.
std::vector<Change> diff(const Snapshot& before, const Snapshot& after);

}  // namespace trellis::a11y
