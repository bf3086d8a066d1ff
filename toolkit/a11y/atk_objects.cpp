/*
 * Answers ATK calls from the accessibility tree: each function looks up the object's node by key
 * in its WindowMirror when called, so an answer reflects what the mirror holds at that moment.
 * Requests to choose, act or take focus are handed to the mirror, which is a borrowed pointer. An
 * object can outlive it through references held elsewhere, so make_defunct() has to clear that
 * pointer before the mirror goes; lookups then fall back to null, 0, -1 or the defunct state. The
 * role table decides which interfaces each GObject type gets, and the types are all registered the
 * first time one is needed.
 */
#include "toolkit/a11y/atk_objects.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "toolkit/a11y/node_object.hpp"
#include "toolkit/a11y/roles.hpp"
#include "toolkit/a11y/window_mirror.hpp"

namespace trellis::a11y {

namespace {

// Adds nothing to the parent's class, but GObject needs a class size at least as large as the
// parent's, and register_node_type() takes it from here.
struct NodeObjectClass {
  AtkObjectClass parent_class;
};

}  // namespace

// Takes one state, not a set: two states joined by | match no case and give ATK_STATE_INVALID.
// object_ref_state_set() therefore calls it once per bit.
AtkStateType atk_state_of(State s) {
  switch (s) {
    case kActive:
      return ATK_STATE_ACTIVE;
    case kCheckable:
      return ATK_STATE_CHECKABLE;
    case kChecked:
      return ATK_STATE_CHECKED;
    case kEditable:
      return ATK_STATE_EDITABLE;
    case kEnabled:
      return ATK_STATE_ENABLED;
    case kExpandable:
      return ATK_STATE_EXPANDABLE;
    case kExpanded:
      return ATK_STATE_EXPANDED;
    case kFocusable:
      return ATK_STATE_FOCUSABLE;
    case kFocused:
      return ATK_STATE_FOCUSED;
    case kHasPopup:
      return ATK_STATE_HAS_POPUP;
    case kResizable:
      return ATK_STATE_RESIZABLE;
    case kSelectable:
      return ATK_STATE_SELECTABLE;
    case kSelected:
      return ATK_STATE_SELECTED;
    case kSelectableText:
      return ATK_STATE_SELECTABLE_TEXT;
    case kSensitive:
      return ATK_STATE_SENSITIVE;
    case kShowing:
      return ATK_STATE_SHOWING;
    case kSingleLine:
      return ATK_STATE_SINGLE_LINE;
    case kVisible:
      return ATK_STATE_VISIBLE;
  }
  return ATK_STATE_INVALID;
}

namespace {

// --- AtkObject -------------------------------------------------------------------------

const gchar* object_get_name(AtkObject* o) {
  // The string stays the node's: the pointer is good only while the node keeps that name, and the
  // caller must not free it.
  const Node* n = node_of(o);
  return n ? n->name.c_str() : nullptr;
}

const gchar* object_get_description(AtkObject*) {
  return "";
}

// Hands out no reference, as ATK expects of get_parent, unlike object_ref_child().
AtkObject* object_get_parent(AtkObject* o) {
  NodeObject* s = self(o);
  return s->mirror ? s->mirror->parent_object(s->key) : nullptr;
}

gint object_get_n_children(AtkObject* o) {
  const Node* n = node_of(o);
  return n ? gint(n->children.size()) : 0;
}

AtkObject* object_ref_child(AtkObject* o, gint i) {
  NodeObject* s = self(o);
  const Node* n = node_of(o);
  // A node found means the mirror is there too, so s->mirror needs no check of its own below. The
  // index comes from outside and may be stale or negative.
  if (!n || i < 0 || size_t(i) >= n->children.size()) return nullptr;
  AtkObject* child = s->mirror->object(n->children[size_t(i)]);
  // ref_child gives the caller a reference to drop; the mirror's own is left alone.
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint object_get_index_in_parent(AtkObject* o) {
  NodeObject* s = self(o);
  return s->mirror ? s->mirror->index_in_parent(s->key) : -1;
}

AtkStateSet* object_ref_state_set(AtkObject* o) {
  AtkStateSet* set = atk_state_set_new();
  const Node* n = node_of(o);
  if (!n) {
    // A defunct object reports this state and no other, since there is no node left to read the
    // rest from.
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (State s : kAllStates) {
    // The node's states are a bit mask: one with kEnabled | kFocused yields ATK_STATE_ENABLED and
    // ATK_STATE_FOCUSED.
    if (n->states & s) atk_state_set_add_state(set, atk_state_of(s));
  }
  return set;
}

AtkAttributeSet* object_get_attributes(AtkObject*) {
  // Whoever receives the set releases it with atk_attribute_set_free(), which calls g_free() on
  // the entry and both strings. So all three come from GLib's allocator; a literal here would be
  // freed too.
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("toolkit");
  attribute->value = g_strdup("Trellis");
  return g_slist_prepend(nullptr, attribute);
}

AtkRelationType atk_relation_of(Relation::Kind kind) {
  switch (kind) {
    case Relation::Kind::LabelFor:
      return ATK_RELATION_LABEL_FOR;
    case Relation::Kind::LabelledBy:
      return ATK_RELATION_LABELLED_BY;
    case Relation::Kind::MemberOf:
      return ATK_RELATION_MEMBER_OF;
  }
  return ATK_RELATION_NULL;
}

AtkRelationSet* object_ref_relation_set(AtkObject* o) {
  AtkRelationSet* set = atk_relation_set_new();
  const Node* n = node_of(o);
  if (!n) return set;
  for (const Relation& r : n->relations) {
    std::vector<AtkObject*> targets;
    for (const Key& k : r.targets) {
      // A target the mirror has no object for is skipped, and a relation left with no targets is
      // dropped whole rather than announced empty.
      if (AtkObject* t = self(o)->mirror->object(k)) targets.push_back(t);
    }
    if (targets.empty()) continue;
    AtkRelation* relation =
        atk_relation_new(targets.data(), gint(targets.size()), atk_relation_of(r.kind));
    atk_relation_set_add(set, relation);
    // The set took its own reference when the relation was added; this drops the one from
    // atk_relation_new().
    g_object_unref(relation);
  }
  return set;
}

// Runs for the base type. The role types pass no class_init and inherit these entries, because
// GObject copies the parent's class into the derived one.
void node_class_init(gpointer klass, gpointer) {
  auto* c = static_cast<AtkObjectClass*>(klass);
  c->get_name = object_get_name;
  c->get_description = object_get_description;
  c->get_parent = object_get_parent;
  c->get_n_children = object_get_n_children;
  c->ref_child = object_ref_child;
  c->get_index_in_parent = object_get_index_in_parent;
  c->ref_state_set = object_ref_state_set;
  c->get_attributes = object_get_attributes;
  c->ref_relation_set = object_ref_relation_set;
}

// --- AtkComponent ----------------------------------------------------------------------

void component_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h,
                           AtkCoordType coords) {
  NodeObject* s = self(c);
  // Stays as it is, all -1, when the object is defunct or the mirror has no extents for the node.
  PixelRect r{-1, -1, -1, -1};
  if (s->mirror) {
    if (auto e = s->mirror->extents(s->key, coords)) r = *e;
  }
  // Each output may be null; the AtkImage functions below rely on that to ask for position or size
  // alone.
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (w) *w = r.width;
  if (h) *h = r.height;
}

gboolean component_grab_focus(AtkComponent* c) {
  NodeObject* s = self(c);
  return s->mirror && s->mirror->grab_focus(s->key);
}

// Keep in step with the layer new_node_object() stores in the object. A defunct object counts as a
// widget, even if it was a frame.
AtkLayer component_get_layer(AtkComponent* c) {
  const Node* n = node_of(c);
  return n && n->role == Role::Frame ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

gint component_get_mdi_zorder(AtkComponent*) {
  return 0;
}

gdouble component_get_alpha(AtkComponent*) {
  return 1.0;
}

void component_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkComponentIface*>(iface);
  i->get_extents = component_get_extents;
  i->grab_focus = component_grab_focus;
  i->get_layer = component_get_layer;
  i->get_mdi_zorder = component_get_mdi_zorder;
  i->get_alpha = component_get_alpha;
}

// --- AtkAction -------------------------------------------------------------------------

gint action_get_n_actions(AtkAction* a) {
  const Node* n = node_of(a);
  return n ? gint(n->actions.size()) : 0;
}

const gchar* action_get_name(AtkAction* a, gint i) {
  const Node* n = node_of(a);
  if (!n || i < 0 || size_t(i) >= n->actions.size()) return nullptr;
  return n->actions[size_t(i)].c_str();
}

const gchar* action_get_description(AtkAction* a, gint i) {
  const Node* n = node_of(a);
  // An empty string marks a valid action without a description; null marks an index that is out of
  // range.
  if (!n || i < 0 || size_t(i) >= n->actions.size()) return nullptr;
  return "";
}

const gchar* action_get_keybinding(AtkAction*, gint) {
  return nullptr;
}

gboolean action_do_action(AtkAction* a, gint i) {
  NodeObject* s = self(a);
  const Node* n = node_of(a);
  if (!n || i < 0 || size_t(i) >= n->actions.size()) return FALSE;
  // An item's action is choosing it, which its widget does.
  AccessibleRequest r;
  if (n->role == Role::ListItem) {
    r.kind = AccessibleRequest::Kind::ChooseItem;
    // The index sent is the item's own number, not the action's: action 0 on the item with part 2
    // asks for item 2.
    r.index = s->key.part;
  } else {
    r.kind = AccessibleRequest::Kind::Action;
    r.index = i;
  }
  return s->mirror->request(s->key, std::move(r), false);
}

void action_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkActionIface*>(iface);
  i->get_n_actions = action_get_n_actions;
  i->get_name = action_get_name;
  i->get_localized_name = action_get_name;
  i->get_description = action_get_description;
  i->get_keybinding = action_get_keybinding;
  i->do_action = action_do_action;
}

// --- AtkSelection (of a widget's items: on the combo box and on its list) -------------

// The widget's key and its list node.
const Node* list_of(void* object, Key* widget) {
  // A combo box and its list share a serial and differ in the part of the key, so either object
  // leads to the same two nodes. `*widget` is left untouched when the mirror is gone; use it only
  // when a list came back.
  NodeObject* s = self(object);
  if (!s->mirror) return nullptr;
  *widget = {s->key.serial, kSelf};
  return s->mirror->node({s->key.serial, kList});
}

gboolean selection_add(AtkSelection* sel, gint i) {
  Key widget;
  const Node* list = list_of(sel, &widget);
  if (!list || i < 0 || size_t(i) >= list->children.size()) return FALSE;
  AccessibleRequest r{.kind = AccessibleRequest::Kind::ChooseItem, .index = i};
  // Addressed to the widget, even when the call came in on its list.
  return self(sel)->mirror->request(widget, std::move(r), true);
}

gboolean selection_clear(AtkSelection*) {
  return FALSE;  // a selector cannot go back to no choice
}

// Position in the list of the first item marked selected; children the mirror has no node for are
// passed over. The functions below thus report one selected item at most.
std::optional<size_t> selected_item(AtkSelection* sel) {
  Key widget;
  const Node* list = list_of(sel, &widget);
  if (!list) return std::nullopt;
  for (size_t i = 0; i < list->children.size(); ++i) {
    const Node* item = self(sel)->mirror->node(list->children[i]);
    if (item && (item->states & kSelected)) return i;
  }
  return std::nullopt;
}

AtkObject* selection_ref(AtkSelection* sel, gint i) {
  const auto chosen = selected_item(sel);
  // Here `i` counts among the selected items, so 0 is the one valid value, whichever item is
  // chosen.
  if (i != 0 || !chosen) return nullptr;
  // Relies on an item's part being its position in the list: with the third item chosen, the key
  // is {serial, 2}.
  AtkObject* item = self(sel)->mirror->object({self(sel)->key.serial, int(*chosen)});
  return item ? ATK_OBJECT(g_object_ref(item)) : nullptr;
}

gint selection_count(AtkSelection* sel) {
  return selected_item(sel) ? 1 : 0;
}

// Unlike in selection_ref(), `i` counts all items of the list: with the third chosen, 2 gives true
// and 0 false.
gboolean selection_is_child_selected(AtkSelection* sel, gint i) {
  const auto chosen = selected_item(sel);
  return chosen && i >= 0 && size_t(i) == *chosen;
}

gboolean selection_remove(AtkSelection*, gint) {
  return FALSE;
}

gboolean selection_select_all(AtkSelection*) {
  return FALSE;
}

void selection_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkSelectionIface*>(iface);
  i->add_selection = selection_add;
  i->clear_selection = selection_clear;
  i->ref_selection = selection_ref;
  i->get_selection_count = selection_count;
  i->is_child_selected = selection_is_child_selected;
  i->remove_selection = selection_remove;
  i->select_all_selection = selection_select_all;
}

// --- AtkImage --------------------------------------------------------------------------

void image_get_position(AtkImage* image, gint* x, gint* y, AtkCoordType coords) {
  component_get_extents(ATK_COMPONENT(image), x, y, nullptr, nullptr, coords);
}

void image_get_size(AtkImage* image, gint* w, gint* h) {
  // Position is not asked for and AtkImage passes no coordinate type here, so window coordinates
  // stand in.
  component_get_extents(ATK_COMPONENT(image), nullptr, nullptr, w, h, ATK_XY_WINDOW);
}

const gchar* image_get_description(AtkImage* image) {
  return object_get_name(ATK_OBJECT(image));
}

void image_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkImageIface*>(iface);
  i->get_image_position = image_get_position;
  i->get_image_size = image_get_size;
  i->get_image_description = image_get_description;
}

// --- the types -------------------------------------------------------------------------

GType register_node_type(const char* name, GType parent, GClassInitFunc class_init,
                         const std::vector<std::pair<GType, GInterfaceInitFunc>>& ifaces) {
  // With no instance_init or finalize given, no C++ constructor or destructor runs for a
  // NodeObject: it starts as zeroed memory, its mirror null. Members that need either must not be
  // added without supplying those functions.
  const GTypeInfo info{
      sizeof(NodeObjectClass), nullptr, nullptr, class_init, nullptr, nullptr,
      sizeof(NodeObject),      0,       nullptr, nullptr,
  };
  const GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
  for (const auto& [iface, init] : ifaces) {
    const GInterfaceInfo iface_info{init, nullptr, nullptr};
    // Interfaces have to be added before the type's class is first initialised, hence right after
    // registration.
    g_type_add_interface_static(type, iface, &iface_info);
  }
  return type;
}

// The types: a base with Component, and below it one per role with the role's
// interfaces, registered on first use.
GType base_type() {
  // The static makes this happen once; GObject refuses a second type of the same name.
  static const GType type =
      register_node_type("TrellisAccessible", ATK_TYPE_OBJECT, node_class_init,
                         {{ATK_TYPE_COMPONENT, component_init}});
  return type;
}

GType register_role_type(const RoleRow& row) {
  std::vector<std::pair<GType, GInterfaceInitFunc>> ifaces;
  if (row.interfaces & kAction) ifaces.emplace_back(ATK_TYPE_ACTION, action_init);
  if (row.interfaces & kText) ifaces.emplace_back(ATK_TYPE_TEXT, text_init);
  if (row.interfaces & kEditableText) ifaces.emplace_back(ATK_TYPE_EDITABLE_TEXT, editable_init);
  if (row.interfaces & kSelection) ifaces.emplace_back(ATK_TYPE_SELECTION, selection_init);
  if (row.interfaces & kImage) ifaces.emplace_back(ATK_TYPE_IMAGE, image_init);
  // No init function: the window interface is there for its signals and has no methods to fill in.
  if (row.interfaces & kWindow) ifaces.emplace_back(ATK_TYPE_WINDOW, nullptr);
  return register_node_type(row.type_name, base_type(), nullptr, ifaces);
}

GType type_of(Role role) {
  static const std::array<GType, kAccessibleRoles> types = [] {
    std::array<GType, kAccessibleRoles> t{};
    // Roles serve as indices, so their values must run from 0 to kAccessibleRoles - 1 without
    // gaps. Asking for any one role registers them all.
    for (size_t i = 0; i < t.size(); ++i) t[i] = register_role_type(role_row(Role(i)));
    return t;
  }();
  return types[size_t(role)];
}

}  // namespace

AtkObject* new_node_object(Role role, WindowMirror* mirror, const Key& key) {
  auto* o = static_cast<NodeObject*>(g_object_new(type_of(role), nullptr));
  // Until this line the object would answer as defunct, its mirror being null.
  o->mirror = mirror;
  o->key = key;
  // Written straight into the fields, which sends no property change, as atk_object_set_role()
  // would.
  o->parent.role = role_row(role).atk;
  o->parent.layer = role == Role::Frame ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
  return &o->parent;
}

// The key is kept, so key_of() still tells which node the object stood for. There is no type check
// here: pass only objects made by new_node_object().
void make_defunct(AtkObject* object) {
  self(object)->mirror = nullptr;
}

WindowMirror* mirror_of(AtkObject* object) {
  // The role types derive from the base, so this one check covers them all; it also turns away
  // null and objects of other types before self() is applied.
  return G_TYPE_CHECK_INSTANCE_TYPE(object, base_type()) ? self(object)->mirror : nullptr;
}

Key key_of(AtkObject* object) {
  return G_TYPE_CHECK_INSTANCE_TYPE(object, base_type()) ? self(object)->key : Key{};
}

void register_atk_types() {
  // Initialising the classes initialises the ATK interfaces they have, and with them
  // the interfaces' signals, which the bridge hooks by name. The references are kept
  // for the rest of the run.
  for (size_t i = 0; i < kAccessibleRoles; ++i) g_type_class_ref(type_of(Role(i)));
  // Document, hypertext, table and value are implemented by no type here, so the class references
  // above would not bring them in.
  for (GType iface : {ATK_TYPE_COMPONENT, ATK_TYPE_ACTION, ATK_TYPE_TEXT, ATK_TYPE_EDITABLE_TEXT,
                      ATK_TYPE_SELECTION, ATK_TYPE_IMAGE, ATK_TYPE_WINDOW, ATK_TYPE_DOCUMENT,
                      ATK_TYPE_HYPERTEXT, ATK_TYPE_TABLE, ATK_TYPE_VALUE})
    g_type_default_interface_ref(iface);
}

}  // namespace trellis::a11y
