// The Connections window in the real program: opened from the main window with the
// keyboard, addresses submitted with Return, the help buttons' opener, how the run
// ends with several windows open, and text of other scripts typed into the entries as
// it shows on the screen.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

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

  // The window's picture once it has changed from `before` (when given) and then
  // stayed the same for longer than a caret's blink.
  Picture still_picture(testsupport::XWindow w, const Picture* before = nullptr) {
    using namespace std::chrono;
    Picture last = capture(w);
    auto since = steady_clock::now();
    const auto deadline = since + seconds(15);
    while (steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(50));
      Picture now = capture(w);
      if (now != last || (before && now == *before)) {
        last = std::move(now);
        since = steady_clock::now();
      } else if (steady_clock::now() - since > milliseconds(800)) {
        return last;
      }
    }
    ADD_FAILURE() << "the window's picture did not settle";
    return last;
  }

  // Opens a Connections window and puts the focus on its IP entry, submitted once
  // (its text is empty) so that it shows neither the caret nor the focus look while
  // the keys still go into it: pictures of it change only with its text.
  testsupport::XWindow quiet_ip_entry() {
    auto main = main_window();
    if (!main) return 0;
    auto c = open_connections(main);
    if (!c) return 0;
    x_->key("Tab");
    x_->key("Tab");  // IP entry
    x_->key("Return");
    return c;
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

namespace e2e {
namespace {

// Hebrew typed into an entry shows right to left from the entry's right edge: the
// first letter stays where it is, the rightmost glyph, and the second shows to its
// left.
TEST_F(ConnectionsTest, HebrewTypedIntoAnEntryShowsRightToLeft) {
  auto& p = start();
  auto c = quiet_ip_entry();
  ASSERT_NE(c, 0u) << p.stderr_text();
  const Picture empty = still_picture(c);
  x_->type_unicode("\u05D0");  // א
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now '\u05D0'")) << p.stderr_text();
  const Picture one = still_picture(c, &empty);
  x_->type_unicode("\u05D1");  // ב
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='\u05D0' Now '\u05D0\u05D1'")) << p.stderr_text();
  const Picture two = still_picture(c, &one);

  const PictureDiff alef = compare(empty, one);
  const PictureDiff bet = compare(one, two);
  const PictureDiff both = compare(empty, two);
  ASSERT_GT(alef.pixels, 20) << alef;
  ASSERT_GT(bet.pixels, 20) << bet;
  // At the right of the entry, which spans the window's width.
  EXPECT_GT(alef.first_column, empty.width * 3 / 4) << "the first letter is not at the right";
  EXPECT_EQ(crop(two, alef), crop(one, alef)) << "the first letter moved or changed";
  EXPECT_EQ(both.last_column, alef.last_column) << "the first letter is not the rightmost glyph";
  EXPECT_LT(bet.last_column, alef.first_column) << "the second letter is not left of the first";
  EXPECT_GT(bet.first_column, empty.width / 2);
  // On the same line, and nothing else changed.
  EXPECT_NEAR(bet.last_row, alef.last_row, 2);
  EXPECT_EQ(both.pixels, alef.pixels + bet.pixels);
  if (HasFailure()) {
    for (const auto& [picture, name] :
         {std::pair(&empty, "empty"), std::pair(&one, "one"), std::pair(&two, "two")}) {
      write_picture(*picture, rendertest::picture_dir() + "/e2e-hebrew-entry-" + name + ".png");
    }
    ADD_FAILURE() << "pictures in " << rendertest::picture_dir() << "/e2e-hebrew-entry-*.png";
  }
}

// Where the caret shows: the pixels that change as it blinks, from pictures taken
// over a little more than two blinks (after the keys that moved it are drawn).
PictureDiff blinking_caret(const std::function<Picture()>& capture) {
  using namespace std::chrono;
  std::this_thread::sleep_for(milliseconds(200));
  std::vector<Picture> seen{capture()};
  const auto until = steady_clock::now() + milliseconds(1600);
  while (steady_clock::now() < until) {
    std::this_thread::sleep_for(milliseconds(40));
    Picture p = capture();
    if (p != seen.back()) seen.push_back(std::move(p));
  }
  if (seen.size() < 3) return {};
  // The last change seen is a blink, whatever the first one was.
  return compare(seen[seen.size() - 2], seen.back());
}

// The arrow keys move the caret the way they point in Hebrew: Home puts it at the
// right end, where Right leaves it; Left moves it one letter in, and a letter typed
// there comes after the first one.
TEST_F(ConnectionsTest, ArrowKeysMoveTheCaretTheWayTheyPointInHebrew) {
  auto& p = start();
  auto c = quiet_ip_entry();
  ASSERT_NE(c, 0u) << p.stderr_text();
  const Picture empty = still_picture(c);
  x_->type_unicode("\u05D0");  // א
  const Picture one = still_picture(c, &empty);
  x_->type_unicode("\u05D1");  // ב
  const Picture two = still_picture(c, &one);
  const PictureDiff alef = compare(empty, one), both = compare(empty, two);
  ASSERT_GT(alef.pixels, 20) << alef;
  ASSERT_GT(both.columns(), alef.columns()) << both;
  // Away and back: the focused look with its caret again.
  x_->key("Tab");
  x_->key("Tab", {"Shift_L"});
  const auto caret_after = [&](std::vector<std::string> keys) {
    for (const auto& k : keys) x_->key(k);
    return blinking_caret([&] { return capture(c); });
  };
  const PictureDiff home = caret_after({"Home"});
  const PictureDiff home_right = caret_after({"Right"});
  const PictureDiff home_left = caret_after({"Home", "Left"});
  for (const auto* d : {&home, &home_right, &home_left}) {
    ASSERT_GT(d->pixels, 0) << "no caret blinking";
    EXPECT_GE(d->rows(), alef.rows()) << *d;  // as tall as the line
    EXPECT_LE(d->columns(), 4) << *d;         // a caret's width
  }
  EXPECT_NEAR(home.last_column, alef.last_column, 2) << "Home: at the right end " << home;
  EXPECT_EQ(home_right.first_column, home.first_column) << "Right from there stays";
  EXPECT_NEAR(home_left.last_column, alef.first_column, 2)
      << "Left: one letter in from the right end " << home_left << ", alef " << alef;
  EXPECT_GT(home_left.first_column, both.first_column + 2);
  x_->type_unicode("\u05D2");  // ג
  x_->key("Return");
  EXPECT_TRUE(wait_for_message("TvIp='' Now '\u05D0\u05D2\u05D1'")) << p.stderr_text();
  if (HasFailure()) {
    for (const auto& [picture, name] : {std::pair(&one, "one"), std::pair(&two, "two")})
      write_picture(*picture, rendertest::picture_dir() + "/e2e-hebrew-caret-" + name + ".png");
  }
}

// CJK characters, which only an installed font has, show their glyphs: each has ink
// of its own, unlike the box that stands for a character no font has (U+0378 is
// unassigned), which every missing glyph would show alike.
TEST_F(ConnectionsTest, CjkCharactersShowTheirGlyphsNotBoxes) {
  auto& p = start();
  auto c = quiet_ip_entry();
  ASSERT_NE(c, 0u) << p.stderr_text();
  const Picture empty = still_picture(c);
  struct Shown {
    const char* name;
    std::string text;
    Picture picture;
    PictureDiff ink;
  };
  std::vector<Shown> shown = {{"zhong", "\u4E2D"}, {"wen", "\u6587"}, {"box", "\u0378"}};
  std::string stored;
  const Picture* before = &empty;
  for (auto& s : shown) {
    SCOPED_TRACE(s.name);
    x_->type_unicode(s.text);
    x_->key("Return");
    ASSERT_TRUE(wait_for_message("TvIp='" + stored + "' Now '" + s.text + "'")) << p.stderr_text();
    stored = s.text;
    s.picture = still_picture(c, before);
    s.ink = compare(empty, s.picture);
    before = &s.picture;
    x_->key("BackSpace");
  }
  const Shown& box = shown[2];
  EXPECT_GT(box.ink.pixels, 0) << "the box shows";
  for (const Shown* s : {&shown[0], &shown[1]}) {
    SCOPED_TRACE(s->name);
    // A glyph about as tall as the text and as wide as it is tall.
    EXPECT_GT(s->ink.pixels, 40) << s->ink;
    EXPECT_GE(s->ink.rows(), 10) << s->ink;
    EXPECT_GE(s->ink.columns(), 10) << s->ink;
    EXPECT_NE(s->picture, box.picture) << "drawn as the box of a missing glyph";
  }
  EXPECT_NE(shown[0].picture, shown[1].picture) << "two characters, one picture";
  if (HasFailure()) {
    for (const auto& s : shown)
      write_picture(s.picture, rendertest::picture_dir() + "/e2e-cjk-entry-" + s.name + ".png");
    ADD_FAILURE() << "pictures in " << rendertest::picture_dir() << "/e2e-cjk-entry-*.png";
  }
}

}  // namespace
}  // namespace e2e
