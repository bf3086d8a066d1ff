// The Settings window in a headless App: its tree and size, Quit closing it alone, and
// Apply leading, through the program's watch, to every window's new look.

#include "appearance/settings_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "appearance/appearance_startup.hpp"
#include "settings_fixture.hpp"
#include "support/support.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/layout/box.hpp"

namespace settingstest {
namespace {

using testsupport::eventually;
using trellis::Button;

// A headless program: its look read from a temporary configuration directory, the
// override variables unset, and (on demand) the live watch of that directory.
class SettingsWindowTest : public ::testing::Test {
 protected:
  void start_watch() { watcher_ = vistrel::start_appearance_watcher(app_, look_); }

  std::shared_ptr<trellis::Window> open() {
    auto w = vistrel::show_settings(app_, look_);
    w->core().wait_idle();
    trellis::DisplayList frame;
    w->core().paint(frame);  // lays out
    return w;
  }
  std::shared_ptr<trellis::Window> other_window() {
    auto w = app_.new_window("Other");
    w->set_content(std::make_unique<Button>("Other"));
    w->show();
    return w;
  }
  static trellis::Widget& panel_content(trellis::Window& w) {
    return *w.core().content()->children().at(0);
  }
  static Button& quit(trellis::Window& w) {
    return dynamic_cast<Button&>(*w.core().content()->children().at(1));
  }
  static void click(trellis::Window& w, const trellis::Widget& target) {
    const trellis::Point p = centre(target.rect());
    w.core().post(trellis::PointerEvent{trellis::PointerEvent::Kind::Press, p});
    w.core().post(trellis::PointerEvent{trellis::PointerEvent::Kind::Release, p});
    w.core().wait_idle();
  }
  // The panel's controls, found in the window's tree.
  static Button& scale_button(trellis::Window& w, size_t i) {
    return dynamic_cast<Button&>(
        *panel_content(w).children().at(0)->children().at(1)->children().at(i));
  }
  static Button& apply_button(trellis::Window& w) {
    return dynamic_cast<Button&>(*panel_content(w).children().at(3)->children().at(0));
  }

  testsupport::ScopedEnv theme_override_{vistrel::kThemeOverrideVariable, std::nullopt};
  testsupport::ScopedEnv scale_override_{vistrel::kScaleOverrideVariable, std::nullopt};
  ConfigDir config_;
  trellis::App app_{"settings-test", trellis::App::Mode::Headless};
  std::shared_ptr<vistrel::AppearanceLook> look_ = vistrel::start_appearance(app_, config_.dir);
  std::unique_ptr<vistrel::AppearanceWatcher> watcher_;  // stops before the App goes
};

TEST_F(SettingsWindowTest, TreeTitleAndSize) {
  auto w = open();
  EXPECT_EQ(w->title(), "Vistrel Settings");
  const trellis::Widget& column = *w->core().content();
  ASSERT_EQ(column.children().size(), 2u);
  EXPECT_EQ(panel_content(*w).children().size(), 4u);
  EXPECT_EQ(quit(*w).text(), "Quit");
  EXPECT_EQ(quit(*w).importance(), Button::Importance::Normal);
  EXPECT_EQ(apply_button(*w).text(), "Apply");
  EXPECT_EQ(w->core().size(), (trellis::Size{480, 480}));
  // Quit spans the width under the panel; the space below stays empty.
  EXPECT_FLOAT_EQ(quit(*w).rect().w, 472);
  EXPECT_FLOAT_EQ(quit(*w).rect().y, panel_content(*w).rect().bottom() + 4);
  EXPECT_LT(quit(*w).rect().bottom(), 400);
  // Every press opens another window of its own.
  auto second = open();
  EXPECT_NE(second, w);
  EXPECT_NE(second->core().content(), w->core().content());
}

// Tab walks the panel's controls and then Quit, and wraps.
TEST_F(SettingsWindowTest, TabOrderEndsWithQuit) {
  auto w = open();
  std::vector<const trellis::Widget*> order;
  for (size_t i = 0; i < 5; ++i) order.push_back(&scale_button(*w, i));
  order.push_back(
      panel_content(*w).children().at(1)->children().at(0)->children().at(3).get());  // selector
  order.push_back(&apply_button(*w));
  order.push_back(&quit(*w));
  for (size_t i = 0; i <= order.size(); ++i) {
    w->core().post(trellis::KeyEvent{trellis::Key::Tab});
    w->core().wait_idle();
    EXPECT_EQ(w->core().focused(), order[i % order.size()]) << i;
  }
}

// Quit closes its own window and nothing else; the run ends with the last window.
TEST_F(SettingsWindowTest, QuitClosesOnlyItsWindow) {
  auto main_window = other_window();
  auto settings = open();
  auto run = std::async(std::launch::async, [this] { return app_.run(); });

  click(*settings, quit(*settings));
  EXPECT_TRUE(settings->closed());
  EXPECT_FALSE(main_window->closed());
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "another window is still open";

  // The main window closed first: then the Settings window's Quit ends the run.
  auto second = open();
  main_window->close();
  ASSERT_TRUE(eventually([&] { return main_window->core().content() == nullptr; }));
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  click(*second, quit(*second));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(run.get(), 0);
}

// Choices followed by Quit change neither the file nor the program's look.
TEST_F(SettingsWindowTest, QuitWithoutApplyChangesNothing) {
  config_.write_settings(R"({"theme":"dark","scale":1,"primary_color":"red"})");
  look_->reload();
  start_watch();
  auto w = open();
  click(*w, scale_button(*w, 4));
  EXPECT_EQ(scale_button(*w, 4).importance(), Button::Importance::High);
  click(*w, quit(*w));
  EXPECT_TRUE(w->closed());
  app_.wait_drawing_idle();
  EXPECT_EQ(config_.settings(), R"({"theme":"dark","scale":1,"primary_color":"red"})");
  EXPECT_EQ(look_->record().get(), (vistrel::AppearanceSettings{"dark", 1, "red"}));
}

// "Large" then "Apply": the file holds 1.3 and, once the watch has seen it, every
// open window, this one included, is drawn at 1.3 in its new colours.
TEST_F(SettingsWindowTest, ApplyRescalesEveryWindow) {
  start_watch();
  auto main_window = other_window();
  auto w = open();
  EXPECT_EQ(w->scale_factor(), 1.f);
  click(*w, scale_button(*w, 3));
  // The orange swatch, with the pointer.
  const trellis::Widget& swatches =
      *panel_content(*w).children().at(1)->children().at(0)->children().at(1);
  click(*w, *swatches.children().at(1));
  click(*w, apply_button(*w));
  EXPECT_EQ(config_.settings(), R"({"theme":"","scale":1.3,"primary_color":"orange"})");

  for (trellis::Window* each : {main_window.get(), w.get()}) {
    EXPECT_TRUE(eventually([&] { return each->scale_factor() == 1.3f; })) << each->title();
    EXPECT_TRUE(eventually(
        [&] { return each->core().theme().primary == vistrel::primary_color_for("orange"); }));
  }
  EXPECT_EQ(w->core().size(), (trellis::Size{480, 480})) << "the size in units stays";
  // The swatch outline takes the new primary colour.
  trellis::DisplayList frame;
  w->core().paint(frame);
  bool outlined = false;
  for (const auto& c : frame.commands()) {
    if (const auto* s = std::get_if<trellis::StrokeRectCmd>(&c.op);
        s && s->rect == swatches.children().at(1)->rect()) {
      outlined = true;
      EXPECT_EQ(s->color, vistrel::primary_color_for("orange"));
    }
  }
  EXPECT_TRUE(outlined);
}

}  // namespace
}  // namespace settingstest
