// The Connections window in the real program: opened from the main window with the
// keyboard, addresses submitted with Return, the help buttons' opener, and how the run
// ends with several windows open.

#include <sys/stat.h>

#include "support/x11_clipboard.hpp"
#include "vistrel_fixture.hpp"

namespace e2e {
namespace {

class ConnectionsTest : public VistrelTest {
 protected:
  // From a freshly opened main window: Tab to "Connections" and press Space.
  testsupport::XWindow open_connections(testsupport::XWindow main, int tabs = 3) {
    x_->focus(main);
    for (int i = 0; i < tabs; ++i) x_->key("Tab");
    size_t before = x_->find_windows("Vistrel Connections", program_->pid()).size();
    x_->key("space");
    testsupport::XWindow found = 0;
    testsupport::eventually([&] {
      auto all = x_->find_windows("Vistrel Connections", program_->pid());
      if (all.size() <= before) return false;
      for (auto w : all) {
        if (std::find(known_.begin(), known_.end(), w) == known_.end() && x_->viewable(w)) {
          found = w;
          return true;
        }
      }
      return false;
    });
    if (found) {
      known_.push_back(found);
      // A new window takes the focus when it comes up; let that happen before the
      // test moves the focus on, or the program's own focus request lands later.
      x_->wait_for_focus(found);
      x_->focus(found);
    }
    return found;
  }

  // A stand-in opener that records its arguments, one per line.
  std::string install_fake_opener() {
    std::string dir = bin_.path();
    std::string script = dir + "/xdg-open";
    testsupport::write_file(script,
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
                                bin_.file("calls") + "\n");
    chmod(script.c_str(), 0755);
    return dir;
  }

  testsupport::TempDir bin_;
  std::vector<testsupport::XWindow> known_;
};

TEST_F(ConnectionsTest, SubmittedAddressIsLoggedAndReported) {
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto c = open_connections(main);
  ASSERT_NE(c, 0u) << p.stderr_text();
  auto g = x_->wait_for_size(c, 480, 480);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, (x_->screen_width() - 480) / 2);
  auto hint = x_->class_hint(c);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->class_name, "Vistrel Connections");

  // Tab order: IP help, IP entry.
  x_->key("Tab");
  x_->key("Tab");
  x_->type_text("10.0.0.5");
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now '10.0.0.5'")) << p.stderr_text();
  x_->key("Return");  // the same text again writes nothing
  // MAC help, MAC entry; the keypad's Enter submits too.
  x_->key("Tab");
  x_->key("Tab");
  x_->type_text("aa:bb");
  x_->key("KP_Enter");
  ASSERT_TRUE(wait_for_message("TvMac='' Now 'aa:bb'"));

  // Back on the main window, focus still on "Connections": one Tab to Debug.
  x_->focus(main);
  x_->key("Tab");
  x_->key("space");
  ASSERT_TRUE(wait_for_message("TvStatus='Disconnected' TvIp='10.0.0.5' TvMac='aa:bb'"));
  EXPECT_EQ(count("TvIp='' Now '10.0.0.5'"), 1u);
}

TEST_F(ConnectionsTest, HelpButtonsStartTheOpenerWithTheArticle) {
  std::string path = install_fake_opener() + ":" + std::getenv("PATH");
  auto& p = start({{"PATH", path}});
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto c = open_connections(main);
  ASSERT_NE(c, 0u);
  x_->key("Tab");  // IP help
  x_->key("space");
  x_->key("Tab");
  x_->key("Tab");  // MAC help
  x_->key("space");
  ASSERT_TRUE(testsupport::eventually(
      [&] { return testsupport::read_file(bin_.file("calls")).size() >= 2 * 30; }));
  EXPECT_EQ(testsupport::read_file(bin_.file("calls")),
            "https://en.wikipedia.org/wiki/IP_address\n"
            "https://en.wikipedia.org/wiki/MAC_address\n");
  EXPECT_EQ(messages().size(), 1u) << p.stderr_text();  // the start-up line only
}

TEST_F(ConnectionsTest, MissingOpenerIsSilent) {
  // A PATH with nothing on it: no xdg-open anywhere.
  auto& p = start({{"PATH", bin_.path()}});
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto c = open_connections(main);
  ASSERT_NE(c, 0u);
  x_->key("Tab");
  x_->key("space");
  // The window still works: submit an address afterwards.
  x_->key("Tab");  // IP entry
  x_->type_text("1.2.3.4");
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now '1.2.3.4'"));
  EXPECT_EQ(messages().size(), 2u) << p.stderr_text();
  EXPECT_TRUE(p.running());
}

TEST_F(ConnectionsTest, ProgramEndsWhenTheLastWindowCloses) {
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto first = open_connections(main);
  ASSERT_NE(first, 0u);
  auto second = open_connections(main, 0);  // focus stays on "Connections"
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);

  x_->send_delete_window(main);
  ASSERT_TRUE(x_->wait_for_window_gone(main));
  EXPECT_FALSE(p.wait_exit(300).has_value()) << "ended with windows still open";
  x_->send_delete_window(first);
  ASSERT_TRUE(x_->wait_for_window_gone(first));
  EXPECT_FALSE(p.wait_exit(300).has_value());
  // "Back" closes the last one: Tab order ends with it (IP help, IP entry, MAC help,
  // MAC entry, Back).
  x_->focus(second);
  for (int i = 0; i < 5; ++i) x_->key("Tab");
  x_->key("space");
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

// Copy from one entry and paste into the other through the desktop clipboard, then
// edit with the keyboard (undo and redo too) before submitting.
TEST_F(ConnectionsTest, ClipboardAndEditingKeys) {
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto c = open_connections(main);
  ASSERT_NE(c, 0u);
  x_->key("Tab");
  x_->key("Tab");  // IP entry
  x_->type_text("10.0.0.99");
  x_->key("BackSpace");
  x_->key("BackSpace");
  x_->type_text("7");
  x_->key("a", {"Control_L"});
  x_->key("c", {"Control_L"});
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now '10.0.0.7'")) << p.stderr_text();
  x_->key("Tab");
  x_->key("Tab");  // MAC entry
  x_->key("v", {"Control_L"});
  x_->key("Home");
  x_->type_text("mac-");
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvMac='' Now 'mac-10.0.0.7'")) << p.stderr_text();
  // Undo takes the typing back, then the paste; redo brings the paste again.
  x_->key("z", {"Control_L"});
  x_->key("z", {"Control_L"});
  x_->key("z", {"Control_L", "Shift_L"});
  x_->key("End");
  x_->type_text("x");
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvMac='mac-10.0.0.7' Now '10.0.0.7x'")) << p.stderr_text();
}

// The clipboard between this program and others: an address copied in another
// program pastes into the IP entry, and what is copied from the MAC entry is what
// another program reads.
TEST_F(ConnectionsTest, ClipboardWithOtherPrograms) {
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto c = open_connections(main);
  ASSERT_NE(c, 0u);
  {
    testsupport::ClipboardOwner other("192.168.7.7");
    x_->key("Tab");
    x_->key("Tab");  // IP entry
    x_->key("v", {"Control_L"});
    x_->key("Return");
    ASSERT_TRUE(wait_for_message("TvIp='' Now '192.168.7.7'")) << p.stderr_text();
  }
  x_->key("Tab");
  x_->key("Tab");  // MAC entry
  x_->type_text("aa:bb:cc");
  x_->key("a", {"Control_L"});
  x_->key("c", {"Control_L"});
  std::optional<std::string> read;
  EXPECT_TRUE(testsupport::eventually([&] {
    return (read = testsupport::read_clipboard(1000)) == "aa:bb:cc";
  })) << (read ? *read : "(nothing)");
}

}  // namespace
}  // namespace e2e
