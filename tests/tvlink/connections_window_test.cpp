// The Connections window in a headless App: the widget tree, Tab order, submitting
// through the real entries, Back.

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "support/support.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/window/window_core.hpp"
#include "tvlink/connections.hpp"

namespace vistrel {
namespace {

using trellis::Key;
using trellis::KeyEvent;

// Gives each test its own app, state and log capture. The helpers rely on the order of the
// content's five children: address row, address entry, MAC row, MAC entry, Back. Each row holds a
// label and then a help button.
class ConnectionsWindowTest : public ::testing::Test {
 protected:
  // Opens a Connections window and returns it (the newest one).
  std::shared_ptr<trellis::Window> open() {
    auto w = show_connections(app_, state_);
    EXPECT_TRUE(w);
    return w;
  }

  // at() throws on a missing child, so a changed tree fails the test instead of reading out of
  // bounds.
  static trellis::Widget& child(trellis::Window& w, size_t i) {
    return *w.core().content()->children().at(i);
  }
  // The cast to a reference throws if the child at this index is not an entry.
  static trellis::Entry& ip_entry(trellis::Window& w) {
    return dynamic_cast<trellis::Entry&>(child(w, 1));
  }
  static trellis::Entry& mac_entry(trellis::Window& w) {
    return dynamic_cast<trellis::Entry&>(child(w, 3));
  }

  // Posts the press and the release without waiting; a caller that reads the outcome must call
  // wait_idle() first.
  static void key(trellis::Window& w, Key k, unsigned mods = 0) {
    w.core().post(KeyEvent{k, trellis::KeyAction::Press, mods});
    w.core().post(KeyEvent{k, trellis::KeyAction::Release, mods});
  }
  // Turns each char into one code point, which is right for ASCII only; the bytes of a longer
  // UTF-8 sequence would arrive as separate characters.
  static void type(trellis::Window& w, const std::string& ascii) {
    for (char c : ascii) w.core().post(trellis::CharEvent{static_cast<char32_t>(c)});
  }
  // Counts from the current focus. In a fresh window 1 is the address help button, 2 the address
  // entry, 3 the MAC help button, 4 the MAC entry and 5 Back.
  static void tab_to(trellis::Window& w, int tabs) {
    for (int i = 0; i < tabs; ++i) key(w, Key::Tab);
  }
  // The wait lets the submit handler finish before the test reads the state or the log.
  static void submit(trellis::Window& w) {
    key(w, Key::Enter);
    w.core().wait_idle();
  }

  trellis::App app_{"connections-test", trellis::App::Mode::Headless};
  AppState state_;
  testsupport::LogCapture log_;
};

TEST_F(ConnectionsWindowTest, TreeMatchesTheLayout) {
  state_.TvIp = "10.1.1.1";
  state_.TvMac = "aa";
  auto w = open();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->title(), "Vistrel Connections");
  auto& content = *w->core().content();
  ASSERT_EQ(content.children().size(), 5u);
  auto& ip_row = *content.children()[0];
  ASSERT_EQ(ip_row.children().size(), 2u);
  EXPECT_EQ(dynamic_cast<trellis::Label&>(*ip_row.children()[0]).text(), "Tv Ip Address");
  EXPECT_EQ(dynamic_cast<trellis::Button&>(*ip_row.children()[1]).text(), "");
  EXPECT_EQ(ip_entry(*w).text(), "10.1.1.1");
  EXPECT_EQ(mac_entry(*w).text(), "aa");
  auto& mac_row = *content.children()[2];
  EXPECT_EQ(dynamic_cast<trellis::Label&>(*mac_row.children()[0]).text(), "Tv Mac Address");
  EXPECT_EQ(dynamic_cast<trellis::Button&>(*content.children()[4]).text(), "Back");
  // Built with the stored texts and nothing submitted.
  EXPECT_TRUE(log_.messages().empty());
  // Entries and Back span the width; the help buttons sit right after their labels.
  w->core().set_size({480, 480});
  w->core().wait_idle();
  trellis::DisplayList frame;
  w->core().paint(frame);
  // The content has a margin of 4 on each side, which leaves 472 of the 480.
  EXPECT_EQ(ip_entry(*w).rect().w, 480 - 2 * 4);
  EXPECT_EQ(content.children()[4]->rect().w, 480 - 2 * 4);
  // 240 is half the window's width: a help button stretched or pushed to the right edge would end
  // beyond it.
  EXPECT_LT(ip_row.children()[1]->rect().right(), 240);
}

TEST_F(ConnectionsWindowTest, TabOrderWraps) {
  auto w = open();
  ASSERT_TRUE(w);
  auto& content = *w->core().content();
  // Labels and rows take no focus. The sixth entry repeats the first, which is the wrap from Back
  // to the start.
  std::vector<trellis::Widget*> expected = {content.children()[0]->children()[1].get(),
                                            content.children()[1].get(),
                                            content.children()[2]->children()[1].get(),
                                            content.children()[3].get(),
                                            content.children()[4].get(),
                                            content.children()[0]->children()[1].get()};
  EXPECT_EQ(w->core().focused(), nullptr);
  for (auto* want : expected) {
    key(*w, Key::Tab);
    w->core().wait_idle();
    EXPECT_EQ(w->core().focused(), want);
  }
}

TEST_F(ConnectionsWindowTest, SubmitTable) {
  struct Case {
    const char* name;
    const char* stored;  // TvIp before
    const char* typed;   // appended to the entry's text (built from `stored`)
    bool clear_first;    // select all and delete before typing
    const char* after;   // TvIp after
    std::vector<std::string> lines;
  } cases[] = {
      {"unchanged", "", "", false, "", {}},
      {"new address", "", "192.168.1.20", false, "192.168.1.20", {"TvIp='' Now '192.168.1.20'"}},
      {"cleared", "192.168.1.20", "", true, "", {"TvIp='192.168.1.20' Now ''"}},
      {"not an address", "", "hello world", false, "hello world", {"TvIp='' Now 'hello world'"}},
  };
  for (const auto& c : cases) {
    state_.TvIp = c.stored;
    // The capture lives as long as the fixture, so lines from the case before must go.
    log_.clear();
    // Opened after TvIp is set, because the entry takes its text when the window is built.
    auto w = open();
    ASSERT_TRUE(w);
    tab_to(*w, 2);
    if (c.clear_first) {
      key(*w, Key::A, trellis::ModCtrl);
      key(*w, Key::Backspace);
    }
    type(*w, c.typed);
    submit(*w);
    submit(*w);  // a second Return with the same text logs nothing more
    EXPECT_EQ(state_.TvIp, c.after) << c.name;
    EXPECT_EQ(log_.messages(), c.lines) << c.name;
    // Submitting leaves the entry focused (typing still goes in), in its unfocused look.
    EXPECT_EQ(w->core().focused(), &ip_entry(*w)) << c.name;
    w->close();
  }
}

TEST_F(ConnectionsWindowTest, SecondWindowKeepsItsOwnBuildTimeText) {
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first && second);
  tab_to(*first, 2);
  type(*first, "10.0.0.5");
  submit(*first);
  EXPECT_EQ(state_.TvIp, "10.0.0.5");
  EXPECT_EQ(ip_entry(*second).text(), "");
  tab_to(*second, 2);
  submit(*second);
  EXPECT_EQ(state_.TvIp, "");
  EXPECT_EQ(log_.messages(),
            (std::vector<std::string>{"TvIp='' Now '10.0.0.5'", "TvIp='10.0.0.5' Now ''"}));
  // A window opened now shows the value stored last.
  auto third = open();
  EXPECT_EQ(ip_entry(*third).text(), "");
}

TEST_F(ConnectionsWindowTest, WideTextIsStoredWhole) {
  auto w = open();
  ASSERT_TRUE(w);
  w->core().set_size({480, 480});
  tab_to(*w, 4);  // MAC entry
  std::string wide;
  // 40 times 18 characters gives 720, all of which must reach the state and the log.
  for (int i = 0; i < 40; ++i) wide += "aa:bb:cc:dd:ee:ff;";
  type(*w, wide);
  submit(*w);
  EXPECT_EQ(state_.TvMac, wide);
  EXPECT_EQ(log_.messages(), (std::vector<std::string>{"TvMac='' Now '" + wide + "'"}));
}

// Neither moving the focus out of the entry nor closing the window submits; the typed text is
// dropped.
TEST_F(ConnectionsWindowTest, TypingThenBackLeavesStateAlone) {
  state_.TvIp = "1.1.1.1";
  auto w = open();
  ASSERT_TRUE(w);
  tab_to(*w, 2);
  type(*w, "2.2.2.2");
  tab_to(*w, 3);  // MAC help, MAC entry, Back
  // Space activates the focused Back button, which closes the window.
  key(*w, Key::Space);
  w->core().wait_idle();
  EXPECT_TRUE(w->closed());
  EXPECT_EQ(state_.TvIp, "1.1.1.1");
  EXPECT_TRUE(log_.messages().empty());
}

}  // namespace
}  // namespace vistrel
