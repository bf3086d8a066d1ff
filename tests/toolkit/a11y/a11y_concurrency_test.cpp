// The accessibility tree follows a window from a thread of its own while the worker
// handles typing and clicks and another thread draws the window: every read of the
// widgets is under the window's lock, every request goes through the worker.

#include <gtest/gtest.h>

#include <atk/atk.h>

#include <atomic>
#include <latch>
#include <thread>

#include "fake_window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/label.hpp"

namespace trellis::testing {
namespace {

AtkObject* child_at(AtkObject* parent, int i) {
  AtkObject* c = atk_object_ref_accessible_child(parent, i);
  g_object_unref(c);  // the mirror keeps its own reference
  return c;
}

TEST(A11yConcurrencyTest, TreeFollowsWhileTheWorkerTypesAndTheWindowIsDrawn) {
  Headless win;
  auto col = std::make_unique<VBox>();
  Entry& entry = col->add(std::make_unique<Entry>());
  Label& label = col->add(std::make_unique<Label>("0"));
  std::atomic<int> clicks{0};
  col->add(
      std::make_unique<Button>("Count", "", [&] { label.set_text(std::to_string(++clicks)); }));
  win.set(std::move(col));
  entry.grab_focus();

  std::atomic<bool> drawing{true};
  std::thread painter([&] {
    while (drawing) {
      DisplayList list(win.core.size());
      win.core.paint(list);
    }
  });

  std::latch typed(1);
  std::string seen_text, seen_label;
  std::thread a11y([&] {
    a11y::WindowMirror mirror(std::make_shared<FakeWindow>(win), nullptr, [] {});
    AtkObject* column = child_at(mirror.frame(), 0);
    AtkObject* text = child_at(column, 0);
    AtkObject* button = child_at(column, 2);
    for (int i = 0; i < 300; ++i) {
      mirror.sync();
      if (i % 10 == 0) atk_action_do_action(ATK_ACTION(button), 0);
      if (i % 25 == 0) {
        gint at = 0;
        atk_editable_text_insert_text(ATK_EDITABLE_TEXT(text), "-", 1, &at);
      }
      g_free(atk_text_get_text(ATK_TEXT(text), 0, -1));
    }
    typed.wait();
    // A click runs as a task that queues its handler as one more.
    win.core.wait_idle();
    win.core.wait_idle();
    mirror.sync();
    gchar* t = atk_text_get_text(ATK_TEXT(text), 0, -1);
    seen_text = t;
    g_free(t);
    seen_label = atk_object_get_name(child_at(column, 1));
  });

  for (int i = 0; i < 400; ++i) {
    win.core.post(CharEvent{U'a' + char32_t(i % 26)});
    if (i % 7 == 0) win.core.post(KeyEvent{Key::Backspace, KeyAction::Press, ModNone});
  }
  win.core.wait_idle();
  typed.count_down();
  a11y.join();
  drawing = false;
  painter.join();

  EXPECT_EQ(seen_text, entry.text());
  EXPECT_EQ(seen_label, std::to_string(clicks.load()));
  EXPECT_EQ(clicks.load(), 30);
}

}  // namespace
}  // namespace trellis::testing
