#pragma once
// What a widget tells assistive technology (screen readers) about itself, and the
// requests that come back from it. Widgets only describe themselves here and carry the
// requests out the way the user's own input would; toolkit/a11y/ turns the
// descriptions into the desktop's accessibility tree.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/paint/geometry.hpp"
#include "toolkit/text/text_measure.hpp"

namespace trellis {

// What a widget is to assistive technology. toolkit/a11y/roles.cpp has one row per
// role (how the desktop names it, what it offers): a new kind is a value here and a
// row there.
enum class AccessibleRole : uint8_t {
  Filler,       // a layout: holds other widgets, shows nothing of its own
  Label,        // a line of text
  PushButton,   // something the user activates
  RadioButton,  // one of a set of choices (AccessibleInfo::checked says if it is made)
  Entry,        // a line of editable text
  ComboBox,     // shows one choice of a list that it can open
  Panel,        // a titled group
  Image,        // a picture
  // The parts the toolkit adds around the widgets: the window, and a widget's list of
  // items with the items in it.
  Frame,
  List,
  ListItem,
};
inline constexpr size_t kAccessibleRoles = size_t(AccessibleRole::ListItem) + 1;

// A set of choices that belong together (radio buttons): each widget given the group
// (Widget::set_accessible_group) reports the others as the set it is a member of.
class AccessibleGroup {
 public:
  AccessibleGroup();
  uint64_t id() const { return id_; }

 private:
  uint64_t id_;
};

// One entry of a list a widget offers (a selector's options).
struct AccessibleItem {
  std::string name;
  bool selected = false;     // the chosen one
  bool highlighted = false;  // the one the open list's highlight is on
  // Where it shows while the list is open (window units); none: the widget's rectangle.
  std::optional<Rect> rect;
  friend bool operator==(const AccessibleItem&, const AccessibleItem&) = default;
};

// A widget's text (editable in an entry, read only in a label): UTF-8, with the
// cursor and the selection's anchor as byte offsets.
// Where it is drawn: the byte offsets where the cursor can stand and the cursor's x
// there, in window units, and the line's box; with `spans`, where the text between
// each stop and the next shows (right-to-left text shows reordered, so that need not
// be between the two stops' x).
struct AccessibleText {
  std::string text;
  size_t cursor = 0;
  size_t anchor = 0;
  std::vector<size_t> stops;
  std::vector<float> stop_x;
  Rect line;
  std::vector<CaretStops::Span> spans;
  friend bool operator==(const AccessibleText&, const AccessibleText&) = default;
};

struct AccessibleInfo {
  AccessibleRole role = AccessibleRole::Filler;
  // The text the widget shows, or the name the program gave it.
  std::string name;
  // Set for a widget that stands for one of a set of choices: whether it is the one
  // made (the program says so, see Widget::set_accessible_checked).
  std::optional<bool> checked;
  // Actions by name ("click", "press"); a request names one by its index here.
  std::vector<std::string> actions;
  // A list the widget offers, and whether that list is open on screen.
  std::vector<AccessibleItem> items;
  bool expanded = false;
  // Where the open list shows; none: the widget's rectangle.
  std::optional<Rect> items_rect;
  std::optional<AccessibleText> text;
  // The set of choices the widget is one of (AccessibleGroup::id), 0 for none.
  uint64_t group = 0;
  // The widgets (by serial) this one is the label of.
  std::vector<uint64_t> label_for;
};

// A request of assistive technology.
struct AccessibleRequest {
  enum class Kind {
    Action,      // `index`: of AccessibleInfo::actions
    ChooseItem,  // `index`: of AccessibleInfo::items
    Edit,        // replaces the bytes [from, to) of the text with `text`
    Select,      // puts the selection's anchor at `from` and the cursor at `to`
  };
  Kind kind = Kind::Action;
  int index = 0;
  size_t from = 0, to = 0;
  std::string text;
};

}  // namespace trellis
