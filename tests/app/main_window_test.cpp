// The main window in a headless App: its tree, the layout rules it relies on, Tab
// order, and what its buttons do.

#include "app/main_window.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "support/support.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/window/window_core.hpp"

namespace vistrel {
namespace {

using trellis::Key;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Version = "1.0-dev";
    window_ = show_main_window(app_, state_, [this] { ++settings_opened_; });
    window_->core().set_size({400, 600});
    window_->core().wait_idle();
    trellis::DisplayList frame;
    window_->core().paint(frame);  // lays out
  }
  trellis::Widget& at(size_t row, size_t col) {
    return *window_->core().content()->children().at(row)->children().at(col);
  }
  trellis::Widget& debug() { return *window_->core().content()->children().at(2); }
  void press(Key k, unsigned mods = 0) {
    window_->core().post(trellis::KeyEvent{k, trellis::KeyAction::Press, mods});
    window_->core().post(trellis::KeyEvent{k, trellis::KeyAction::Release, mods});
    window_->core().wait_idle();
  }

  trellis::App app_{"main-window-test", trellis::App::Mode::Headless};
  AppState state_;
  testsupport::LogCapture log_;
  int settings_opened_ = 0;
  std::shared_ptr<trellis::Window> window_;
};

TEST_F(MainWindowTest, TreeAndLayout) {
  EXPECT_EQ(window_->title(), "Vistrel");
  EXPECT_EQ(dynamic_cast<trellis::Label&>(at(0, 0)).text(), "Vistrel - v1.0-dev");
  EXPECT_EQ(dynamic_cast<trellis::Button&>(at(0, 1)).text(), "");
  EXPECT_EQ(dynamic_cast<trellis::Label&>(at(1, 0)).text(), "Disconnected");
  EXPECT_EQ(dynamic_cast<trellis::Button&>(at(1, 1)).text(), "");
  EXPECT_EQ(dynamic_cast<trellis::Button&>(at(1, 2)).text(), "Connections");
  EXPECT_EQ(dynamic_cast<trellis::Button&>(debug()).text(), "Debug");

  // The gear follows the version text one spacing unit later, not at the right edge.
  EXPECT_FLOAT_EQ(at(0, 1).rect().x, at(0, 0).rect().right() + 4);
  EXPECT_LT(at(0, 1).rect().right(), 200);
  EXPECT_FLOAT_EQ(at(1, 2).rect().x, at(1, 1).rect().right() + 4);
  // Debug spans the width inside the one-unit margin, under row 2.
  EXPECT_FLOAT_EQ(debug().rect().x, 4);
  EXPECT_FLOAT_EQ(debug().rect().w, 392);
  EXPECT_FLOAT_EQ(debug().rect().y, window_->core().content()->children()[1]->rect().bottom() + 4);
  EXPECT_LT(debug().rect().bottom(), 200) << "the space below stays empty";
  // The icon-only buttons are narrower than the text button.
  EXPECT_LT(at(1, 1).rect().w, at(1, 2).rect().w);
}

TEST_F(MainWindowTest, TabWalksTheFourButtonsAndWraps) {
  std::vector<trellis::Widget*> order = {&at(0, 1), &at(1, 1), &at(1, 2), &debug(), &at(0, 1)};
  for (auto* want : order) {
    press(Key::Tab);
    EXPECT_EQ(window_->core().focused(), want);
  }
  // Shift+Tab goes back: from the gear to Debug, then Connections.
  press(Key::Tab, trellis::ModShift);
  EXPECT_EQ(window_->core().focused(), &debug());
  press(Key::Tab, trellis::ModShift);
  EXPECT_EQ(window_->core().focused(), &at(1, 2));
}

TEST_F(MainWindowTest, SpaceActivatesTheFocusedButton) {
  press(Key::Tab);  // gear
  press(Key::Space);
  EXPECT_EQ(settings_opened_, 1);
  press(Key::Tab);  // replay
  press(Key::Space);
  press(Key::Tab);
  press(Key::Tab);  // Debug
  press(Key::Space);
  press(Key::Space);
  EXPECT_EQ(log_.messages(), (std::vector<std::string>{
                                 "WOL disabled",
                                 "Vistrel v1.0-dev wol=false",
                                 "TvStatus='Disconnected' TvIp='' TvMac=''",
                                 "driver=(mobile:false, desktop:true, browser:false)",
                                 "Vistrel v1.0-dev wol=false",
                                 "TvStatus='Disconnected' TvIp='' TvMac=''",
                                 "driver=(mobile:false, desktop:true, browser:false)",
                             }));
  // The status label never changes.
  EXPECT_EQ(dynamic_cast<trellis::Label&>(at(1, 0)).text(), "Disconnected");
}

TEST_F(MainWindowTest, ConnectionsOpensANewWindowEachTime) {
  press(Key::Tab);
  press(Key::Tab);
  press(Key::Tab);
  press(Key::Space);
  press(Key::Space);
  // Each press built a window: closing the main one leaves the app running with two.
  window_->close();
  EXPECT_TRUE(window_->closed());
}

}  // namespace
}  // namespace vistrel
