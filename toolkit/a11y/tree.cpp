/*
 * Turns a window's widgets into a flat map of nodes and compares two such maps. take_snapshot()
 * makes the frame and sends Walker down the widgets; relations are added once all nodes exist.
 * diff() goes through the nodes of the newer map, sorts what it finds into lists by kind and joins
 * them with structure first and focus last. Nodes are matched across snapshots by Key alone, so a
 * widget has to keep its serial to be seen as the same one.
 */
#include "toolkit/a11y/tree.hpp"

#include <algorithm>
#include <set>

#include "toolkit/a11y/roles.hpp"
#include "toolkit/a11y/text_offsets.hpp"
#include "toolkit/widget/widget.hpp"

namespace trellis::a11y {

const Node* Snapshot::find(const Key& key) const {
  const auto it = nodes.find(key);
  return it == nodes.end() ? nullptr : &it->second;
}

std::optional<Key> Snapshot::focus() const {
  for (const auto& [key, node] : nodes) {
    if (node.states & kFocused) return key;
  }
  return std::nullopt;
}

namespace {

// Lives for one walk only: it borrows the view and the snapshot by reference, and collects groups
// and labels on the way for relate() to use.
struct Walker {
  const WindowCore::View& view;
  bool on_screen;
  Snapshot& out;
  // Relations as the widgets declared them, made into the nodes' relations at the end.
  std::map<uint64_t, std::vector<Key>> groups;
  std::vector<std::pair<Key, uint64_t>> labels;  // a label and a widget it names

  // `shown`: the widget and its ancestors are visible.
  void add(const Widget& w, const Key& parent, bool parent_shown) {
    const bool shown = parent_shown && w.visible();
    const AccessibleInfo info = w.accessible_info();
    const Key key{w.serial(), kSelf};
    Node n;
    n.key = key;
    n.parent = parent;
    n.role = info.role;
    n.name = info.name;
    n.rect = w.rect();
    n.actions = info.actions;
    n.text = info.text;
    // Group 0 means the widget belongs to none.
    if (info.group) groups[info.group].push_back(key);
    for (uint64_t control : info.label_for) labels.emplace_back(key, control);
    n.states = kEnabled | kSensitive | role_row(n.role).states;
    if (shown) n.states |= kVisible;
    if (shown && on_screen) n.states |= kShowing;
    // While the widget's list is open, its highlighted item has the focus instead.
    const bool list_open =
        info.expanded && std::any_of(info.items.begin(), info.items.end(),
                                     [](const AccessibleItem& i) { return i.highlighted; });
    // Being the window's focus widget is not enough: in an inactive window, or under a hidden
    // ancestor, the node goes without the state.
    const bool focused = view.focus == &w && view.active && shown && !list_open;
    if (w.accepts_focus()) n.states |= kFocusable;
    if (focused) n.states |= kFocused;
    // A value that is present makes the node checkable even when it is false; only true adds
    // kChecked as well.
    if (info.checked) n.states |= kCheckable | (*info.checked ? States(kChecked) : 0u);
    if (n.role == Role::ComboBox && info.expanded) n.states |= kExpanded;
    for (const auto& c : w.children()) {
      n.children.push_back({c->serial(), kSelf});
      add(*c, key, shown);
    }
    // Done after the widget's own children so that the list stays last: with two children it
    // stands at index 2. Without items there is no list node at all, open or not.
    if (!info.items.empty()) {
      n.children.push_back(add_list(w, info, shown));
    }
    out.nodes[key] = std::move(n);
  }

  Key add_list(const Widget& w, const AccessibleInfo& info, bool shown) {
    const Key list_key{w.serial(), kList};
    // A closed list keeps its nodes, so its items and selection can still be read; they just lack
    // kVisible and kShowing. Opening it is then told as state changes and not as children added.
    const bool open = info.expanded && shown;
    const States showing = open ? kVisible | (on_screen ? States(kShowing) : 0u) : 0u;
    Node list;
    list.key = list_key;
    list.parent = Key{w.serial(), kSelf};
    list.role = Role::List;
    list.rect = info.items_rect.value_or(w.rect());
    list.states = kEnabled | kSensitive | role_row(Role::List).states | showing;
    for (size_t i = 0; i < info.items.size(); ++i) {
      const AccessibleItem& item = info.items[i];
      Node n;
      // An item is known by its place: the third item of widget 7 is {7, 2}. An option put in at
      // the front is therefore seen by diff() as new names for the items there and one item added
      // at the end.
      n.key = {w.serial(), int(i)};
      n.parent = list_key;
      n.role = Role::ListItem;
      n.name = item.name;
      n.rect = item.rect.value_or(w.rect());
      n.actions = {"click"};
      n.states = kEnabled | kSensitive | role_row(Role::ListItem).states | showing;
      if (item.selected) n.states |= kSelected;
      // The open list's highlight is where the keys act: it counts as the focus.
      if (item.highlighted && open && view.focus == &w && view.active) n.states |= kFocused;
      list.children.push_back(n.key);
      out.nodes[n.key] = std::move(n);
    }
    out.nodes[list_key] = std::move(list);
    return list_key;
  }

  // Each label's relation to the controls it names and theirs back, to widgets of the
  // window only; every member of a group to the whole group.
  void relate() {
    auto add = [&](const Key& from, Relation::Kind kind, const Key& to) {
      auto& rels = out.nodes[from].relations;
      auto it =
          std::find_if(rels.begin(), rels.end(), [&](const Relation& r) { return r.kind == kind; });
      if (it == rels.end()) it = rels.insert(rels.end(), Relation{kind, {}});
      it->targets.push_back(to);
    };
    // Runs after the walk because a label may name a widget that comes later in the tree.
    for (const auto& [label, serial] : labels) {
      const Key control{serial, kSelf};
      // The lookup has to come first: add() uses operator[], which would create an empty node for
      // a serial that is not in this window.
      if (!out.find(control)) continue;
      add(label, Relation::Kind::LabelFor, control);
      add(control, Relation::Kind::LabelledBy, label);
    }
    for (const auto& [id, members] : groups) {
      for (const Key& member : members)
        out.nodes[member].relations.push_back({Relation::Kind::MemberOf, members});
    }
  }
};

// The selected character range of a text, [0, 0) when nothing is selected.
std::pair<size_t, size_t> selected_chars(const AccessibleText& t) {
  // The anchor may lie on either side of the cursor, so the two are put in order and the direction
  // is lost. In "éa", anchor 2 and cursor 3 are bytes and give characters [1, 2), as é takes two
  // bytes.
  if (t.cursor == t.anchor) return {0, 0};
  const size_t a = std::min(t.cursor, t.anchor), b = std::max(t.cursor, t.anchor);
  return {char_offset(t.text, a), char_offset(t.text, b)};
}

// Changes of the text; of the caret and the selection too where the text is edited.
void text_changes(const Key& key, const AccessibleText& before, const AccessibleText& after,
                  bool editable, std::vector<Change>& out) {
  if (before.text != after.text) {
    const std::string& a = before.text;
    const std::string& b = after.text;
    // The common start and end, in whole characters.
    size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    while (prefix > 0 && prefix < a.size() && (uint8_t(a[prefix]) & 0xC0) == 0x80) --prefix;
    // The end may not reach into the common start, or the lengths below would wrap around. From
    // "aa" to "a" the prefix is 1 and the suffix has to stay 0, which leaves one "a" removed at 1.
    // From "cat" to "cart" the prefix is 2 and the suffix 1, so "r" is inserted at 2.
    size_t suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
      ++suffix;
    }
    while (suffix > 0 && (uint8_t(a[a.size() - suffix]) & 0xC0) == 0x80) --suffix;
    // Counted in the old text, yet right for the new one too, since both are the same up to here.
    // A replacement is told as a removal and then an insertion at this one index.
    const int at = int(char_offset(a, prefix));
    const std::string removed = a.substr(prefix, a.size() - suffix - prefix);
    const std::string inserted = b.substr(prefix, b.size() - suffix - prefix);
    if (!removed.empty()) {
      out.push_back({.kind = Change::Kind::TextRemoved,
                     .node = key,
                     .index = at,
                     .length = int(char_count(removed)),
                     .text = removed});
    }
    if (!inserted.empty()) {
      out.push_back({.kind = Change::Kind::TextInserted,
                     .node = key,
                     .index = at,
                     .length = int(char_count(inserted)),
                     .text = inserted});
    }
  }
  if (!editable) return;
  const size_t caret_before = char_offset(before.text, before.cursor);
  const size_t caret_after = char_offset(after.text, after.cursor);
  // Told after any edit, even when the caret's number is the same as before.
  if (caret_before != caret_after || before.text != after.text) {
    out.push_back({.kind = Change::Kind::Caret, .node = key, .index = int(caret_after)});
  }
  // Compared as ranges, so a caret that moves with nothing selected gives [0, 0) both times and no
  // change.
  if (selected_chars(before) != selected_chars(after)) {
    out.push_back({.kind = Change::Kind::Selection, .node = key});
  }
}

// The children of `list` that are selected.
std::vector<Key> selected_items(const Snapshot& s, const Node& list) {
  std::vector<Key> out;
  for (const Key& k : list.children) {
    if (const Node* item = s.find(k); item && (item->states & kSelected)) out.push_back(k);
  }
  return out;
}

}  // namespace

Snapshot take_snapshot(const WindowCore::View& view, const FrameFacts& facts) {
  Snapshot s;
  Node frame;
  frame.key = kFrameKey;
  frame.role = Role::Frame;
  frame.name = facts.title;
  frame.rect = {0, 0, view.size.w, view.size.h};
  frame.states = kEnabled | kSensitive | role_row(Role::Frame).states;
  if (facts.on_screen) frame.states |= kVisible | kShowing;
  if (view.active && facts.on_screen) frame.states |= kActive;
  if (view.content) {
    Walker walker{view, facts.on_screen, s};
    // The content counts as shown even when the window is off screen; its nodes then have kVisible
    // without kShowing.
    walker.add(*view.content, kFrameKey, true);
    walker.relate();
    frame.children.push_back({view.content->serial(), kSelf});
  }
  s.nodes[kFrameKey] = std::move(frame);
  return s;
}

std::vector<Change> diff(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> structure, names, states, texts, focus;
  for (const auto& [key, now] : after.nodes) {
    const Node* was = before.find(key);
    if (!was) continue;  // new: told about with its parent (or it is the frame)

    // Children: removals by their old place, from the last; additions by the new one.
    // A change of order among the children that stay is told as all of them going
    // and coming back.
    std::vector<Key> kept_before, kept_after;
    // The sets answer whether a child stayed; the vectors keep the order, which decides whether
    // the children that stayed were rearranged.
    const std::set<Key> old_set(was->children.begin(), was->children.end());
    const std::set<Key> new_set(now.children.begin(), now.children.end());
    for (const Key& k : was->children)
      if (new_set.count(k)) kept_before.push_back(k);
    for (const Key& k : now.children)
      if (old_set.count(k)) kept_after.push_back(k);
    const bool reordered = kept_before != kept_after;
    // Going from the last place down keeps the earlier indexes true while removals are applied one
    // by one. From [A, B, C] to [A, C, D], B is removed at 1, then D is added at 2. From [A, B] to
    // [B, A], B goes at 1 and A at 0, then B comes at 0 and A at 1.
    for (size_t i = was->children.size(); i-- > 0;) {
      const Key& k = was->children[i];
      if (reordered || !new_set.count(k)) {
        structure.push_back(
            {.kind = Change::Kind::ChildRemoved, .node = key, .child = k, .index = int(i)});
      }
    }
    for (size_t i = 0; i < now.children.size(); ++i) {
      const Key& k = now.children[i];
      if (reordered || !old_set.count(k)) {
        structure.push_back(
            {.kind = Change::Kind::ChildAdded, .node = key, .child = k, .index = int(i)});
      }
    }

    if (was->name != now.name) names.push_back({.kind = Change::Kind::Name, .node = key});
    // Focus and activation are left out here because their order across nodes matters; they are
    // told at the end.
    const States changed = (was->states ^ now.states) & ~(kFocused | kActive);
    for (State s : kAllStates) {
      if (changed & s) {
        states.push_back(
            {.kind = Change::Kind::State, .node = key, .state = s, .value = bool(now.states & s)});
      }
    }
    // Told for the list and again for the widget that owns it, so a listener on either one hears
    // of it. It compares the keys of the selected items, so renaming the selected item does not
    // count.
    if (key.part == kList && selected_items(before, *was) != selected_items(after, now)) {
      states.push_back({.kind = Change::Kind::ItemChosen, .node = key});
      states.push_back({.kind = Change::Kind::ItemChosen, .node = {key.serial, kSelf}});
    }
    if (was->text && now.text) {
      const bool editable = role_row(now.role).interfaces & kEditableText;
      text_changes(key, *was->text, *now.text, editable, texts);
    }
  }

  // Activation and focus.
  auto state = [](const Key& k, State s, bool v) {
    return Change{.kind = Change::Kind::State, .node = k, .state = s, .value = v};
  };
  const Node* frame_before = before.find(kFrameKey);
  const Node* frame_after = after.find(kFrameKey);
  const bool active_before = frame_before && (frame_before->states & kActive);
  const bool active_after = frame_after && (frame_after->states & kActive);
  const std::optional<Key> focus_before = before.focus();
  const std::optional<Key> focus_after = after.focus();
  if (frame_before && frame_after && active_before && !active_after)
    focus.push_back(state(kFrameKey, kActive, false));
  // A node that is gone gets no loss of focus, as its removal has been told already. When focus
  // moves while the window stays active, only the loss and the gain are told.
  if (focus_before != focus_after) {
    if (focus_before && after.find(*focus_before))
      focus.push_back(state(*focus_before, kFocused, false));
  }
  if (frame_before && frame_after && !active_before && active_after)
    focus.push_back(state(kFrameKey, kActive, true));
  if (focus_before != focus_after && focus_after)
    focus.push_back(state(*focus_after, kFocused, true));

  // Structure goes first, so that later changes speak of nodes already announced.
  std::vector<Change> out = std::move(structure);
  for (auto* part : {&names, &states, &texts, &focus})
    out.insert(out.end(), std::make_move_iterator(part->begin()),
               std::make_move_iterator(part->end()));
  return out;
}

}  // namespace trellis::a11y
