// The accessibility tree of a headless window, read through ATK as the bridge reads
// it: roles, names and states of every widget kind, the events that follow changes,
// actions and text requests carried out on the window's worker, extents at two scales.

#include <gtest/gtest.h>

#include <atk/atk.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

#include "fake_window.hpp"
#include "support/headless_window.hpp"
#include "toolkit/a11y/atk_objects.hpp"
#include "toolkit/a11y/window_mirror.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/layout/card.hpp"
#include "toolkit/layout/form.hpp"
#include "toolkit/layout/grid.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/color_rect.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/image_view.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/widget/modal_layer.hpp"
#include "toolkit/widget/selector.hpp"
#include "toolkit/widget/spacer.hpp"

namespace trellis::testing {
namespace {

using a11y::WindowMirror;

// ATK's own wording for the role, such as "push button". The tables and lookups below compare this
// text, so they must spell roles as ATK does.
std::string role_name(AtkObject* o) {
  return atk_role_get_name(atk_object_get_role(o));
}

// An object without a name reads as "", since building a std::string from null is undefined. The
// tables therefore cannot tell a missing name from an empty one.
std::string name_of(AtkObject* o) {
  const char* n = atk_object_get_name(o);
  return n ? n : "";
}

// The object's states by their ATK names, sorted and joined by spaces.
std::string states_of(AtkObject* o) {
  // The set comes with a reference that belongs to the caller, so it is released once the names
  // are copied out.
  AtkStateSet* set = atk_object_ref_state_set(o);
  // The ordered set sorts the names, so expected strings must list states alphabetically, whatever
  // order ATK's enum has: "enabled sensitive showing visible".
  std::set<std::string> names;
  // Both ends of the enum are left out because neither is a real state: ATK_STATE_INVALID comes
  // first and ATK_STATE_LAST_DEFINED marks the end.
  for (int s = ATK_STATE_INVALID + 1; s < ATK_STATE_LAST_DEFINED; ++s) {
    if (atk_state_set_contains_state(set, AtkStateType(s)))
      names.insert(atk_state_type_get_name(AtkStateType(s)));
  }
  g_object_unref(set);
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

// "role 'name'", as the rows of the tables below read.
std::string label(AtkObject* o) {
  // Used in table rows and in event lines alike, so a change to this format has to be made in the
  // expected strings of both.
  return role_name(o) + " '" + name_of(o) + "'";
}

// One object as walk() met it, copied into plain strings so that no row depends on the object
// staying alive. The depth is 0 for the object the walk began at.
struct Row {
  int depth;
  std::string what;  // role 'name'
  std::string states;
};

// Appends the object before its children, so rows come parent first and siblings in index order. A
// depth one greater than the row above means a first child.
void walk(AtkObject* o, int depth, std::vector<Row>& out) {
  out.push_back({depth, label(o), states_of(o)});
  const int n = atk_object_get_n_accessible_children(o);
  for (int i = 0; i < n; ++i) {
    AtkObject* c = atk_object_ref_accessible_child(o, i);
    // The tree is checked in both directions: a child reached from its parent at index i must name
    // that same parent and report that same index.
    EXPECT_EQ(atk_object_get_parent(c), o) << label(c);
    EXPECT_EQ(atk_object_get_index_in_parent(c), i) << label(c);
    walk(c, depth + 1, out);
    // Released after the recursion, because the child's own subtree is read through it.
    g_object_unref(c);
  }
}

// The first object, depth first, that `pred` picks.
AtkObject* find(AtkObject* o, const std::function<bool(AtkObject*)>& pred) {
  // The starting object is tested too, which is how the frame itself can be found from the frame.
  if (pred(o)) return o;
  const int n = atk_object_get_n_accessible_children(o);
  for (int i = 0; i < n; ++i) {
    AtkObject* c = atk_object_ref_accessible_child(o, i);
    AtkObject* hit = find(c, pred);
    g_object_unref(c);  // the mirror keeps its own reference
    if (hit) return hit;
  }
  // Null means that nothing matched in this subtree. The caller one level up then goes on with the
  // next sibling.
  return nullptr;
}

// Every ATK signal the bridge listens to, as lines of text, while it lives.
class EventLog {
 public:
  // GObject installs signals when their class or interface is initialised, so a log is created
  // after a window whose mirror has made such objects. Coming second also keeps the building of
  // the tree out of the log.
  EventLog() {
    hook("state-change", ATK_TYPE_OBJECT);
    hook("children-changed", ATK_TYPE_OBJECT);
    hook("property-change", ATK_TYPE_OBJECT);
    hook("text-insert", ATK_TYPE_TEXT);
    hook("text-remove", ATK_TYPE_TEXT);
    hook("text-caret-moved", ATK_TYPE_TEXT);
    hook("text-selection-changed", ATK_TYPE_TEXT);
    hook("selection-changed", ATK_TYPE_SELECTION);
    hook("activate", ATK_TYPE_WINDOW);
    hook("deactivate", ATK_TYPE_WINDOW);
  }
  ~EventLog() {
    // The hooks belong to the signals, not to this object, and carry a pointer to it. Left in
    // place, they would write into a destroyed log at the next emission.
    for (auto [signal, id] : hooks_) g_signal_remove_emission_hook(signal, id);
  }
  // Hands over the lines and leaves the log empty, so a second call returns just what came in
  // between.
  std::vector<std::string> take() { return std::exchange(lines_, {}); }

 private:
  // Returns void so that ASSERT_NE can be used, which a constructor does not allow. A failed
  // lookup ends this call alone, and the constructor goes on with the next signal.
  void hook(const char* name, GType type) {
    const guint signal = g_signal_lookup(name, type);
    ASSERT_NE(signal, 0u) << name;
    // An emission hook hears the signal from all instances, including objects made after the log.
    // Detail 0 accepts every detail, so one hook on state-change covers focused, checked, showing
    // and the others.
    hooks_.emplace_back(signal, g_signal_add_emission_hook(signal, 0, on_event, this, nullptr));
  }

  // Runs inside the emission. values[0] is the emitting object and the signal's arguments follow
  // from values[1], with types that depend on the signal, hence the branches below.
  static gboolean on_event(GSignalInvocationHint* hint, guint n, const GValue* values,
                           gpointer data) {
    auto* self = static_cast<EventLog*>(data);
    GSignalQuery q;
    g_signal_query(hint->signal_id, &q);
    const std::string signal = q.signal_name;
    auto* o = ATK_OBJECT(g_value_get_object(&values[0]));
    std::ostringstream line;
    line << signal;
    // The detail is the part after the colon, such as "focused" in "state-change:focused". It is
    // zero for signals emitted without one, such as "activate".
    if (hint->detail) line << ":" << g_quark_to_string(hint->detail);
    if (signal == "state-change") {
      line << " " << g_value_get_string(&values[1]) << "=" << g_value_get_boolean(&values[2]);
    } else if (signal == "children-changed") {
      // The index comes first, then the child as a plain pointer. The child is labelled at once,
      // while the emission still guarantees that it can be read.
      line << " " << g_value_get_uint(&values[1]) << " "
           << label(ATK_OBJECT(g_value_get_pointer(&values[2])));
    } else if (signal == "property-change") {
      auto* v = static_cast<AtkPropertyValues*>(g_value_get_pointer(&values[1]));
      // Just the property's name is logged, not its old or new value. The new name can be seen in
      // the label at the end of the line.
      line << " " << v->property_name;
    } else if (signal == "text-insert" || signal == "text-remove") {
      // Position, length and text, the first two in characters: "text-remove 1 4 'ello'" says that
      // four characters went from offset 1.
      line << " " << g_value_get_int(&values[1]) << " " << g_value_get_int(&values[2]) << " '"
           << g_value_get_string(&values[3]) << "'";
    } else if (signal == "text-caret-moved") {
      line << " " << g_value_get_int(&values[1]);
    }
    (void)n;
    // The label is read during the emission, so it shows what the object already answers at that
    // moment. A renamed label thus appears under its new name, as in "@ label 'Hi'".
    line << " @ " << label(o);
    self->lines_.push_back(line.str());
    // TRUE keeps the hook installed. FALSE would remove it after the first event.
    return TRUE;
  }

  // Signal id and hook id together, since removing an emission hook takes both.
  std::vector<std::pair<guint, gulong>> hooks_;
  std::vector<std::string> lines_;
};

// A window holding one widget of every kind.
struct EveryKind {
  // The order of the children counts: a test reaches the row of colours as children()[5], and a
  // widget added to the twelve here is expected at index 12. Inserting a widget means updating
  // those numbers as well as the table of rows.
  EveryKind() {
    auto col = std::make_unique<VBox>();
    hello = &col->add(std::make_unique<Label>("Hello"));
    ok = &col->add(std::make_unique<Button>("OK", "", [this] {
      // The handler notes its thread, so that a test can show it did not run on the thread that
      // made the request.
      ok_thread = std::this_thread::get_id();
      ++ok_clicks;
    }));
    col->add(std::make_unique<Button>("", "settings")).set_accessible_name("Settings");
    entry = &col->add(std::make_unique<Entry>("abc"));
    entry->set_on_submit([this](const std::string&) { ++submits; });
    selector = &col->add(std::make_unique<Selector>(std::vector<std::string>{"dark", "light"}));
    // The option is chosen before the change handler is installed, so `chosen` stays empty until a
    // test makes a choice.
    selector->set_selected(1);
    selector->set_on_change([this](int, const std::string& option) { chosen = option; });
    auto& row = col->add(std::make_unique<HBox>());
    auto& red = row.add(std::make_unique<ColorRect>(rgb(255, 0, 0)));
    red.set_accessible_name("red");
    red.set_accessible_checked(true);
    red.set_on_tap([this] { ++taps; });
    // Sharing one group object is what ties the two colours together; the test of relations
    // expects each to list both as members.
    red.set_accessible_group(colors);
    auto& blue = row.add(std::make_unique<ColorRect>(rgb(0, 0, 255)));
    blue.set_accessible_name("blue");
    blue.set_accessible_checked(false);
    blue.set_accessible_group(colors);
    col->add(std::make_unique<ImageView>()).set_accessible_name("Preview");
    auto& card = col->add(std::make_unique<Card>("Scale"));
    auto& grid = card.add(std::make_unique<Grid>(2));
    grid.add(std::make_unique<Button>("Tiny")).set_accessible_checked(true);
    grid.add(std::make_unique<Spacer>(Size{4, 4}));
    auto& form = col->add(std::make_unique<Form>());
    form.add_row("Theme", std::make_unique<Selector>(std::vector<std::string>{"dark"}));
    auto& end = col->add(std::make_unique<EndRow>());
    end.add(std::make_unique<Button>("Apply"));
    // Hidden but still a child, so the table of rows can show that such a widget keeps its place
    // in the tree without the states showing and visible.
    col->add(std::make_unique<Button>("Hidden")).set_visible(false);
    modal = &col->add(std::make_unique<ModalLayer>(std::make_unique<Label>("Behind"),
                                                   std::make_unique<Button>("Dialog")));
    // The window takes the widgets over here. The raw pointers kept above stay valid as long as
    // this content does, so they must not be used after set_content() replaces it.
    column = &win.set(std::move(col));
    face = std::make_shared<FakeWindow>(win);
    mirror = std::make_unique<WindowMirror>(face, nullptr, [] {});
  }

  // Lets the worker finish, then brings the tree up to date. A request runs as a task
  // that queues the program's handler as one more, hence the second wait.
  void sync() {
    // Waiting for the worker comes before the mirror's update; the other way round, the tree would
    // be compared with a window that is still changing.
    win.core.wait_idle();
    win.core.wait_idle();
    mirror->sync();
  }
  // Returns the first match in depth-first order, where names repeat: "list item 'dark'" is the
  // one in the first selector, not in the Theme row, and "filler ''" is the outermost column. The
  // pointer is borrowed from the mirror. On no match the test is marked failed and null is
  // returned, so callers that go on using it assert first.
  AtkObject* named(const std::string& role, const std::string& name) {
    AtkObject* o = find(mirror->frame(),
                        [&](AtkObject* x) { return role_name(x) == role && name_of(x) == name; });
    EXPECT_NE(o, nullptr) << role << " '" << name << "'";
    return o;
  }

  // Members are destroyed in reverse order, so the mirror goes before the face and the window that
  // it reads.
  Headless win{{400, 600}};
  AccessibleGroup colors;
  std::shared_ptr<FakeWindow> face;
  std::unique_ptr<WindowMirror> mirror;
  VBox* column;
  Label* hello;
  Button* ok;
  Entry* entry;
  Selector* selector;
  ModalLayer* modal;
  // Written by handlers on the worker and read by the tests, so a test calls sync() between a
  // request and its check.
  int ok_clicks = 0, taps = 0, submits = 0;
  std::thread::id ok_thread;
  std::string chosen;
};

// What a widget on screen that takes no focus reports. Both constants are in the sorted order
// states_of() produces, since they are compared as whole strings.
constexpr const char* kShown = "enabled sensitive showing visible";
constexpr const char* kFocusable = "enabled focusable sensitive showing visible";

TEST(A11yTreeTest, RolesNamesAndStatesOfEveryWidgetKind) {
  EveryKind w;
  std::vector<Row> rows;
  walk(w.mirror->frame(), 0, rows);
  // Parent first, as walk() emits them. The items of a closed list, the hidden button and the
  // dialog not yet shown are all present; they differ from the rest by lacking showing and
  // visible.
  const std::vector<Row> expected = {
      {0, "frame 'Test window'", "active enabled resizable sensitive showing visible"},
      {1, "filler ''", kShown},
      {2, "label 'Hello'", kShown},
      {2, "push button 'OK'", kFocusable},
      {2, "push button 'Settings'", kFocusable},
      {2, "entry ''",
       "editable enabled focusable selectable-text sensitive showing single-line visible"},
      {2, "combo box 'light'", "enabled expandable focusable has-popup sensitive showing visible"},
      {3, "list ''", "enabled sensitive"},
      {4, "list item 'dark'", "enabled selectable sensitive"},
      {4, "list item 'light'", "enabled selectable selected sensitive"},
      {2, "filler ''", kShown},
      {3, "radio button 'red'", "checkable checked enabled sensitive showing visible"},
      {3, "radio button 'blue'", "checkable enabled sensitive showing visible"},
      {2, "image 'Preview'", kShown},
      {2, "panel 'Scale'", kShown},
      {3, "filler ''", kShown},
      {4, "push button 'Tiny'", "checkable checked enabled focusable sensitive showing visible"},
      {4, "filler ''", kShown},
      {2, "filler ''", kShown},
      {3, "label 'Theme'", kShown},
      {3, "combo box '(Select one)'",
       "enabled expandable focusable has-popup sensitive showing visible"},
      {4, "list ''", "enabled sensitive"},
      {5, "list item 'dark'", "enabled selectable sensitive"},
      {2, "filler ''", kShown},
      {3, "push button 'Apply'", kFocusable},
      {2, "push button 'Hidden'", "enabled focusable sensitive"},
      {2, "filler ''", kShown},
      {3, "label 'Behind'", kShown},
      {3, "push button 'Dialog'", "enabled focusable sensitive"},
  };
  // Stops the test on a differing count, because the loop indexes both vectors with the same i and
  // would run past the shorter one.
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].depth, expected[i].depth) << rows[i].what;
    EXPECT_EQ(rows[i].what, expected[i].what);
    EXPECT_EQ(rows[i].states, expected[i].states) << rows[i].what;
  }

  // Interfaces by kind: what the bridge offers on the bus follows from them.
  struct Iface {
    const char* role;
    const char* name;
    // One flag per ATK interface, in the order of the checks below. The component interface has no
    // flag because every case must offer it.
    bool action, text, editable, selection, image, window;
  } ifaces[] = {
      {"frame", "Test window", false, false, false, false, false, true},
      {"label", "Hello", false, true, false, false, false, false},
      {"push button", "OK", true, false, false, false, false, false},
      {"radio button", "red", true, false, false, false, false, false},
      {"entry", "", false, true, true, false, false, false},
      {"combo box", "light", true, false, false, true, false, false},
      {"list item", "dark", true, false, false, false, false, false},
      {"image", "Preview", false, false, false, false, true, false},
  };
  for (const auto& c : ifaces) {
    SCOPED_TRACE(std::string(c.role) + " " + c.name);
    AtkObject* o = w.named(c.role, c.name);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(ATK_IS_COMPONENT(o));
    // The ATK_IS macros yield a gboolean, which is an int. The cast brings it to the bool of the
    // table.
    EXPECT_EQ(bool(ATK_IS_ACTION(o)), c.action);
    EXPECT_EQ(bool(ATK_IS_TEXT(o)), c.text);
    EXPECT_EQ(bool(ATK_IS_EDITABLE_TEXT(o)), c.editable);
    EXPECT_EQ(bool(ATK_IS_SELECTION(o)), c.selection);
    EXPECT_EQ(bool(ATK_IS_IMAGE(o)), c.image);
    EXPECT_EQ(bool(ATK_IS_WINDOW(o)), c.window);
  }
}

// Relations as ATK reads them: "type: targets" of each object that has any.
std::string relations_of(AtkObject* o) {
  // The set is owned by the caller and released at the end, while the relations and target arrays
  // taken from it are borrowed and must not be freed.
  AtkRelationSet* set = atk_object_ref_relation_set(o);
  std::string out;
  for (int i = 0; i < atk_relation_set_get_n_relations(set); ++i) {
    AtkRelation* r = atk_relation_set_get_relation(set, i);
    // Each type is followed by its targets in stored order, with "; " between relations. An object
    // without relations gives "", which is what the cases with an empty third column expect.
    out += std::string(out.empty() ? "" : "; ") +
           atk_relation_type_get_name(atk_relation_get_relation_type(r)) + ":";
    GPtrArray* targets = atk_relation_get_target(r);
    for (guint t = 0; t < targets->len; ++t)
      out += " " + label(ATK_OBJECT(g_ptr_array_index(targets, t)));
  }
  g_object_unref(set);
  return out;
}

TEST(A11yTreeTest, LabelsNameTheirControlsAndChoicesKnowTheirSet) {
  EveryKind w;
  // A label made to name a widget elsewhere in the window, and one naming a widget
  // that is not in it.
  Entry& other = *w.entry;
  // This and the label added below come after the mirror was built, so the sync() that follows is
  // needed before the relations can be read.
  w.hello->set_accessible_label_for(other);
  Button stray("Stray");
  w.column->add(std::make_unique<Label>("Nowhere")).set_accessible_label_for(stray);
  w.sync();
  const struct {
    const char* role;
    const char* name;
    const char* relations;
  } cases[] = {
      {"label", "Theme", "label-for: combo box '(Select one)'"},
      {"combo box", "(Select one)", "labelled-by: label 'Theme'"},
      {"label", "Hello", "label-for: entry ''"},
      {"entry", "", "labelled-by: label 'Hello'"},
      {"radio button", "red", "member-of: radio button 'red' radio button 'blue'"},
      {"radio button", "blue", "member-of: radio button 'red' radio button 'blue'"},
      {"label", "Nowhere", ""},
      {"push button", "Tiny", ""},
      {"push button", "OK", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " " + c.name);
    AtkObject* o = w.named(c.role, c.name);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(relations_of(o), c.relations);
  }
}

TEST(A11yTreeTest, FocusFollowsTabAndActivation) {
  EveryKind w;
  EventLog log;
  // The first Tab lands on OK and not on the label above it, as the label takes no focus.
  w.win.tab();
  w.sync();
  EXPECT_EQ(states_of(w.named("push button", "OK")),
            "enabled focusable focused sensitive showing visible");
  w.win.tab();
  w.sync();
  w.win.activate(false);
  w.sync();
  w.win.activate(true);
  w.sync();
  // The whole list is compared, order included: the old focus goes off before the new one comes
  // on, and the frame's active state changes before the window signal. When activation returns,
  // Settings has the focus again without another Tab.
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "state-change:focused focused=1 @ push button 'OK'",
                            "state-change:focused focused=0 @ push button 'OK'",
                            "state-change:focused focused=1 @ push button 'Settings'",
                            // The window loses activation: the focus goes with it.
                            "state-change:active active=0 @ frame 'Test window'",
                            "deactivate @ frame 'Test window'",
                            "state-change:focused focused=0 @ push button 'Settings'",
                            "state-change:active active=1 @ frame 'Test window'",
                            "activate @ frame 'Test window'",
                            "state-change:focused focused=1 @ push button 'Settings'",
                        }));
}

TEST(A11yTreeTest, ChangesBecomeEvents) {
  struct Case {
    const char* what;
    // Makes the change on a fresh window. The loop syncs once afterwards, so a case calls sync()
    // itself only where it needs its steps reported apart.
    std::function<void(EveryKind&)> change;
    std::vector<std::string> events;
  } cases[] = {
      {"a label's new text",
       [](EveryKind& w) { w.hello->set_text("Hi"); },
       {"property-change:accessible-name accessible-name @ label 'Hi'",
        "text-remove 1 4 'ello' @ label 'Hi'", "text-insert 1 1 'i' @ label 'Hi'"}},
      {"a program-given name",
       [](EveryKind& w) { w.ok->set_accessible_name("Okay"); },
       {"property-change:accessible-name accessible-name @ push button 'Okay'"}},
      {"a choice made elsewhere",
       [](EveryKind& w) {
         // Child 5 of the column is the horizontal row, with red and then blue inside it. Both are
         // changed before one sync, and the events are expected in tree order.
         Widget* red = w.column->children()[5]->children()[0].get();
         Widget* blue = w.column->children()[5]->children()[1].get();
         red->set_accessible_checked(false);
         blue->set_accessible_checked(true);
       },
       {"state-change:checked checked=0 @ radio button 'red'",
        "state-change:checked checked=1 @ radio button 'blue'"}},
      {"typing and deleting in the entry",
       [](EveryKind& w) {
         // The mirror is brought up to date after each step, as one update at the end would see
         // just the net change. From "abc" with the caret at 3, x makes "abcx" and caret 4, Left
         // gives 3, and Backspace removes the c at offset 2.
         w.entry->grab_focus();
         w.win.core.wait_idle();
         w.mirror->sync();
         w.win.type(U"x");
         w.mirror->sync();
         w.win.key(Key::Left);
         w.mirror->sync();
         w.win.key(Key::Backspace);
       },
       {"state-change:focused focused=1 @ entry ''", "text-insert 3 1 'x' @ entry ''",
        "text-caret-moved 4 @ entry ''", "text-caret-moved 3 @ entry ''",
        "text-remove 2 1 'c' @ entry ''", "text-caret-moved 2 @ entry ''"}},
      {"a selection made with the keys",
       [](EveryKind& w) {
         // No sync in between, so one update reports the focus and the selection together, and the
         // entry's text events are expected ahead of its focus event. Shift+Left moves the caret
         // from 3 to 2.
         w.entry->grab_focus();
         w.win.key(Key::Left, ModShift);
       },
       {"text-caret-moved 2 @ entry ''", "text-selection-changed @ entry ''",
        "state-change:focused focused=1 @ entry ''"}},
      {"a widget added",
       [](EveryKind& w) { w.column->add(std::make_unique<Label>("New")); },
       {"children-changed:add 12 label 'New' @ filler ''"}},
      {"a widget hidden",
       [](EveryKind& w) { w.hello->set_visible(false); },
       {"state-change:showing showing=0 @ label 'Hello'",
        "state-change:visible visible=0 @ label 'Hello'"}},
      {"a dialog shown",
       [](EveryKind& w) { w.modal->set_dialog_shown(true); },
       {"state-change:showing showing=1 @ push button 'Dialog'",
        "state-change:visible visible=1 @ push button 'Dialog'"}},
      {"new content",
       [](EveryKind& w) { w.win.core.set_content(std::make_unique<Label>("Alone")); },
       {"children-changed:remove 0 filler '' @ frame 'Test window'",
        "children-changed:add 0 label 'Alone' @ frame 'Test window'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new window for each case, so no case inherits the text, focus or content that another one
    // left.
    EveryKind w;
    EventLog log;
    c.change(w);
    w.sync();
    std::vector<std::string> events = log.take();
    // Objects that went away report themselves defunct; that is not what is tested here.
    std::erase_if(events, [](const std::string& e) { return e.find("defunct") != e.npos; });
    EXPECT_EQ(events, c.events);
  }
}

TEST(A11yTreeTest, SelectorListOpensAndItsHighlightTakesTheFocus) {
  EveryKind w;
  // Focused and synced before the log exists, so the list of events starts with the opening of the
  // list.
  w.selector->grab_focus();
  w.sync();
  EventLog log;
  w.win.key(Key::Space);
  w.sync();
  EXPECT_TRUE(atk_state_set_contains_state(atk_object_ref_state_set(w.named("combo box", "light")),
                                           ATK_STATE_EXPANDED));
  // While the list is open the highlighted item holds the focused state and the combo box gives it
  // up.
  EXPECT_EQ(states_of(w.named("list item", "light")),
            "enabled focused selectable selected sensitive showing visible");
  const auto events = log.take();
  for (const char* e : {"state-change:expanded expanded=1 @ combo box 'light'",
                        "state-change:showing showing=1 @ list ''",
                        "state-change:showing showing=1 @ list item 'dark'",
                        "state-change:focused focused=0 @ combo box 'light'",
                        "state-change:focused focused=1 @ list item 'light'"}) {
    // Checks that each event occurred, not where it came or what else did, so further events on
    // opening do not fail the test.
    EXPECT_NE(std::find(events.begin(), events.end(), e), events.end()) << e;
  }
  // Escape closes the list without a new choice: light stays selected but no longer shows, and the
  // focus is back on the combo box.
  w.win.key(Key::Escape);
  w.sync();
  EXPECT_EQ(states_of(w.named("list item", "light")), "enabled selectable selected sensitive");
  EXPECT_EQ(states_of(w.named("combo box", "light")),
            "enabled expandable focusable focused has-popup sensitive showing visible");
}

// While the list is open each item is where its row shows, one under the other below
// the field; choosing one tells the list and the combo box their selection changed.
TEST(A11yTreeTest, OpenListItemsAreTheirRowsAndAChoiceIsTold) {
  EveryKind w;
  w.selector->grab_focus();
  w.sync();
  w.win.key(Key::Space);
  w.sync();
  AtkComponent* combo = ATK_COMPONENT(w.named("combo box", "light"));
  AtkComponent* list = ATK_COMPONENT(w.named("list", ""));
  // The item's object stays the same through the choice and the closing, so this pointer serves
  // again for the extents at the end.
  AtkComponent* dark = ATK_COMPONENT(w.named("list item", "dark"));
  AtkComponent* light = ATK_COMPONENT(w.named("list item", "light"));
  gint cx, cy, cw, ch, lx, ly, lw, lh, x0, y0, w0, h0, x1, y1, w1, h1;
  atk_component_get_extents(combo, &cx, &cy, &cw, &ch, ATK_XY_WINDOW);
  atk_component_get_extents(list, &lx, &ly, &lw, &lh, ATK_XY_WINDOW);
  atk_component_get_extents(dark, &x0, &y0, &w0, &h0, ATK_XY_WINDOW);
  atk_component_get_extents(light, &x1, &y1, &w1, &h1, ATK_XY_WINDOW);
  EXPECT_GE(ly, cy + ch) << "the list opens below the field";
  EXPECT_GT(h0, 0);
  EXPECT_EQ(h1, h0);
  EXPECT_EQ(y1, y0 + h0) << "one row under the other";
  // The rows lie within the list from top to bottom, and share its left edge and width.
  EXPECT_GE(y0, ly);
  EXPECT_LE(y1 + h1, ly + lh);
  EXPECT_EQ(x0, lx);
  EXPECT_EQ(w0, lw);
  // What a pointer of assistive technology lands on there is the row.
  AtkObject* hit = atk_component_ref_accessible_at_point(list, x1 + 2, y1 + 2, ATK_XY_WINDOW);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(label(hit), "list item 'light'");
  g_object_unref(hit);

  EventLog log;
  // The highlight opens on light, the second option, so one Up reaches dark and Enter chooses it.
  // The combo box is then named after the new choice.
  w.win.key(Key::Up);
  w.win.key(Key::Enter);
  w.sync();
  const auto events = log.take();
  for (const char* e : {"state-change:selected selected=1 @ list item 'dark'",
                        "state-change:selected selected=0 @ list item 'light'",
                        "selection-changed @ list ''", "selection-changed @ combo box 'dark'",
                        "property-change:accessible-name accessible-name @ combo box 'dark'"}) {
    EXPECT_NE(std::find(events.begin(), events.end(), e), events.end()) << e;
  }
  // Closed, the items are where the field is again.
  atk_component_get_extents(dark, &x0, &y0, &w0, &h0, ATK_XY_WINDOW);
  // The item's box falls back to the field's top and height, so a closed item still reports a
  // place in the window.
  EXPECT_EQ(y0, cy);
  EXPECT_EQ(h0, ch);
}

// A label's text is read as text, character by character where it shows.
TEST(A11yTreeTest, LabelsOfferTheirText) {
  EveryKind w;
  AtkText* hello = ATK_TEXT(w.named("label", "Hello"));
  EXPECT_EQ(atk_text_get_character_count(hello), 5);
  gchar* text = atk_text_get_text(hello, 1, 3);
  // The end offset is exclusive: 1 to 3 of "Hello" is the two characters "el".
  EXPECT_STREQ(text, "el");
  g_free(text);
  const Rect r = w.hello->rect();
  gint x[2], y, width, h;
  for (int i = 0; i < 2; ++i)
    atk_text_get_character_extents(hello, i, &x[i], &y, &width, &h, ATK_XY_WINDOW);
  // The first character begins at the label's left edge. The tolerance of one pixel allows for
  // rounding to whole pixels, here and below.
  EXPECT_NEAR(x[0], r.x, 1);
  EXPECT_NEAR(x[1] - x[0], 7, 1) << "half the text size each";
  EXPECT_NEAR(width, 7, 1);
  EXPECT_GE(y, int(r.y));
  // One pixel into the second character's box gives offset 1, the inverse of the extents just
  // read.
  EXPECT_EQ(atk_text_get_offset_at_point(hello, x[1] + 1, y + 1, ATK_XY_WINDOW), 1);
  EXPECT_FALSE(ATK_IS_EDITABLE_TEXT(hello));
  EXPECT_FALSE(atk_text_set_caret_offset(hello, 2)) << "a label takes no requests";
}

TEST(A11yTreeTest, ActionsRunOnTheWorkerAsTheUsersInputWould) {
  EveryKind w;
  AtkObject* ok = w.named("push button", "OK");
  ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(ok)), 1);
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(ok), 0), "click");
  // True means that the request was taken, not that the handler has run; the count is read after
  // sync() for that reason.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(ok), 0));
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(ok), 1));
  w.sync();
  // Exactly one click shows that the refused index 1 had no effect either.
  EXPECT_EQ(w.ok_clicks, 1);
  EXPECT_NE(w.ok_thread, std::this_thread::get_id());

  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(w.named("radio button", "red")), 0));
  w.sync();
  EXPECT_EQ(w.taps, 1);

  // Choosing an item chooses the option, with the change handler.
  EXPECT_TRUE(atk_action_do_action(ATK_ACTION(w.named("list item", "dark")), 0));
  w.sync();
  EXPECT_EQ(w.chosen, "dark");
  EXPECT_EQ(w.selector->selected(), 0);
  // The combo box takes its name from the chosen option, so it has to be looked up again under
  // "dark".
  AtkObject* combo = w.named("combo box", "dark");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(atk_selection_get_selection_count(ATK_SELECTION(combo)), 1);
  EXPECT_TRUE(atk_selection_is_child_selected(ATK_SELECTION(combo), 0));
  // One option can be chosen at a time, so adding item 1 replaces item 0 and does not join it.
  EXPECT_TRUE(atk_selection_add_selection(ATK_SELECTION(combo), 1));
  w.sync();
  EXPECT_EQ(w.chosen, "light");
  // The index counts among the selected items, not among all of them, so 0 gives light although it
  // is the second option.
  AtkObject* chosen = atk_selection_ref_selection(ATK_SELECTION(combo), 0);
  EXPECT_EQ(label(chosen), "list item 'light'");
  g_object_unref(chosen);

  // "press" opens the list and closes it again.
  EXPECT_STREQ(atk_action_get_name(ATK_ACTION(combo), 0), "press");
  atk_action_do_action(ATK_ACTION(combo), 0);
  w.sync();
  EXPECT_TRUE(w.selector->is_open());
  atk_action_do_action(ATK_ACTION(combo), 0);
  w.sync();
  EXPECT_FALSE(w.selector->is_open());

  // Focus asked for goes where the keys would take it.
  EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(w.named("entry", ""))));
  // Read without a sync: the focus has already moved when the request returns.
  EXPECT_EQ(w.win.core.focused(), w.entry);
  EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(w.named("label", "Hello"))));
  EXPECT_EQ(w.submits, 0);
}

TEST(A11yTreeTest, TextRequestsGoThroughTheEntrysEditing) {
  struct Case {
    const char* what;
    std::string initial;
    std::function<void(AtkObject*)> request;
    std::string text;
    // The caret expected afterwards. For a selection it is the end offset as requested, so
    // selecting 3 to 1 leaves it at 1 while the selected text still reads "bc" forwards.
    int caret;
    std::string selection;  // "" when none
  } cases[] = {
      {"set the whole text", "abc",
       [](AtkObject* o) { atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(o), "10.0.0.5"); },
       "10.0.0.5", 8, ""},
      {"insert at a place", "abc",
       [](AtkObject* o) {
         gint at = 1;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "XY", 2, &at);
         // The position goes in and comes out through the same variable: 1 plus the two characters
         // inserted is 3.
         EXPECT_EQ(at, 3);
       },
       "aXYbc", 3, ""},
      {"insert only the given length, in characters after it", "h\xC3\xA9llo",
       [](AtkObject* o) {
         // The length counts bytes and the position characters. Three bytes cover the two-byte
         // \xC3\xBC and one "!", so two characters go in and the position moves from 2 to 4; the
         // second "!" is left out.
         gint at = 2;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "\xC3\xBC!!", 3, &at);
         EXPECT_EQ(at, 4);
       },
       "h\xC3\xA9\xC3\xBC!llo", 4, ""},
      {"delete a range", "hello world",
       [](AtkObject* o) { atk_editable_text_delete_text(ATK_EDITABLE_TEXT(o), 5, 11); }, "hello", 5,
       ""},
      {"a line break becomes a space", "",
       [](AtkObject* o) { atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(o), "a\nb"); },
       "a b", 3, ""},
      {"move the caret", "abc", [](AtkObject* o) { atk_text_set_caret_offset(ATK_TEXT(o), 1); },
       "abc", 1, ""},
      {"select", "abcd", [](AtkObject* o) { atk_text_set_selection(ATK_TEXT(o), 0, 1, 3); }, "abcd",
       3, "bc"},
      {"select backwards", "abcd", [](AtkObject* o) { atk_text_add_selection(ATK_TEXT(o), 3, 1); },
       "abcd", 1, "bc"},
      {"drop the selection", "abcd",
       [](AtkObject* o) {
         // Selecting 0 to 2 puts the caret at 2, and it stays there when the selection is dropped.
         atk_text_set_selection(ATK_TEXT(o), 0, 0, 2);
         atk_text_remove_selection(ATK_TEXT(o), 0);
       },
       "abcd", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EveryKind w;
    w.entry->set_text(c.initial);
    // Needed so that the entry's object reads the case's initial text and not the "abc" the window
    // was built with.
    w.sync();
    AtkObject* o = w.named("entry", "");
    ASSERT_NE(o, nullptr);
    c.request(o);
    // The request has run and the tree is up to date when it returns.
    EXPECT_EQ(w.entry->text(), c.text);
    // An end of -1 asks for everything up to the end of the text.
    gchar* text = atk_text_get_text(ATK_TEXT(o), 0, -1);
    EXPECT_STREQ(text, c.text.c_str());
    g_free(text);
    EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(o)), c.caret);
    gint start = 0, end = 0;
    // Null when nothing is selected, which is read as "" to match the table.
    gchar* sel = atk_text_get_selection(ATK_TEXT(o), 0, &start, &end);
    EXPECT_EQ(std::string(sel ? sel : ""), c.selection);
    EXPECT_EQ(atk_text_get_n_selections(ATK_TEXT(o)), c.selection.empty() ? 0 : 1);
    g_free(sel);
    EXPECT_EQ(w.submits, 0) << "nothing submits but Return";
  }

  // A change made this way is one step of the entry's undo history, as a paste is.
  EveryKind w;
  AtkObject* o = w.named("entry", "");
  atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(o), "new");
  w.entry->grab_focus();
  // One undo must bring back "abc". Were the replacement recorded as a deletion and an insertion,
  // a single Ctrl+Z would stop halfway.
  w.win.key(Key::Z, ModCtrl);
  EXPECT_EQ(w.entry->text(), "abc");
}

TEST(A11yTreeTest, TextIsReadByCharactersWordsAndLines) {
  EveryKind w;
  w.entry->set_text("hello big w\xC3\xB6rld");
  w.sync();
  AtkText* t = ATK_TEXT(w.named("entry", ""));
  // Fifteen characters in sixteen bytes, as the \xC3\xB6 takes two. Offsets after it would be off
  // by one if they were counted in bytes.
  EXPECT_EQ(atk_text_get_character_count(t), 15);
  EXPECT_EQ(atk_text_get_character_at_offset(t, 11), gunichar(0xF6));
  struct Case {
    int offset;
    AtkTextGranularity unit;
    const char* text;
    // A word runs up to the start of the next, so it includes the space behind it: "hello " is 0
    // to 6, and offset 5, the space itself, belongs to it. Offset 15 is the end of the text and
    // gives an empty unit there.
    int start, end;
  } cases[] = {
      {0, ATK_TEXT_GRANULARITY_CHAR, "h", 0, 1},
      {11, ATK_TEXT_GRANULARITY_CHAR, "\xC3\xB6", 11, 12},
      {7, ATK_TEXT_GRANULARITY_WORD, "big ", 6, 10},
      {5, ATK_TEXT_GRANULARITY_WORD, "hello ", 0, 6},
      {12, ATK_TEXT_GRANULARITY_WORD, "w\xC3\xB6rld", 10, 15},
      {3, ATK_TEXT_GRANULARITY_LINE, "hello big w\xC3\xB6rld", 0, 15},
      {15, ATK_TEXT_GRANULARITY_CHAR, "", 15, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    // Set to -1, which no case expects, so an offset left unwritten by the call is noticed.
    gint start = -1, end = -1;
    gchar* s = atk_text_get_string_at_offset(t, c.offset, c.unit, &start, &end);
    EXPECT_STREQ(s, c.text);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    g_free(s);
  }
  gint start = -1, end = -1;
  // ATK marks the calls that take a boundary as deprecated; the macros silence the compiler's
  // warning for them.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gchar* before = atk_text_get_text_before_offset(t, 7, ATK_TEXT_BOUNDARY_WORD_START, &start, &end);
  // Offset 7 lies in "big ", so the unit before it is "hello " and the unit after it is the last
  // word.
  EXPECT_STREQ(before, "hello ");
  g_free(before);
  gchar* after = atk_text_get_text_after_offset(t, 7, ATK_TEXT_BOUNDARY_WORD_START, &start, &end);
  EXPECT_STREQ(after, "w\xC3\xB6rld");
  g_free(after);
  gchar* word_end = atk_text_get_text_at_offset(t, 5, ATK_TEXT_BOUNDARY_WORD_END, &start, &end);
  // Units that run from one word's end to the next carry the space in front. Offset 5 is the end
  // of "hello", so the unit there is " big".
  EXPECT_STREQ(word_end, " big");
  g_free(word_end);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

TEST(A11yTreeTest, ExtentsInWindowAndScreenPixelsAtEveryScale) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    EveryKind w;
    // Scale and origin are changed on the face after the mirror was built, so the sync below is
    // needed before the extents are read.
    w.face->scale_ = scale;
    w.face->origin_ = {100, 50};
    w.sync();
    gint x, y, width, height;
    atk_component_get_extents(ATK_COMPONENT(w.mirror->frame()), &x, &y, &width, &height,
                              ATK_XY_SCREEN);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    // The window is 400 by 600 in layout units, so at scale 1.5 the frame measures 600 by 900
    // pixels. The origin above is already in pixels and is not scaled.
    EXPECT_EQ(width, int(400 * scale));
    EXPECT_EQ(height, int(600 * scale));
    const Rect r = w.ok->rect();
    AtkComponent* ok = ATK_COMPONENT(w.named("push button", "OK"));
    atk_component_get_extents(ok, &x, &y, &width, &height, ATK_XY_WINDOW);
    EXPECT_NEAR(x, r.x * scale, 1);
    EXPECT_NEAR(y, r.y * scale, 1);
    EXPECT_NEAR(width, r.w * scale, 1);
    EXPECT_NEAR(height, r.h * scale, 1);
    gint sx, sy;
    atk_component_get_extents(ok, &sx, &sy, nullptr, nullptr, ATK_XY_SCREEN);
    // Screen coordinates are the window's plus its origin, exactly: both come from the same
    // rounded box, so no tolerance is needed.
    EXPECT_EQ(sx, x + 100);
    EXPECT_EQ(sy, y + 50);
    // Characters of the entry "abc": half the text size wide each, on its line.
    AtkText* text = ATK_TEXT(w.named("entry", ""));
    // Four boxes for three characters: index 3 is the position after the last one.
    gint cx[4], cy, cw[4], ch;
    for (int i = 0; i < 4; ++i)
      atk_text_get_character_extents(text, i, &cx[i], &cy, &cw[i], &ch, ATK_XY_SCREEN);
    const Rect e = w.entry->rect();
    EXPECT_GT(cx[0], int(100 + e.x * scale));
    // Seven layout units from one character to the next, which is 10.5 pixels at scale 1.5; hence
    // the tolerance of one.
    EXPECT_NEAR(cx[1] - cx[0], 7 * scale, 1);
    EXPECT_NEAR(cw[1], 7 * scale, 1);
    EXPECT_EQ(cw[3], 0) << "the end of the text is where the cursor stands";
    EXPECT_GT(cy, int(50 + e.y * scale));
    EXPECT_LT(cy + ch, int(50 + e.bottom() * scale) + 1);
    EXPECT_EQ(atk_text_get_offset_at_point(text, cx[1] + 1, cy + 1, ATK_XY_SCREEN), 1);
    // The last pixel inside the box of character 2, right and bottom, still belongs to it.
    // Together with the point just inside character 1 this covers both edges of a box.
    EXPECT_EQ(atk_text_get_offset_at_point(text, cx[2] + cw[2] - 1, cy + ch - 1, ATK_XY_SCREEN), 2);
    // Two pixels above the line there is no character, and the answer is -1 rather than the
    // nearest one.
    EXPECT_EQ(atk_text_get_offset_at_point(text, cx[0], cy - 2, ATK_XY_SCREEN), -1);
    // What a screen reader's pointer lands on.
    AtkObject* hit = atk_component_ref_accessible_at_point(ATK_COMPONENT(w.named("filler", "")),
                                                           sx + 2, sy + 2, ATK_XY_SCREEN);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(label(hit), "push button 'OK'");
    g_object_unref(hit);
  }
}

// Characters of right-to-left text are reported where they show, however the entry
// aligns the line: each character's box is its glyph's, and a point on a glyph is
// that character.
TEST(A11yTreeTest, CharactersOfRightToLeftTextAreWhereTheyShow) {
  struct Case {
    const char* text;
    // In the first text a, b and the space are 0 to 2 and the two Hebrew letters 3 and 4, which
    // show reversed, giving 0 1 2 4 3. The second starts with the Hebrew letters, so 0 is the
    // rightmost and the Latin pair 3 4 stands at the left.
    std::vector<int> shown;  // the characters left to right as they show
  } cases[] = {
      {"ab \u05D0\u05D1", {0, 1, 2, 4, 3}},  // "ab בא", at the left
      {"\u05D0\u05D1 ab", {3, 4, 2, 1, 0}},  // "ab בא", at the right
  };
  // The gap between the text and the edge it starts from, one for each case, compared after the
  // loop.
  std::vector<float> pads;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Headless win({400, 100}, TextSystem::shared());
    Entry& entry = win.set(std::make_unique<Entry>(c.text));
    auto face = std::make_shared<FakeWindow>(win);
    WindowMirror mirror(face, nullptr, [] {});
    win.core.wait_idle();
    mirror.sync();
    AtkObject* o = find(mirror.frame(), [](AtkObject* x) { return role_name(x) == "entry"; });
    ASSERT_NE(o, nullptr);
    AtkText* text = ATK_TEXT(o);
    // Both texts have five characters, and the arrays and the loop below rely on that.
    gint x[5], y, w[5], h;
    for (int i = 0; i < 5; ++i)
      atk_text_get_character_extents(text, i, &x[i], &y, &w[i], &h, ATK_XY_WINDOW);
    // Side by side in the order they show, from the side the paragraph starts from,
    // the field's padding in from the entry's edge.
    const int left = c.shown.front(), right = c.shown.back();
    // When character 0 is leftmost the line starts from the left, and the gap is measured from the
    // entry's left edge. Otherwise it is measured from the right edge of the rightmost character
    // to that of the entry.
    pads.push_back(left == 0 ? x[left] - entry.rect().x
                             : entry.rect().right() - (x[right] + w[right]));
    for (size_t k = 0; k < c.shown.size(); ++k) {
      const int i = c.shown[k];
      EXPECT_GT(w[i], 2) << "character " << i;
      if (k > 0) {
        // Each box must begin where its neighbour in display order ends, so neither gaps nor
        // overlaps appear where the direction changes.
        EXPECT_NEAR(x[i], x[c.shown[k - 1]] + w[c.shown[k - 1]], 1) << "character " << i;
      }
      // The middle of the box must lead back to the character's index in the text, not to its
      // place on screen.
      EXPECT_EQ(atk_text_get_offset_at_point(text, x[i] + w[i] / 2, y + h / 2, ATK_XY_WINDOW), i);
    }
    EXPECT_EQ(atk_text_get_offset_at_point(text, x[left] - 3, y + h / 2, ATK_XY_WINDOW), -1);
  }
  ASSERT_EQ(pads.size(), 2u);
  EXPECT_GT(pads[0], 0);
  // The same padding on both sides shows that the right-aligned line is placed by the same rule as
  // the left-aligned one.
  EXPECT_NEAR(pads[1], pads[0], 1);
}

TEST(A11yTreeTest, ObjectsOfWidgetsThatWentAreDefunct) {
  EveryKind w;
  AtkObject* ok = w.named("push button", "OK");
  // A reference of the test's own, as the mirror may drop its reference when the widget goes and
  // the object is still questioned below.
  g_object_ref(ok);
  w.win.core.set_content(std::make_unique<Label>("Alone"));
  w.sync();
  // Defunct replaces all other states, and the name is empty as well, so nothing is read from the
  // button that is gone.
  EXPECT_EQ(states_of(ok), "defunct");
  EXPECT_EQ(name_of(ok), "");
  EXPECT_FALSE(atk_action_do_action(ATK_ACTION(ok), 0));
  // The frame counts just the new label; the old column is no longer among its children.
  EXPECT_EQ(atk_object_get_n_accessible_children(w.mirror->frame()), 1);
  g_object_unref(ok);
}

}  // namespace
}  // namespace trellis::testing
