// Text and index requests of a client on the accessibility bus with lengths, offsets
// and positions out of range (past the text, negative, INT_MAX): each is refused or
// taken as ATK and GTK's entry take it, and none reads or writes outside the text the
// client sent or the entry holds (the AddressSanitizer build runs these too).

#include <gtest/gtest.h>

#include <atk/atk.h>

#include <climits>
#include <functional>
#include <string>

#include "fake_window.hpp"
#include "support/headless_window.hpp"
#include "toolkit/a11y/window_mirror.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/selector.hpp"

namespace trellis::testing {
namespace {

// An entry, a button and a selector in a window, and the mirror of its tree.
struct Fixture {
  explicit Fixture(const std::string& text) {
    auto col = std::make_unique<VBox>();
    entry = &col->add(std::make_unique<Entry>(text));
    col->add(std::make_unique<Button>("OK"));
    selector = &col->add(std::make_unique<Selector>(std::vector<std::string>{"dark", "light"}));
    win.set(std::move(col));
    mirror =
        std::make_unique<a11y::WindowMirror>(std::make_shared<FakeWindow>(win), nullptr, [] {});
    win.core.wait_idle();
    mirror->sync();
  }
  // The n-th object below the frame's filler.
  AtkObject* child(int n) {
    AtkObject* filler = atk_object_ref_accessible_child(mirror->frame(), 0);
    AtkObject* c = atk_object_ref_accessible_child(filler, n);
    g_object_unref(filler);
    g_object_unref(c);  // the mirror keeps its own reference
    return c;
  }

  Headless win{{400, 300}};
  std::unique_ptr<a11y::WindowMirror> mirror;
  Entry* entry;
  Selector* selector;
};

std::string take(gchar* s) {
  std::string out = s ? s : "(null)";
  g_free(s);
  return out;
}

// The parts joined by "|"; a braced list is evaluated in order, so requests listed in
// it run one after the other.
std::string seq(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "|") + p;
  return out;
}

std::string range(const std::string& text, gint start, gint end) {
  return "'" + text + "' " + std::to_string(start) + ".." + std::to_string(end);
}

TEST(A11yTextRequestsTest, OutOfRangeRequestsOnTheEntry) {
  struct Case {
    const char* what;
    std::string initial;
    // Makes the request on the entry's object; what it answered, as text.
    std::function<std::string(AtkObject*)> request;
    std::string answer;
    std::string text;  // the entry's text after it
    int caret;         // and the caret (the entry starts with it at the end)
  } cases[] = {
      // Insertion: the length is in bytes and never reaches past what was sent.
      {"insert, length past the text sent", "xyz",
       [](AtkObject* o) {
         gint at = 1;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "ab", 100000000, &at);
         return std::to_string(at);
       },
       "3", "xabyz", 3},
      {"insert, length INT_MAX", "xyz",
       [](AtkObject* o) {
         gint at = 0;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "q", INT_MAX, &at);
         return std::to_string(at);
       },
       "1", "qxyz", 1},
      {"insert, negative length: all of it", "xyz",
       [](AtkObject* o) {
         gint at = 3;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "12", -7, &at);
         return std::to_string(at);
       },
       "5", "xyz12", 5},
      {"insert, length zero: nothing", "xyz",
       [](AtkObject* o) {
         gint at = 1;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "12", 0, &at);
         return std::to_string(at);
       },
       "1", "xyz", 3},
      {"insert, length ends inside a character", "xyz",
       [](AtkObject* o) {
         gint at = 0;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "\xC3\xA9", 1, &at);
         return std::to_string(at);
       },
       "1", "\xEF\xBF\xBDxyz", 1},
      {"insert at INT_MAX: at the end", "xyz",
       [](AtkObject* o) {
         gint at = INT_MAX;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "!", 1, &at);
         return std::to_string(at);
       },
       "4", "xyz!", 4},
      {"insert at a negative position: at the end", "xyz",
       [](AtkObject* o) {
         gint at = INT_MIN;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "!", -1, &at);
         return std::to_string(at);
       },
       "4", "xyz!", 4},
      {"insert without text or position", "xyz",
       [](AtkObject* o) {
         gint at = 1;
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), nullptr, 5, &at);
         atk_editable_text_insert_text(ATK_EDITABLE_TEXT(o), "a", 1, nullptr);
         return std::to_string(at);
       },
       "1", "xyz", 3},
      // Deletion: an end past the text is the end, a start before it its start.
      {"delete to INT_MAX", "hello",
       [](AtkObject* o) {
         atk_editable_text_delete_text(ATK_EDITABLE_TEXT(o), 2, INT_MAX);
         return std::string();
       },
       "", "he", 2},
      {"delete from a negative start", "hello",
       [](AtkObject* o) {
         atk_editable_text_delete_text(ATK_EDITABLE_TEXT(o), INT_MIN, 2);
         return std::string();
       },
       "", "llo", 0},
      {"delete a reversed or empty range: nothing", "hello",
       [](AtkObject* o) {
         atk_editable_text_delete_text(ATK_EDITABLE_TEXT(o), 4, 1);
         atk_editable_text_delete_text(ATK_EDITABLE_TEXT(o), INT_MAX, INT_MAX);
         atk_editable_text_delete_text(ATK_EDITABLE_TEXT(o), 5, -1);
         return std::string();
       },
       "", "hello", 5},
      // The caret and the selection: out of range is refused.
      {"caret at INT_MAX, at -2, then at -1 (the end)", "abc",
       [](AtkObject* o) {
         AtkText* t = ATK_TEXT(o);
         return seq({std::to_string(atk_text_set_caret_offset(t, 1)),
                     std::to_string(atk_text_set_caret_offset(t, INT_MAX)),
                     std::to_string(atk_text_set_caret_offset(t, -2)),
                     std::to_string(atk_text_get_caret_offset(t)),
                     std::to_string(atk_text_set_caret_offset(t, -1))});
       },
       "1|0|0|1|1", "abc", 3},
      {"selections out of range", "abcd",
       [](AtkObject* o) {
         AtkText* t = ATK_TEXT(o);
         return seq({std::to_string(atk_text_set_selection(t, 0, 1, INT_MAX)),
                     std::to_string(atk_text_set_selection(t, 0, INT_MIN, 2)),
                     std::to_string(atk_text_add_selection(t, 5, 0)),
                     std::to_string(atk_text_set_selection(t, 1, 0, 2)),
                     std::to_string(atk_text_remove_selection(t, 0)),
                     std::to_string(atk_text_set_selection(t, 0, 1, 3)),
                     std::to_string(atk_text_remove_selection(t, INT_MAX))});
       },
       "0|0|0|0|0|1|0", "abcd", 3},
      {"the n-th selection past the one there is", "abcd",
       [](AtkObject* o) {
         atk_text_set_selection(ATK_TEXT(o), 0, 1, 3);
         gint start = 7, end = 7;
         const std::string none = take(atk_text_get_selection(ATK_TEXT(o), INT_MAX, &start, &end));
         const std::string first = range(none, start, end);
         gchar* one = atk_text_get_selection(ATK_TEXT(o), 0, &start, &end);
         return first + " / " + range(take(one), start, end);
       },
       "'(null)' 0..0 / 'bc' 1..3", "abcd", 3},
      // Reading: nothing is read outside the text.
      {"text in ranges out of range", "h\xC3\xA9llo",
       [](AtkObject* o) {
         AtkText* t = ATK_TEXT(o);
         return seq({take(atk_text_get_text(t, -5, INT_MAX)),
                     take(atk_text_get_text(t, 0, INT_MAX)), take(atk_text_get_text(t, INT_MAX, 2)),
                     take(atk_text_get_text(t, 4, 1)), take(atk_text_get_text(t, INT_MIN, INT_MIN)),
                     take(atk_text_get_text(t, 1, 2))});
       },
       "(null)|h\xC3\xA9llo|(null)|(null)|(null)|\xC3\xA9", "h\xC3\xA9llo", 5},
      {"characters out of range", "ab",
       [](AtkObject* o) {
         AtkText* t = ATK_TEXT(o);
         return seq({std::to_string(atk_text_get_character_at_offset(t, INT_MAX)),
                     std::to_string(atk_text_get_character_at_offset(t, -1)),
                     std::to_string(atk_text_get_character_at_offset(t, 2)),
                     std::to_string(atk_text_get_character_at_offset(t, 1))});
       },
       "0|0|0|98", "ab", 2},
      {"units at offsets out of range", "one two",
       [](AtkObject* o) {
         AtkText* t = ATK_TEXT(o);
         std::string out;
         for (gint offset : {INT_MAX, -1, INT_MIN, 8, 7}) {
           gint start = 9, end = 9;
           gchar* s =
               atk_text_get_string_at_offset(t, offset, ATK_TEXT_GRANULARITY_WORD, &start, &end);
           out += range(take(s), start, end) + " ";
         }
         gint start = 9, end = 9;
         G_GNUC_BEGIN_IGNORE_DEPRECATIONS
         gchar* before =
             atk_text_get_text_before_offset(t, INT_MAX, ATK_TEXT_BOUNDARY_CHAR, &start, &end);
         out += range(take(before), start, end) + " ";
         gchar* after =
             atk_text_get_text_after_offset(t, INT_MAX, ATK_TEXT_BOUNDARY_LINE_START, &start, &end);
         out += range(take(after), start, end);
         G_GNUC_END_IGNORE_DEPRECATIONS
         return out;
       },
       "'' 0..0 '(null)' -1..-1 '(null)' -1..-1 '' 0..0 '' 7..7 '' 0..0 '' 0..0", "one two", 7},
      {"character boxes and points out of range", "ab",
       [](AtkObject* o) {
         AtkText* t = ATK_TEXT(o);
         std::string out;
         for (gint offset : {INT_MAX, 3, -1, INT_MIN}) {
           gint x = 0, y = 0, w = 0, h = 0;
           atk_text_get_character_extents(t, offset, &x, &y, &w, &h, ATK_XY_SCREEN);
           out += std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                  std::to_string(h) + " ";
         }
         return out +
                std::to_string(atk_text_get_offset_at_point(t, INT_MAX, INT_MIN, ATK_XY_SCREEN)) +
                std::to_string(atk_text_get_offset_at_point(t, INT_MIN, INT_MAX, ATK_XY_PARENT));
       },
       // No box is -1 all round; ATK's own wrapper turns the width of -1 into 1 and moves
       // x by it for the offsets it passes on.
       "-2,-1,1,-1 -2,-1,1,-1 -1,-1,-1,-1 -1,-1,-1,-1 -1-1", "ab", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.initial);
    AtkObject* o = f.child(0);
    ASSERT_TRUE(ATK_IS_EDITABLE_TEXT(o));
    EXPECT_EQ(c.request(o), c.answer);
    f.win.core.wait_idle();
    f.mirror->sync();
    EXPECT_EQ(f.entry->text(), c.text);
    EXPECT_EQ(atk_text_get_caret_offset(ATK_TEXT(o)), c.caret);
    EXPECT_EQ(take(atk_text_get_text(ATK_TEXT(o), 0, -1)), c.text);
  }
}

// Indices of actions, items and children out of range are refused, and change nothing.
TEST(A11yTextRequestsTest, IndicesOutOfRange) {
  Fixture f("abc");
  AtkObject* ok = f.child(1);
  AtkObject* combo = f.child(2);
  for (gint i : {-1, 1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(ok), i));
    EXPECT_EQ(atk_action_get_name(ATK_ACTION(ok), i), nullptr);
    EXPECT_FALSE(atk_selection_add_selection(ATK_SELECTION(combo), i == 1 ? 2 : i));
    EXPECT_FALSE(atk_selection_is_child_selected(ATK_SELECTION(combo), i));
    EXPECT_EQ(atk_selection_ref_selection(ATK_SELECTION(combo), i), nullptr);
    EXPECT_EQ(atk_object_ref_accessible_child(combo, i), nullptr);
    EXPECT_EQ(atk_object_ref_accessible_child(f.mirror->frame(), i), nullptr);
  }
  f.win.core.wait_idle();
  EXPECT_EQ(f.selector->selected(), std::nullopt);
  EXPECT_FALSE(f.selector->is_open());
}

}  // namespace
}  // namespace trellis::testing
