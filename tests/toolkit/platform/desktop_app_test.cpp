// The App on the desktop, in this process: the loop on this (the main) thread, the
// drawing thread, windows asked for from other threads. Needs an X display (Xvfb is
// started when DISPLAY is unset).

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "support/process.hpp"
#include "support/support.hpp"
#include "support/x11.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/widget/widget_host.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis {
namespace {

class ScaledLook final : public LookSource {
 public:
  explicit ScaledLook(float s) : scale_(s) {}
  ThemeSpec theme_spec() override { return builtin_theme(); }
  Variant variant() override { return variant_.load(); }
  Color primary() override { return kDefaultPrimary; }
  float user_scale() override { return scale_.load(); }
  void set(Variant v, float s) {
    variant_ = v;
    scale_ = s;
  }

 private:
  std::atomic<Variant> variant_{Variant::Dark};
  std::atomic<float> scale_;
};

// Counts the frames each window has had on screen.
class FrameCounter {
 public:
  void attach(App& app) {
    app.set_frame_listener([this](Window& w) {
      std::lock_guard lock(mutex_);
      ++frames_[&w];
    });
  }
  int frames(const Window* w) const {
    std::lock_guard lock(mutex_);
    auto it = frames_.find(w);
    return it == frames_.end() ? 0 : it->second;
  }
  bool wait_for_frame(const Window* w, int more_than = 0) const {
    return testsupport::eventually([&] { return frames(w) > more_than; }, std::chrono::seconds(60));
  }

 private:
  mutable std::mutex mutex_;
  std::map<const Window*, int> frames_;
};

TEST(DesktopAppTest, NoDisplayIsReportedByNameAndRunFails) {
  struct Case {
    std::optional<std::string> display;
    const char* reason;
  } cases[] = {
      {":987", "Trellis error:  Cannot open display :987"},
      {std::nullopt, "Trellis error:  Cannot open display: DISPLAY is not set"},
      {"", "Trellis error:  Cannot open display: DISPLAY is not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    testsupport::ScopedEnv display("DISPLAY", c.display);
    testsupport::LogCapture log;
    App app("test");
    auto w = app.new_window("never shown");
    w->show();
    EXPECT_EQ(app.run(), 1);
    const auto lines = log.messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.reason);
    EXPECT_EQ(lines[1].rfind("  Cause: X11: ", 0), 0u) << lines[1];
  }
}

// A desktop App opens the window system when it is made. GLFW is one per process, so
// an App that never runs leaves it open for the others: one made before it and run
// after it has gone, and one made after it.
TEST(DesktopAppTest, AnAppThatNeverRanLeavesTheWindowSystemToTheOthers) {
  testsupport::ensure_display();
  auto run_one_window = [](App& app, const std::string& title) {
    FrameCounter frames;
    frames.attach(app);
    auto w = app.new_window(title);
    w->set_content(std::make_unique<Label>("drawn"));
    w->show();
    std::thread driver([&] {
      EXPECT_TRUE(frames.wait_for_frame(w.get())) << title;
      w->close();
    });
    EXPECT_EQ(app.run(), 0) << title;
    driver.join();
  };
  auto never_run = [] {
    App unused("test");
    unused.new_window("never shown")->set_content(std::make_unique<Label>("never drawn"));
  };
  {
    App before("test");
    never_run();
    run_one_window(before, "made before an unused App");
  }
  never_run();
  App after("test");
  run_one_window(after, "made after an unused App");
}

TEST(DesktopAppTest, ApplyLookResizesWindowsToKeepTheirSizeInUnits) {
  testsupport::ensure_display();
  auto look = std::make_shared<ScaledLook>(1.3f);
  App app("test");
  app.set_look_source(look);
  FrameCounter frames;
  frames.attach(app);
  auto w = app.new_window("Scaled window");
  w->set_content(std::make_unique<Label>("hello"));
  w->resize({300, 200});
  w->center_on_screen();
  w->show();

  std::thread driver([&] {
    testsupport::XDisplay x;
    ASSERT_TRUE(frames.wait_for_frame(w.get()));
    const testsupport::XWindow xw = x.wait_for_window("Scaled window", getpid(), 60000);
    ASSERT_NE(xw, 0u);
    // 96 dpi: the display factor is 1, so the window scale is the user's.
    EXPECT_FLOAT_EQ(w->scale_factor(), 1.3f);
    EXPECT_TRUE(x.wait_for_size(xw, 390, 260, 60000));

    look->set(Variant::Light, 1.8f);
    app.apply_look();
    auto g = x.wait_for_size(xw, 540, 360, 60000);
    EXPECT_TRUE(g && g->width == 540 && g->height == 360);
    EXPECT_FLOAT_EQ(w->scale_factor(), 1.8f);
    EXPECT_TRUE(testsupport::eventually(
        [&] {
          return w->core().size() == Size{300, 200};
        },
        std::chrono::seconds(60)))
        << w->core().size().w << "x" << w->core().size().h;
    EXPECT_EQ(w->core().theme().variant, Variant::Light);
    w->close();
    w->close();
  });
  EXPECT_EQ(app.run(), 0);
  driver.join();
}

// Pixels of the window's area that differ from its background (taken at a corner).
int ink_pixels(testsupport::XDisplay& x, testsupport::XWindow w) {
  const auto g = x.geometry(w);
  if (!g) return -1;
  const std::vector<uint32_t> px = x.pixels(g->x, g->y, g->width, g->height);
  if (px.empty()) return -1;
  const uint32_t background = px.front();
  int ink = 0;
  for (uint32_t p : px) ink += p != background;
  return ink;
}

// The shader and the glyph atlas belong to the windows' share group: text must still
// draw (with glyphs new to the atlas) after the window that brought them up has gone,
// and again in a window shown after every other window has gone.
TEST(DesktopAppConcurrencyTest, TextDrawsAfterTheWindowsBeforeHaveGone) {
  testsupport::ensure_display();
  App app("test");
  app.set_look_source(std::make_shared<ScaledLook>(2.0f));
  FrameCounter frames;
  frames.attach(app);
  auto make = [&](const std::string& title, const std::string& text) {
    auto w = app.new_window(title);
    w->set_content(std::make_unique<Label>(text));
    w->resize({160, 60});
    return w;
  };
  auto first = make("group first", "first");
  auto second = make("group second", "second");
  auto third = make("group third", "third");  // keeps the loop going while none is shown
  first->show();

  std::thread driver([&] {
    testsupport::XDisplay x;
    const auto shown = [&](const std::shared_ptr<Window>& w) {
      EXPECT_TRUE(frames.wait_for_frame(w.get())) << w->title();
      return x.wait_for_window(w->title(), getpid(), 60000);
    };
    const auto gone = [&](const std::shared_ptr<Window>& w, testsupport::XWindow xw) {
      w->close();
      EXPECT_TRUE(x.wait_for_window_gone(xw, 60000)) << w->title();
    };
    const auto shows_text = [&](testsupport::XWindow xw) {
      return testsupport::eventually([&] { return ink_pixels(x, xw) > 40; },
                                     std::chrono::seconds(60));
    };

    const testsupport::XWindow first_x = shown(first);
    EXPECT_TRUE(shows_text(first_x));
    second->show();
    const testsupport::XWindow second_x = shown(second);
    gone(first, first_x);
    // Glyphs the first window never had go into the atlas now.
    const int before = frames.frames(second.get());
    second->core().post_task(
        [&] { static_cast<Label&>(*second->core().content()).set_text("QUIZ jumbo vexed"); });
    EXPECT_TRUE(frames.wait_for_frame(second.get(), before));
    EXPECT_TRUE(shows_text(second_x)) << "second window after the first had gone";

    gone(second, second_x);
    third->show();
    const testsupport::XWindow third_x = shown(third);
    EXPECT_TRUE(shows_text(third_x)) << "a window shown after all others had gone";
    third->close();
  });
  EXPECT_EQ(app.run(), 0);
  driver.join();
}

TEST(DesktopAppConcurrencyTest, WindowsOpenDrawAndCloseFromOtherThreads) {
  testsupport::ensure_display();
  App app("test");
  app.set_look_source(std::make_shared<ScaledLook>(1.0f));
  FrameCounter frames;
  frames.attach(app);
  auto anchor = app.new_window("anchor");
  anchor->set_content(std::make_unique<Label>("anchor"));
  anchor->show();

  std::thread driver([&] {
    ASSERT_TRUE(frames.wait_for_frame(anchor.get()));
    std::vector<std::thread> openers;
    for (int t = 0; t < 3; ++t) {
      openers.emplace_back([&, t] {
        for (int i = 0; i < 3; ++i) {
          auto w = app.new_window("w" + std::to_string(t) + "." + std::to_string(i));
          w->set_content(std::make_unique<Label>("label"));
          w->resize({200, 120});
          w->center_on_screen();
          w->show();
          EXPECT_TRUE(frames.wait_for_frame(w.get())) << w->title();
          app.apply_look();
          // Closed from its own worker, as a handler would.
          w->core().post_task([&w = *w] { w.close(); });
        }
      });
    }
    for (auto& o : openers) o.join();
    anchor->close();
  });
  EXPECT_EQ(app.run(), 0);
  driver.join();
}

TEST(DesktopAppConcurrencyTest, ClipboardGoesThroughTheLoopAndNeverHoldsUpAClose) {
  testsupport::ensure_display();
  App app("test");
  FrameCounter frames;
  frames.attach(app);
  auto w = app.new_window("clipboard");
  auto label = std::make_unique<Label>("clipboard");
  Label* content = label.get();
  w->set_content(std::move(label));
  w->show();

  std::string read_back;
  std::atomic<bool> reading{true};
  std::thread driver([&] {
    ASSERT_TRUE(frames.wait_for_frame(w.get()));
    // From the window's worker, as a text entry's copy and paste would.
    std::promise<std::string> got;
    w->core().post_task([&] {
      const std::shared_ptr<Clipboard> clip = content->host()->clipboard();
      clip->set("copied text");
      got.set_value(clip->get());
    });
    read_back = got.get_future().get();
    // A worker busy reading the clipboard while its window is closed: the loop must
    // still remove the window and end.
    w->core().post_task([&] {
      while (reading.load()) (void)content->host()->clipboard()->get();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    w->close();
    // The worker's loop ends once the loop has stopped answering.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reading = false;
  });
  EXPECT_EQ(app.run(), 0);
  driver.join();
  EXPECT_EQ(read_back, "copied text");
}

}  // namespace
}  // namespace trellis
