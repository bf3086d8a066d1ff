// Keys in the Connections window's IP entry under the window manager: a submit ends
// the selection as well as hiding it, so typing afterwards adds to the text; a press
// of Return or of the keypad's Enter submits, whatever modifier is held with it (Alt
// and Super included: they used to be dropped).

#include "desktop_fixture.hpp"

namespace e2e {
namespace {

class EntryKeysTest : public DesktopTest {
 protected:
  // Opens a Connections window and moves the focus to its IP entry.
  testsupport::XWindow ip_entry() {
    auto main = main_window();
    if (!main) return 0;
    auto c = open_window({"Tab", "Tab", "Tab", "space"}, "Vistrel Connections");
    if (!c) return 0;
    x_->key("Tab");  // the IP help button
    x_->key("Tab");  // the IP entry
    return c;
  }

  size_t ip_lines() const {
    size_t n = 0;
    for (const auto& m : messages()) n += m.rfind("TvIp=", 0) == 0;
    return n;
  }
};

TEST_F(EntryKeysTest, TypingAfterSubmittingASelectionAddsToTheText) {
  auto& p = start();
  ASSERT_NE(ip_entry(), 0u);
  x_->type_text("abc");
  x_->key("a", {"Control_L"});
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now 'abc'")) << p.stderr_text();
  // The selection highlight went with the submit, and so did the selection: "Z" goes
  // after the text instead of replacing it.
  x_->type_text("Z");
  x_->key("Return");
  EXPECT_TRUE(wait_for_message("TvIp='abc' Now 'abcZ'", 1, 5000)) << p.stderr_text();
  EXPECT_EQ(count("TvIp='abc' Now 'Z'"), 0u) << p.stderr_text();
}

TEST_F(EntryKeysTest, ReturnAndKeypadEnterSubmitWithAltOrSuperToo) {
  struct Case {
    const char* key;
    std::vector<std::string> modifiers;
    bool submits;
  } cases[] = {
      {"Return", {"Alt_L"}, true}, {"Return", {}, true},          {"Return", {"Super_L"}, true},
      {"KP_Enter", {}, true},      {"KP_Enter", {"Alt_L"}, true}, {"KP_Enter", {"Super_L"}, true},
      {"Tab", {}, false},
  };
  auto& p = start();
  ASSERT_NE(ip_entry(), 0u);
  std::string text, stored;
  char next = '1';
  for (const auto& c : cases) {
    std::string name = c.key;
    for (const auto& m : c.modifiers) name = m + "+" + name;
    SCOPED_TRACE(name);
    // One more character each time, so that every submit changes the address.
    const std::string typed(1, next++);
    x_->type_text(typed);
    text += typed;
    const size_t before = ip_lines();
    x_->key(c.key, c.modifiers);
    if (c.submits) {
      const std::string line = "TvIp='" + stored + "' Now '" + text + "'";
      EXPECT_TRUE(wait_for_message(line, 1, 5000)) << p.stderr_text();
      stored = text;
    } else {
      sleep_ms(1000);
      EXPECT_EQ(ip_lines(), before) << p.stderr_text();
      if (ip_lines() != before) stored = text;  // keep the later cases' lines right
    }
  }
}

}  // namespace
}  // namespace e2e
