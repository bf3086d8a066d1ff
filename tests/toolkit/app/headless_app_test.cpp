// The App in headless mode: windows with a WindowCore and no window system, the loop's
// end, set-up at the requested size and scale, and re-applying the look.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>

#include "support/support.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis {
namespace {

using namespace std::chrono_literals;

// A look that tests can change, counting how often the user scale is asked for.
class FakeLook final : public LookSource {
 public:
  ThemeSpec theme_spec() override { return builtin_theme(); }
  Variant variant() override { return variant_.load(); }
  // The colour is guarded by a mutex and the other two values are atomics, because the app may
  // read the look on its drawing thread while a test changes it.
  Color primary() override {
    std::lock_guard lock(mutex_);
    return primary_;
  }
  float user_scale() override {
    ++scale_calls;
    return scale_.load();
  }

  // The values are stored one after another, not as a unit. Call this before apply_look, so that
  // the application it asks for finds all of them in place.
  void set(Variant v, Color p, float s) {
    variant_ = v;
    scale_ = s;
    std::lock_guard lock(mutex_);
    primary_ = p;
  }

  std::atomic<int> scale_calls{0};

 private:
  std::atomic<Variant> variant_{Variant::Dark};
  std::atomic<float> scale_{1.0f};
  std::mutex mutex_;
  Color primary_ = kDefaultPrimary;
};

// The window is returned without being shown. Its label gives it content that isn't null, which
// removed_by_loop depends on.
std::shared_ptr<Window> labelled_window(App& app, const std::string& title,
                                        const std::string& text = "label") {
  auto w = app.new_window(title);
  w->set_content(std::make_unique<Label>(text));
  return w;
}

// The loop has taken the window off its list: that releases the window's content.
bool removed_by_loop(Window& w) {
  // The loop runs on another thread, so this polls. It tells something only about a window that
  // was given content, since one without any would pass at once.
  return testsupport::eventually([&] { return w.core().content() == nullptr; });
}

TEST(HeadlessAppTest, LoopEndsOnlyAfterItRemovedTheLastWindow) {
  enum class How { Once, Twice, FromOwnHandler, FromOtherThread };
  struct Case {
    const char* name;
    std::vector<How> closes;  // one per window, in order
  } cases[] = {
      {"two windows closed in turn", {How::Once, How::Once}},
      {"each closed twice", {How::Twice, How::Twice}},
      {"closed by their own handlers", {How::FromOwnHandler, How::FromOwnHandler}},
      {"closed from other threads", {How::FromOtherThread, How::Once, How::FromOtherThread}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App app("test", App::Mode::Headless);
    std::vector<std::shared_ptr<Window>> windows;
    for (size_t i = 0; i < c.closes.size(); ++i) {
      windows.push_back(labelled_window(app, "w" + std::to_string(i)));
      windows.back()->show();
    }
    // run() blocks until the last window is gone, so it gets its own thread. The windows are shown
    // first, so the loop starts with something open.
    auto result = std::async(std::launch::async, [&] { return app.run(); });
    auto close = [](Window& w, How how) {
      switch (how) {
        case How::Once:
          w.close();
          break;
        case How::Twice:
          w.close();
          w.close();
          break;
        case How::FromOwnHandler:
          // The task may keep a plain reference, because the windows vector owns the window until
          // the case ends.
          w.core().post_task([&w] { w.close(); });
          break;
        case How::FromOtherThread:
          // Joining at once means the close call has returned before the test looks at its effect.
          std::thread([&w] { w.close(); }).join();
          break;
      }
    };
    // Closes all but the last window; with three windows i takes 0 and 1. After each one the loop
    // must have dropped that window and still be running.
    for (size_t i = 0; i + 1 < windows.size(); ++i) {
      close(*windows[i], c.closes[i]);
      ASSERT_TRUE(removed_by_loop(*windows[i]));
      EXPECT_TRUE(windows[i]->closed());
      EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout)
          << "the loop ended with a window open";
    }
    close(*windows.back(), c.closes.back());
    // This has to be an ASSERT: get() below would block for good on a loop that never ended.
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
  }
}

TEST(HeadlessAppTest, WindowsClosedBeforeTheLoopEndItAtOnce) {
  App app("test", App::Mode::Headless);
  // Only b is shown, so the loop must count both a window that was never set up and one closed
  // twice as gone.
  auto a = labelled_window(app, "a"), b = labelled_window(app, "b");
  b->show();
  a->close();
  b->close();
  b->close();
  EXPECT_EQ(app.run(), 0);
}

TEST(HeadlessAppTest, ShownWindowTakesItsRequestedSizeOrItsContentsMinimum) {
  struct Case {
    const char* name;
    std::optional<Size> request;  // before show
    std::optional<Size> later;    // after show
    std::string text;
    float user_scale;
    // Whether centring comes before or after the resize. The expected size and scale don't depend
    // on it.
    bool centre_first;
    float expected_scale;
  } cases[] = {
      {"request larger than the content", Size{400, 600}, {}, "short", 1.0f, true, 1.0f},
      {"request smaller than the content",
       Size{20, 10},
       {},
       "a label much wider than twenty units",
       1.0f,
       false,
       1.0f},
      {"no request: the default", {}, {}, "short", 1.0f, false, 1.0f},
      {"resized after show", Size{400, 600}, Size{500, 200}, "short", 1.0f, true, 1.0f},
      {"user scale rounds to a tenth", Size{300, 200}, {}, "short", 1.25f, false, 1.3f},
      {"user scale below one", Size{300, 200}, {}, "short", 0.5f, true, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto look = std::make_shared<FakeLook>();
    look->set(Variant::Dark, kDefaultPrimary, c.user_scale);
    App app("test", App::Mode::Headless);
    app.set_look_source(look);
    auto w = labelled_window(app, "w", c.text);
    if (c.centre_first) w->center_on_screen();
    if (c.request) w->resize(*c.request);
    if (!c.centre_first) w->center_on_screen();
    // The look's scale isn't taken until show(), so even the 1.25 row still reads 1.0 here.
    EXPECT_FLOAT_EQ(w->scale_factor(), 1.0f) << "scale before set-up";
    w->show();
    if (c.later) w->resize(*c.later);

    // A resize after show replaces the first request entirely: 400 by 600 followed by 500 by 200
    // wants 500 by 200. With no request at all the wanted size is 400 by 300.
    const Size want = c.later ? *c.later : c.request.value_or(Size{400, 300});
    const Size min = w->core().min_size();
    // Each axis is raised to the content's minimum separately. Sizes are in units, so the 300 by
    // 200 request is expected unchanged even where the scale becomes 1.3.
    EXPECT_EQ(w->core().size(), (Size{std::max(want.w, min.w), std::max(want.h, min.h)}));
    EXPECT_FLOAT_EQ(w->scale_factor(), c.expected_scale);
    EXPECT_EQ(look->scale_calls.load(), 1) << "the user scale is asked once per set-up";
    w->close();
  }
}

TEST(HeadlessAppTest, ApplyLookRethemesEveryOpenWindowAndKeepsItsSizeInUnits) {
  auto look = std::make_shared<FakeLook>();
  App app("test", App::Mode::Headless);
  app.set_look_source(look);
  auto shown1 = labelled_window(app, "shown 1"), shown2 = labelled_window(app, "shown 2");
  auto hidden = labelled_window(app, "not shown"), gone = labelled_window(app, "closed");
  shown1->resize({400, 600});
  shown2->resize({300, 200});
  shown1->show();
  shown2->show();
  gone->show();
  gone->close();
  // The set-ups above have already asked for the scale, so the later check uses the difference.
  const int calls_before = look->scale_calls.load();
  EXPECT_EQ(shown1->core().theme().variant, Variant::Dark);

  const Color red = rgb(0xd0, 0x20, 0x20);
  look->set(Variant::Light, red, 1.8f);
  app.apply_look();
  // apply_look only hands the work over. Without this wait the checks below could still read the
  // old theme.
  app.wait_drawing_idle();

  for (const auto& w : {shown1, shown2, hidden}) {
    SCOPED_TRACE(w->title());
    const Theme t = w->core().theme();
    EXPECT_EQ(t.variant, Variant::Light);
    EXPECT_EQ(t.colors.background, builtin_theme().light.background);
    EXPECT_EQ(t.primary, red);
    // The focus colour follows the primary one, at about half opacity (127 of 255).
    EXPECT_EQ(t.focus, red.with_alpha(127));
  }
  EXPECT_FLOAT_EQ(shown1->scale_factor(), 1.8f);
  EXPECT_FLOAT_EQ(shown2->scale_factor(), 1.8f);
  // The size in units survives the change of scale from 1.0 to 1.8; only the size in pixels grows,
  // to 720 by 1080 here.
  EXPECT_EQ(shown1->core().size(), (Size{400, 600}));
  EXPECT_EQ(shown2->core().size(), (Size{300, 200}));
  EXPECT_FLOAT_EQ(hidden->scale_factor(), 1.0f) << "worked out when it is set up, not before";
  EXPECT_EQ(gone->core().theme().variant, Variant::Dark) << "a closed window is left alone";
  // shown1 and shown2 ask once each. The hidden window has no set-up to redo and the closed one is
  // skipped, which leaves 2.
  EXPECT_EQ(look->scale_calls.load() - calls_before, 2) << "once per set-up window";

  // Set up later, the window takes the current look and scale.
  hidden->show();
  EXPECT_FLOAT_EQ(hidden->scale_factor(), 1.8f);

  // A window whose content grew keeps at least its content's minimum size.
  shown2->set_content(std::make_unique<Label>(std::string(200, 'W')));
  app.apply_look();
  app.wait_drawing_idle();
  EXPECT_GE(shown2->core().size().w, shown2->core().min_size().w);
  // Only the width had to give way to the long label, so the height keeps its earlier 200.
  EXPECT_EQ(shown2->core().size().h, 200);
}

TEST(HeadlessAppTest, WithoutALookSourceWindowsUseTheBuiltInDarkTheme) {
  App app("test", App::Mode::Headless);
  auto w = labelled_window(app, "w");
  w->show();
  const Theme t = w->core().theme();
  EXPECT_EQ(t.variant, Variant::Dark);
  EXPECT_EQ(t.colors.background, builtin_theme().dark.background);
  EXPECT_EQ(t.primary, kDefaultPrimary);
  EXPECT_FLOAT_EQ(w->scale_factor(), 1.0f);
}

TEST(HeadlessAppTest, RemovedWindowIsFreedEvenWhenItsHandlerHoldsIt) {
  std::weak_ptr<Window> weak;
  {
    App app("test", App::Mode::Headless);
    {
      auto w = app.new_window("holds itself");
      // A handler that owns its own window: window → content → button → handler → window.
      w->set_content(std::make_unique<Button>("Close", "", [w] { w->close(); }));
      w->show();
      weak = w;
    }
    // The local pointer is gone by now, yet the window lives on through the handler that holds it.
    ASSERT_FALSE(weak.expired());
    // The temporary from lock() keeps the window alive until close() has returned.
    weak.lock()->close();
    // Removing the closed window releases its content, and with it the button and its handler.
    // That breaks the cycle.
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(testsupport::eventually([&] { return weak.expired(); }));
  }
  EXPECT_TRUE(weak.expired());
}

TEST(HeadlessAppTest, DeviceIsADesktopWithAKeyboard) {
  App app("test", App::Mode::Headless);
  const DeviceInfo d = app.device();
  EXPECT_FALSE(d.is_mobile);
  EXPECT_TRUE(d.has_keyboard);
  EXPECT_FALSE(d.is_browser);
}

// A look source whose first theme lookup once armed blocks until released: the
// drawing thread is then busy inside an application of the look.
class BlockingLook final : public LookSource {
 public:
  // armed is tested first, so lookups before arming don't use up the single block. The exchange
  // lets just the first armed lookup wait; later ones pass straight through.
  ThemeSpec theme_spec() override {
    if (armed.load() && !entered_.exchange(true)) {
      inside.count_down();
      release.wait();
    }
    return builtin_theme();
  }
  Variant variant() override { return variant_.load(); }
  Color primary() override { return kDefaultPrimary; }
  float user_scale() override { return 1.0f; }
  void set_variant(Variant v) { variant_ = v; }

  // inside tells the test that the drawing thread has arrived, and release lets it go on. A latch
  // can't be reset, so one object blocks once.
  std::latch inside{1}, release{1};
  std::atomic<bool> armed{false};

 private:
  std::atomic<bool> entered_{false};
  std::atomic<Variant> variant_{Variant::Dark};
};

TEST(HeadlessAppConcurrencyTest, ApplyLookNeverBlocksTheCaller) {
  auto look = std::make_shared<BlockingLook>();
  App app("test", App::Mode::Headless);
  app.set_look_source(look);
  auto w = labelled_window(app, "w");
  w->show();

  // Armed only after the window is set up, so that set-up can't be the lookup that blocks.
  look->armed = true;
  app.apply_look();
  look->inside.wait();  // the drawing thread is stuck applying the first request

  // Further requests, from this thread and from a window's worker, return at once.
  auto from_here = std::async(std::launch::async, [&] {
    // Run through a future so that a blocked call shows up as a timeout in the check below.
    for (int i = 0; i < 100; ++i) app.apply_look();
  });
  std::promise<void> from_handler;
  w->core().post_task([&] {
    app.apply_look();
    from_handler.set_value();
  });
  EXPECT_EQ(from_here.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(from_handler.get_future().wait_for(10s), std::future_status::ready);

  // Changed while the first application is still held and after the other requests were made.
  // Light can reach the window only if the look is read when it is applied, not when it is
  // requested.
  look->set_variant(Variant::Light);
  look->release.count_down();
  app.wait_drawing_idle();
  EXPECT_EQ(w->core().theme().variant, Variant::Light) << "the last request is applied";
  w->close();
  EXPECT_EQ(app.run(), 0);
}

TEST(HeadlessAppConcurrencyTest, WindowsComeAndGoFromManyThreadsWhileTheLoopRuns) {
  auto look = std::make_shared<FakeLook>();
  App app("test", App::Mode::Headless);
  app.set_look_source(look);
  // Keeps the loop running until every thread is done.
  auto anchor = labelled_window(app, "anchor");
  anchor->show();
  auto result = std::async(std::launch::async, [&] { return app.run(); });

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&app, t] {
      for (int i = 0; i < 10; ++i) {
        auto w = labelled_window(app, "t" + std::to_string(t) + "." + std::to_string(i));
        w->resize({200, 100});
        w->show();
        // True for i = 0, 3, 6 and 9, so 16 requests in all are mixed in with windows being set up
        // and closed.
        if (i % 3 == 0) app.apply_look();
        // The task owns a reference, which keeps the window alive after the local pointer goes at
        // the end of this pass.
        w->core().post_task([w] { w->close(); });
      }
    });
  }
  for (auto& th : threads) th.join();
  // All 40 short-lived windows have been posted their close, but the anchor is still open, so
  // run() must not have returned.
  EXPECT_EQ(result.wait_for(100ms), std::future_status::timeout);
  anchor->close();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
}

}  // namespace
}  // namespace trellis
