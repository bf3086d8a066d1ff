#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/headless_window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/label.hpp"

namespace trellis::testing {
namespace {

// Handlers of one window run one at a time in the order of the events; handlers of
// two windows run at the same time.
TEST(WindowConcurrencyTest, HandlersInOrderPerWindowAndInParallelAcrossWindows) {
  struct Rendezvous {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    // True when both windows' handlers were running at once.
    bool meet() {
      std::unique_lock lk(m);
      ++arrived;
      cv.notify_all();
      return cv.wait_for(lk, std::chrono::seconds(10), [&] { return arrived >= 2; });
    }
  } rendezvous;

  struct Win {
    Headless h;
    Label* label;
    std::mutex m;
    std::vector<std::string> log;
    bool met = false;
    void record(std::string s) {
      std::lock_guard g(m);
      log.push_back(std::move(s));
    }
  };
  Win wins[2];
  for (auto& w : wins) {
    auto box = std::make_unique<VBox>();
    w.label = &box->add(std::make_unique<Label>());
    auto& b = box->add(std::make_unique<Button>("Go"));
    int n = 0;
    b.set_on_click([&w, &rendezvous, n]() mutable {
      if (n == 0) w.met = rendezvous.meet();
      w.label->set_text("click " + std::to_string(n));  // takes the window lock itself
      w.record("click " + std::to_string(n++));
    });
    w.h.set(std::move(box));
    w.h.core.post(KeyEvent{Key::Tab});
  }
  for (int i = 0; i < 20; ++i) {
    for (auto& w : wins) {
      w.h.core.post(KeyEvent{Key::Space});
      w.h.core.post_task([&w, i] { w.record("task " + std::to_string(i)); });
    }
  }
  for (auto& w : wins) w.h.core.wait_idle();
  for (auto& w : wins) {
    EXPECT_TRUE(w.met) << "the other window's handler did not run meanwhile";
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
      expected.push_back("click " + std::to_string(i));
      expected.push_back("task " + std::to_string(i));
    }
    EXPECT_EQ(w.log, expected);
    EXPECT_EQ(w.label->text(), "click 19");
  }
}

// Drawing threads paint while the worker handles events and other threads change
// widgets; the dirty listener fires from all of them.
TEST(WindowConcurrencyTest, PaintingWhileHandlingEvents) {
  Headless h;
  std::atomic<int> wakeups{0};
  h.core.set_dirty_listener([&] { ++wakeups; });
  auto box = std::make_unique<VBox>();
  auto& label = box->add(std::make_unique<Label>());
  auto& button = box->add(std::make_unique<Button>("Go"));
  std::atomic<int> clicks{0};
  button.set_on_click([&] { ++clicks; });
  h.set(std::move(box));
  std::atomic<bool> stop{false};
  std::thread painter([&] {
    while (!stop) {
      if (h.core.take_dirty()) {
        DisplayList list(h.core.size());
        h.core.paint(list);
      }
      std::this_thread::yield();
    }
  });
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) label.set_text(std::to_string(i));
  });
  h.core.post(KeyEvent{Key::Tab});
  for (int i = 0; i < 200; ++i) {
    h.core.post(PointerEvent{PointerEvent::Kind::Move, {float(i % 50), 20}});
    h.core.post(KeyEvent{Key::Space});
  }
  writer.join();
  h.core.wait_idle();
  stop = true;
  painter.join();
  EXPECT_EQ(clicks, 200);
  EXPECT_EQ(label.text(), "199");
  EXPECT_GT(wakeups, 0);
}

// The program's threads set an entry's text and look while the user types into it,
// its submit handler changes it back, and the drawing thread paints.
TEST(WindowConcurrencyTest, EntryChangedFromSeveralThreads) {
  Headless h;
  auto entry = std::make_unique<Entry>();
  Entry& e = *entry;
  std::atomic<int> submits{0};
  e.set_on_submit([&](const std::string&) {
    ++submits;
    e.set_text("stored");
    e.show_unfocused();
  });
  h.set(std::move(entry));
  h.core.post(KeyEvent{Key::Tab});
  std::atomic<bool> stop{false};
  std::thread painter([&] {
    while (!stop) {
      DisplayList list(h.core.size());
      h.core.paint(list);
      (void)h.core.next_frame_due();
    }
  });
  std::thread setter([&] {
    for (int i = 0; i < 100; ++i) {
      e.set_text(std::to_string(i));
      (void)e.text();
      (void)e.shows_focus();
    }
  });
  for (int i = 0; i < 100; ++i) {
    h.core.post(CharEvent{U'a'});
    h.core.post(KeyEvent{Key::V, KeyAction::Press, ModCtrl});
    h.core.post(KeyEvent{Key::Enter});
  }
  setter.join();
  h.core.post(KeyEvent{Key::Enter});  // the last word goes to the handler
  h.core.wait_idle();
  stop = true;
  painter.join();
  EXPECT_EQ(submits, 101);
  EXPECT_EQ(e.text(), "stored");
  EXPECT_FALSE(e.shows_focus());
  EXPECT_EQ(h.core.focused(), &e);
}

// A handler may destroy its own window (a "close" button): the worker finishes that
// handler and stops by itself.
TEST(WindowConcurrencyTest, WindowDestroyedFromItsOwnHandler) {
  auto core = std::make_unique<WindowCore>(fake_text());
  std::mutex m;
  std::condition_variable cv;
  bool posted = false, gone = false;
  auto button = std::make_unique<Button>("Close");
  button->set_on_click([&] {
    std::unique_lock lk(m);
    // Nobody may still be inside a call on the window when it goes.
    cv.wait(lk, [&] { return posted; });
    core.reset();
    gone = true;
    cv.notify_all();
  });
  core->set_content(std::move(button));
  core->post(KeyEvent{Key::Tab});
  core->post(KeyEvent{Key::Space});
  std::unique_lock lk(m);
  posted = true;
  cv.notify_all();
  EXPECT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return gone; }));
}

}  // namespace
}  // namespace trellis::testing
