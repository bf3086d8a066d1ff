/*
 * Answers ATK's calls on accessible objects by looking up, at the time of the call, the node an
 * object stands for in its window's mirror. The objects hold no content themselves, just a mirror
 * pointer and a key, so questions are answered from the node and changes leave as requests to the
 * mirror. A role picks the GObject type, and the type decides which ATK interfaces a client sees.
 * The types must be registered before listeners name their signals, and an object has to be made
 * defunct before its mirror goes, because others may still hold references to it.
 */
#include "toolkit/a11y/atk_objects.hpp"

#include <glib.h>

#include <algorithm>
#include <string>

#include "toolkit/a11y/text_offsets.hpp"
#include "toolkit/a11y/window_mirror.hpp"
#include "toolkit/io/utf8.hpp"

namespace trellis::a11y {

namespace {

// The instance: an AtkObject and the node it stands for. GLib allocates it zeroed and
// never runs constructors; both fields are plain values.
struct NodeObject {
  // Has to stay the first member: GObject requires the parent instance at offset zero, and that is
  // what lets one address serve as both AtkObject and NodeObject.
  AtkObject parent;
  // Not owned. References handed out to callers can keep the object alive longer than the mirror,
  // hence the clearing in make_defunct().
  WindowMirror* mirror;  // nullptr once defunct
  // The serial names the widget and the part names a piece of it: kSelf, kList, or the index of an
  // item. It stays set after the object is defunct.
  Key key;
};

// Adds no slots of its own, so node_class_init() can fill it as a plain AtkObjectClass and the
// derived types inherit the filled table.
struct NodeObjectClass {
  AtkObjectClass parent_class;
};

// Takes void* because ATK passes the same instance as AtkObject, AtkText, AtkComponent and so on;
// a GObject interface pointer has the address of the instance. The cast is unchecked, so the
// caller must know that the object is one of the node types.
NodeObject* self(void* object) {
  return static_cast<NodeObject*>(object);
}

// nullptr has two causes: the object is defunct, or its mirror has no node under this key. A
// non-null result therefore also proves that the mirror is set, which later code relies on when it
// uses self(o)->mirror without another test.
const Node* node_of(void* object) {
  NodeObject* o = self(object);
  return o->mirror ? o->mirror->node(o->key) : nullptr;
}

// nullptr also for a live node that carries no text, so a text method has one test to make for all
// these cases.
const AccessibleText* text_of(void* object) {
  const Node* n = node_of(object);
  return n && n->text ? &*n->text : nullptr;
}

// Copies into GLib's heap, since ATK's callers release returned strings with g_free().
gchar* dup(const std::string& s) {
  return g_strndup(s.data(), s.size());
}

}  // namespace

// Takes a single flag. Node states are a bit set, and a combination of flags matches no case and
// comes out as ATK_STATE_INVALID. Leaving out a default lets the compiler point at an enumerator
// without a case.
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
  const Node* n = node_of(o);
  return n ? n->name.c_str() : nullptr;
}

const gchar* object_get_description(AtkObject*) {
  return "";
}

// Borrowed, as ATK expects of get_parent: no reference is added, unlike in object_ref_child().
AtkObject* object_get_parent(AtkObject* o) {
  NodeObject* s = self(o);
  return s->mirror ? s->mirror->parent_object(s->key) : nullptr;
}

gint object_get_n_children(AtkObject* o) {
  const Node* n = node_of(o);
  return n ? gint(n->children.size()) : 0;
}

// The caller owns the reference it gets. The index is checked for a negative value before the cast
// to size_t, which would turn -1 into a huge number.
AtkObject* object_ref_child(AtkObject* o, gint i) {
  NodeObject* s = self(o);
  const Node* n = node_of(o);
  if (!n || i < 0 || size_t(i) >= n->children.size()) return nullptr;
  AtkObject* child = s->mirror->object(n->children[size_t(i)]);
  return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

gint object_get_index_in_parent(AtkObject* o) {
  NodeObject* s = self(o);
  return s->mirror ? s->mirror->index_in_parent(s->key) : -1;
}

// Builds a fresh set that the caller owns. An object whose node cannot be found reports DEFUNCT
// and nothing else, even if its mirror is still set.
AtkStateSet* object_ref_state_set(AtkObject* o) {
  AtkStateSet* set = atk_state_set_new();
  const Node* n = node_of(o);
  if (!n) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  for (State s : kAllStates) {
    if (n->states & s) atk_state_set_add_state(set, atk_state_of(s));
  }
  return set;
}

// The list, the attribute and both strings are allocated separately with GLib, because
// atk_attribute_set_free() frees them one by one.
AtkAttributeSet* object_get_attributes(AtkObject*) {
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("toolkit");
  attribute->value = g_strdup("Trellis");
  return g_slist_prepend(nullptr, attribute);
}

// Runs for the base type. The derived types register without a class initialiser and get these
// slots through GLib's copy of the parent class.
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
}

// --- AtkComponent ----------------------------------------------------------------------

void component_get_extents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h,
                           AtkCoordType coords) {
  // The -1 values remain when the object is defunct or the mirror has no extents for it. Each
  // output may be null, which the image methods use to ask for half of the answer.
  NodeObject* s = self(c);
  PixelRect r{-1, -1, -1, -1};
  if (s->mirror) {
    if (auto e = s->mirror->extents(s->key, coords)) r = *e;
  }
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (w) *w = r.width;
  if (h) *h = r.height;
}

gboolean component_grab_focus(AtkComponent* c) {
  NodeObject* s = self(c);
  return s->mirror && s->mirror->grab_focus(s->key);
}

// Gives the same answer as the layer field set in new_node_object(); the two need to agree. A
// defunct frame falls back to the widget layer.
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

// An empty string means the action exists but has no description; nullptr means there is no such
// action.
const gchar* action_get_description(AtkAction* a, gint i) {
  const Node* n = node_of(a);
  if (!n || i < 0 || size_t(i) >= n->actions.size()) return nullptr;
  return "";
}

const gchar* action_get_keybinding(AtkAction*, gint) {
  return nullptr;
}

// An index outside the node's actions is refused before a request is built.
gboolean action_do_action(AtkAction* a, gint i) {
  NodeObject* s = self(a);
  const Node* n = node_of(a);
  if (!n || i < 0 || size_t(i) >= n->actions.size()) return FALSE;
  // An item's action is choosing it, which its widget does.
  AccessibleRequest r;
  // The index sent for an item is its own place in the list, not the action's number: action 0 on
  // the item with part 2 asks to choose item 2.
  if (n->role == Role::ListItem) {
    r.kind = AccessibleRequest::Kind::ChooseItem;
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
  // Works from either object, since a widget and its list share a serial: {7, kSelf} and {7,
  // kList} both give the list node {7, kList} and the widget key {7, kSelf}. The widget key is
  // left unset when the object is defunct, so it may be read only after a non-null result.
  NodeObject* s = self(object);
  if (!s->mirror) return nullptr;
  *widget = {s->key.serial, kSelf};
  return s->mirror->node({s->key.serial, kList});
}

// The request goes to the widget's key even if the call came in on the list, and i is a position
// among the list's children.
gboolean selection_add(AtkSelection* sel, gint i) {
  Key widget;
  const Node* list = list_of(sel, &widget);
  if (!list || i < 0 || size_t(i) >= list->children.size()) return FALSE;
  AccessibleRequest r{.kind = AccessibleRequest::Kind::ChooseItem, .index = i};
  return self(sel)->mirror->request(widget, std::move(r), true);
}

gboolean selection_clear(AtkSelection*) {
  return FALSE;  // a selector cannot go back to no choice
}

// Scans for the first item with the selected state, so at most one choice is reported. An item
// without a node in the mirror is passed over.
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

// Here i counts selected items, not children, so 0 is the one valid value: with item 3 chosen,
// index 0 returns item 3 and index 3 returns nullptr. The key is built from the position because
// an item's part equals its place in the list. The caller owns the reference.
AtkObject* selection_ref(AtkSelection* sel, gint i) {
  const auto chosen = selected_item(sel);
  if (i != 0 || !chosen) return nullptr;
  AtkObject* item = self(sel)->mirror->object({self(sel)->key.serial, int(*chosen)});
  return item ? ATK_OBJECT(g_object_ref(item)) : nullptr;
}

gint selection_count(AtkSelection* sel) {
  return selected_item(sel) ? 1 : 0;
}

// Unlike in selection_ref(), i is the position among all children.
gboolean selection_is_child_selected(AtkSelection* sel, gint i) {
  const auto chosen = selected_item(sel);
  return chosen && i >= 0 && size_t(i) == *chosen;
}

// Refused for the same reason as clearing; selecting everything is refused because one choice is
// all there can be.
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

// --- AtkText ---------------------------------------------------------------------------

gint clamp_offset(const AccessibleText& t, gint offset) {
  const gint n = gint(char_count(t.text));
  return offset < 0 || offset > n ? n : offset;
}

gchar* text_get_text(AtkText* text, gint start, gint end) {
  const AccessibleText* t = text_of(text);
  if (!t) return nullptr;
  // The end is settled first because it bounds the start. For "hello", (-3, -1) gives the whole
  // text and (4, 2) gives an empty string, as the start is pulled back to 2.
  const gint n = gint(char_count(t->text));
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, end);
  return dup(char_substr(t->text, size_t(start), size_t(end)));
}

gunichar text_get_character_at_offset(AtkText* text, gint offset) {
  const AccessibleText* t = text_of(text);
  if (!t || offset < 0) return 0;
  // ATK counts characters and the stored text is UTF-8, so the offset becomes a byte position
  // before decoding. At the end of the text there is no character and the answer is 0.
  size_t pos = byte_offset(t->text, size_t(offset));
  if (pos >= t->text.size()) return 0;
  return next_code_point(t->text, pos);
}

// The cursor is kept in bytes: in "éa", byte 3 is reported as character 2. -1 says that there is
// no text to have a caret.
gint text_get_caret_offset(AtkText* text) {
  const AccessibleText* t = text_of(text);
  return t ? gint(char_offset(t->text, t->cursor)) : -1;
}

gint text_get_character_count(AtkText* text) {
  const AccessibleText* t = text_of(text);
  return t ? gint(char_count(t->text)) : 0;
}

gint text_get_n_selections(AtkText* text) {
  const AccessibleText* t = text_of(text);
  return t && t->cursor != t->anchor ? 1 : 0;
}

// The anchor may lie on either side of the cursor, so the two are ordered first: in ASCII text,
// anchor 5 and cursor 2 give 2 to 5. Both outputs are written unconditionally and must not be
// null; they read 0 when nothing is returned.
gchar* text_get_selection(AtkText* text, gint n, gint* start, gint* end) {
  const AccessibleText* t = text_of(text);
  *start = *end = 0;
  if (!t || n != 0 || t->cursor == t->anchor) return nullptr;
  *start = gint(char_offset(t->text, std::min(t->cursor, t->anchor)));
  *end = gint(char_offset(t->text, std::max(t->cursor, t->anchor)));
  return dup(char_substr(t->text, size_t(*start), size_t(*end)));
}

// Puts the selection's anchor at character `anchor` and the cursor at `cursor`.
gboolean select_chars(AtkText* text, gint anchor, gint cursor) {
  // Shared by the selection and caret methods; equal ends leave a bare caret. Offsets are clamped
  // as characters and then sent as bytes: in "héllo", characters 1 to 3 become bytes 1 to 4. The
  // order is kept, so a cursor before its anchor stays that way.
  const AccessibleText* t = text_of(text);
  if (!t) return FALSE;
  AccessibleRequest r{.kind = AccessibleRequest::Kind::Select,
                      .from = byte_offset(t->text, size_t(clamp_offset(*t, anchor))),
                      .to = byte_offset(t->text, size_t(clamp_offset(*t, cursor)))};
  return self(text)->mirror->request(self(text)->key, std::move(r), true);
}

// Sends the same request as setting selection 0, because the text has one anchor and one cursor
// and so cannot hold a second range.
gboolean text_add_selection(AtkText* text, gint start, gint end) {
  return select_chars(text, start, end);
}

gboolean text_set_selection(AtkText* text, gint n, gint start, gint end) {
  return n == 0 && select_chars(text, start, end);
}

// Drops the selection by putting both ends at the caret. The test for a negative caret matters
// because clamp_offset() would read -1 as the end of the text.
gboolean text_remove_selection(AtkText* text, gint n) {
  const gint caret = text_get_caret_offset(text);
  return n == 0 && caret >= 0 && select_chars(text, caret, caret);
}

gboolean text_set_caret_offset(AtkText* text, gint offset) {
  return select_chars(text, offset, offset);
}

// The sign of `where` picks the unit before, at or after the offset. A negative offset means the
// start here, not the end as in clamp_offset(). The ranges come back in characters and go to the
// caller unchanged; both outputs must be non-null.
gchar* text_unit(AtkText* text, gint offset, Unit unit, int where, gint* start, gint* end) {
  const AccessibleText* t = text_of(text);
  *start = *end = 0;
  if (!t) return nullptr;
  const size_t at = size_t(std::max(0, offset));
  const auto range = where < 0   ? unit_before(t->text, at, unit)
                     : where > 0 ? unit_after(t->text, at, unit)
                                 : unit_at(t->text, at, unit);
  *start = gint(range.first);
  *end = gint(range.second);
  return dup(char_substr(t->text, range.first, range.second));
}

Unit unit_of(AtkTextBoundary b) {
  switch (b) {
    case ATK_TEXT_BOUNDARY_CHAR:
      return Unit::Char;
    case ATK_TEXT_BOUNDARY_WORD_START:
      return Unit::WordStart;
    case ATK_TEXT_BOUNDARY_WORD_END:
      return Unit::WordEnd;
    default:
      return Unit::Line;  // sentences and lines: an entry holds one of each
  }
}

// A word runs from one word's start to the next, the same unit as the WORD_START boundary.
// Sentence, line and paragraph all become the line.
Unit unit_of(AtkTextGranularity g) {
  switch (g) {
    case ATK_TEXT_GRANULARITY_CHAR:
      return Unit::Char;
    case ATK_TEXT_GRANULARITY_WORD:
      return Unit::WordStart;
    default:
      return Unit::Line;
  }
}

gchar* text_at_offset(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  return text_unit(text, offset, unit_of(b), 0, start, end);
}

gchar* text_before_offset(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  return text_unit(text, offset, unit_of(b), -1, start, end);
}

gchar* text_after_offset(AtkText* text, gint offset, AtkTextBoundary b, gint* start, gint* end) {
  return text_unit(text, offset, unit_of(b), 1, start, end);
}

gchar* text_string_at_offset(AtkText* text, gint offset, AtkTextGranularity g, gint* start,
                             gint* end) {
  return text_unit(text, offset, unit_of(g), 0, start, end);
}

// Describes the whole text as a single run without attributes. The range is still filled in, so a
// caller stepping from run to run reaches the end.
AtkAttributeSet* text_get_run_attributes(AtkText* text, gint, gint* start, gint* end) {
  *start = 0;
  *end = text_get_character_count(text);
  return nullptr;
}

AtkAttributeSet* text_get_default_attributes(AtkText*) {
  return nullptr;
}

// The box of the character at `offset`: where it shows on the line (in text of one
// direction, from the cursor's place before it to the one after it); at the end of
// the text, an empty box where the cursor stands.
void text_get_character_extents(AtkText* text, gint offset, gint* x, gint* y, gint* w, gint* h,
                                AtkCoordType coords) {
  *x = *y = *w = *h = -1;
  const AccessibleText* t = text_of(text);
  // The stops are cursor places as byte offsets, with stop_x giving the position of each; they can
  // be used together only when they are equally long.
  if (!t || t->stops.empty() || t->stops.size() != t->stop_x.size() || offset < 0) return;
  // Finds the last stop at or before the byte, so an offset inside a group gets the box of the
  // group: with stops at 0 and 3, byte 1 uses the stop at 0.
  const size_t byte = byte_offset(t->text, size_t(offset));
  size_t i = 0;
  while (i + 1 < t->stops.size() && t->stops[i + 1] <= byte) ++i;
  // Without spans, the box reaches from this stop to the next. At the last stop there is no next
  // one, so x1 equals x0 and the width is 0.
  float x0 = t->stop_x[i];
  float x1 = i + 1 < t->stops.size() ? t->stop_x[i + 1] : x0;
  // With one span for each gap between stops, the span's own edges replace the stop positions. The
  // last stop has no span, hence the first condition.
  if (i + 1 < t->stops.size() && t->spans.size() + 1 == t->stops.size()) {
    x0 = t->spans[i].left;
    x1 = t->spans[i].right;
  }
  const Rect box{x0, t->line.y, x1 - x0, t->line.h};
  // The box is in the mirror's units until place() converts it to the requested coordinates; if it
  // cannot, the outputs stay at -1.
  if (const auto r = self(text)->mirror->place(self(text)->key, box, coords)) {
    *x = r->x;
    *y = r->y;
    *w = r->width;
    *h = r->height;
  }
}

// The character whose box holds the point; -1 off the line.
gint text_get_offset_at_point(AtkText* text, gint x, gint y, AtkCoordType coords) {
  const AccessibleText* t = text_of(text);
  if (!t || t->stops.empty() || t->stops.size() != t->stop_x.size()) return -1;
  // The reverse of place(): the point is brought into the units of the line and stops before
  // comparing. The line's bottom edge is outside it.
  const auto p = self(text)->mirror->to_units(self(text)->key, x, y, coords);
  if (!p || p->y < t->line.y || p->y >= t->line.bottom()) return -1;
  if (t->spans.size() + 1 == t->stops.size()) {
    // Left edges count and right edges do not, so a point on a shared edge belongs to one
    // character. The spans need not run from left to right, which is why they are all tried.
    for (size_t i = 0; i < t->spans.size(); ++i) {
      if (p->x >= t->spans[i].left && p->x < t->spans[i].right)
        return gint(char_offset(t->text, t->stops[i]));
    }
    return -1;
  }
  // This path needs stop_x in ascending order. The range test also keeps the search below from
  // ending on the last stop, which has no character after it: with positions 0, 8 and 20, x = 8
  // finds stop 1 and x = 20 is already refused.
  if (p->x < t->stop_x.front() || p->x >= t->stop_x.back()) return -1;
  size_t i = 0;
  while (i + 1 < t->stops.size() && t->stop_x[i + 1] <= p->x) ++i;
  return gint(char_offset(t->text, t->stops[i]));
}

void text_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkTextIface*>(iface);
  i->get_text = text_get_text;
  i->get_character_at_offset = text_get_character_at_offset;
  i->get_caret_offset = text_get_caret_offset;
  i->get_character_count = text_get_character_count;
  i->get_n_selections = text_get_n_selections;
  i->get_selection = text_get_selection;
  i->add_selection = text_add_selection;
  i->remove_selection = text_remove_selection;
  i->set_selection = text_set_selection;
  i->set_caret_offset = text_set_caret_offset;
  i->get_text_at_offset = text_at_offset;
  i->get_text_before_offset = text_before_offset;
  i->get_text_after_offset = text_after_offset;
  i->get_string_at_offset = text_string_at_offset;
  i->get_run_attributes = text_get_run_attributes;
  i->get_default_attributes = text_get_default_attributes;
  i->get_character_extents = text_get_character_extents;
  i->get_offset_at_point = text_get_offset_at_point;
}

// --- AtkEditableText: every change goes through the entry's own editing --------------

bool edit_chars(AtkEditableText* text, gint from, gint to, std::string insert) {
  // Replaces characters from `from` up to `to`; an empty insert deletes. A negative `from` means
  // the start and a negative `to` the end. `to` is held at or above `from`, so (4, 2) becomes a
  // plain insertion at 4. The result is the mirror's answer to the request.
  const AccessibleText* t = text_of(text);
  if (!t) return false;
  const gint n = gint(char_count(t->text));
  from = std::clamp(from, 0, n);
  to = to < 0 ? n : std::clamp(to, from, n);
  AccessibleRequest r{.kind = AccessibleRequest::Kind::Edit,
                      .from = byte_offset(t->text, size_t(from)),
                      .to = byte_offset(t->text, size_t(to)),
                      .text = std::move(insert)};
  return self(text)->mirror->request(self(text)->key, std::move(r), true);
}

// The range 0 to -1 covers the whole text, and null contents empty it.
void editable_set_text_contents(AtkEditableText* text, const gchar* contents) {
  edit_chars(text, 0, -1, contents ? contents : "");
}

void editable_insert_text(AtkEditableText* text, const gchar* insert, gint length, gint* position) {
  if (!insert || !position) return;
  // The length counts bytes, with a negative one meaning a null-terminated string, while the
  // position counts characters.
  std::string s = length < 0 ? std::string(insert) : std::string(insert, size_t(length));
  s = to_valid_utf8(s);
  const gint at = *position;
  // Counted after the conversion to valid UTF-8, which may change the number of characters, and
  // before the string is moved away.
  const gint chars = gint(char_count(s));
  // The position moves past the inserted text only if the request was accepted: inserting "né" at
  // 2 leaves it at 4. A negative position counts as 0, as it does in edit_chars().
  if (edit_chars(text, at, at, std::move(s))) *position = std::max(0, at) + chars;
}

void editable_delete_text(AtkEditableText* text, gint start, gint end) {
  // An empty or reversed range has nothing to delete, and without this test edit_chars() would
  // turn it into an empty edit. A negative end passes, as it means the end of the text.
  if (end >= 0 && end <= start) return;
  edit_chars(text, start, end, {});
}

void editable_init(gpointer iface, gpointer) {
  auto* i = static_cast<AtkEditableTextIface*>(iface);
  i->set_text_contents = editable_set_text_contents;
  i->insert_text = editable_insert_text;
  i->delete_text = editable_delete_text;
}

// --- AtkImage --------------------------------------------------------------------------

void image_get_position(AtkImage* image, gint* x, gint* y, AtkCoordType coords) {
  component_get_extents(ATK_COMPONENT(image), x, y, nullptr, nullptr, coords);
}

void image_get_size(AtkImage* image, gint* w, gint* h) {
  component_get_extents(ATK_COMPONENT(image), nullptr, nullptr, w, h, ATK_XY_WINDOW);
}

// The node's name doubles as the image's description, as the object's own description is empty.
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
                         std::initializer_list<std::pair<GType, GInterfaceInitFunc>> ifaces) {
  // All node types share the NodeObject layout and differ in their interfaces. A type name can be
  // registered once per process, so calls belong inside types().
  const GTypeInfo info{
      sizeof(NodeObjectClass), nullptr, nullptr, class_init, nullptr, nullptr,
      sizeof(NodeObject),      0,       nullptr, nullptr,
  };
  const GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
  // Interfaces are added before the class is first used, as GLib requires. A null init function
  // gives an interface without methods, as for the frame, whose AtkWindow interface is there for
  // its signals.
  for (const auto& [iface, init] : ifaces) {
    const GInterfaceInfo iface_info{init, nullptr, nullptr};
    g_type_add_interface_static(type, iface, &iface_info);
  }
  return type;
}

struct Types {
  GType base, action, entry, combo, list, image, frame;
};

const Types& types() {
  // The static makes registration happen once, at first use. The base comes first because the
  // others name it as their parent.
  static const Types t = [] {
    Types r;
    r.base = register_node_type("TrellisAccessible", ATK_TYPE_OBJECT, node_class_init,
                                {{ATK_TYPE_COMPONENT, component_init}});
    r.action = register_node_type("TrellisAccessibleButton", r.base, nullptr,
                                  {{ATK_TYPE_ACTION, action_init}});
    r.entry =
        register_node_type("TrellisAccessibleEntry", r.base, nullptr,
                           {{ATK_TYPE_TEXT, text_init}, {ATK_TYPE_EDITABLE_TEXT, editable_init}});
    r.combo =
        register_node_type("TrellisAccessibleComboBox", r.base, nullptr,
                           {{ATK_TYPE_ACTION, action_init}, {ATK_TYPE_SELECTION, selection_init}});
    r.list = register_node_type("TrellisAccessibleList", r.base, nullptr,
                                {{ATK_TYPE_SELECTION, selection_init}});
    r.image = register_node_type("TrellisAccessibleImage", r.base, nullptr,
                                 {{ATK_TYPE_IMAGE, image_init}});
    r.frame =
        register_node_type("TrellisAccessibleFrame", r.base, nullptr, {{ATK_TYPE_WINDOW, nullptr}});
    return r;
  }();
  return t;
}

// List items share the button's type because both offer an action. A role without a case gets the
// base type, with position and focus but no further interface.
GType type_of(Role role) {
  const Types& t = types();
  switch (role) {
    case Role::PushButton:
    case Role::ListItem:
      return t.action;
    case Role::Entry:
      return t.entry;
    case Role::ComboBox:
      return t.combo;
    case Role::List:
      return t.list;
    case Role::Image:
      return t.image;
    case Role::Frame:
      return t.frame;
    default:
      return t.base;
  }
}

}  // namespace

// The caller owns the new reference. Until the mirror is assigned, the zeroed field makes the
// object answer like a defunct one.
AtkObject* new_node_object(Role role, WindowMirror* mirror, const Key& key) {
  auto* o = static_cast<NodeObject*>(g_object_new(type_of(role), nullptr));
  o->mirror = mirror;
  o->key = key;
  o->parent.role = atk_role_of(role);
  o->parent.layer = role == Role::Frame ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
  return &o->parent;
}

// Afterwards the methods give their empty answers and the state set says DEFUNCT. There is no type
// check, so pass an object from new_node_object().
void make_defunct(AtkObject* object) {
  self(object)->mirror = nullptr;
}

// The type check is needed because an AtkObject may be of another kind, such as the application
// object, which has no mirror field to read. The base type covers the derived ones.
WindowMirror* mirror_of(AtkObject* object) {
  return G_TYPE_CHECK_INSTANCE_TYPE(object, types().base) ? self(object)->mirror : nullptr;
}

// Still gives the key of a defunct object; an object of another kind yields a default key.
Key key_of(AtkObject* object) {
  return G_TYPE_CHECK_INSTANCE_TYPE(object, types().base) ? self(object)->key : Key{};
}

void register_atk_types() {
  const Types& t = types();
  // Initialising the classes initialises the ATK interfaces they have, and with them
  // the interfaces' signals, which the bridge hooks by name. The references are kept
  // for the rest of the run.
  for (GType type : {t.base, t.action, t.entry, t.combo, t.list, t.image, t.frame})
    g_type_class_ref(type);
  // Document, hypertext, table and value belong to none of the types above, so no class brings
  // them up. Without this, looking up their signals by name would find nothing and a listener on
  // them would be refused.
  for (GType iface : {ATK_TYPE_COMPONENT, ATK_TYPE_ACTION, ATK_TYPE_TEXT, ATK_TYPE_EDITABLE_TEXT,
                      ATK_TYPE_SELECTION, ATK_TYPE_IMAGE, ATK_TYPE_WINDOW, ATK_TYPE_DOCUMENT,
                      ATK_TYPE_HYPERTEXT, ATK_TYPE_TABLE, ATK_TYPE_VALUE})
    g_type_default_interface_ref(iface);
}

}  // namespace trellis::a11y
