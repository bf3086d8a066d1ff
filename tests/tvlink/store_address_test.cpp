/*
 * Checks that storing an address compares it with the current value, and writes and logs only when
 * they differ. The table covers single calls, including texts that are no address, and the later
 * tests cover repeats and two threads at once. The return value, the stored text and the log must
 * agree.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app/app_state.hpp"
#include "support/support.hpp"
#include "tvlink/connections.hpp"

namespace vistrel {
namespace {

TEST(StoreAddressTest, ComparesBytesLogsAndStores) {
  struct Case {
    const char* before;
    // A std::string rather than a C string, so that one case can carry a NUL inside its three
    // bytes.
    std::string submitted;
    bool changed;
    const char* line;  // nullptr: nothing logged
  } cases[] = {
      {"", "192.168.1.20", true, "TvIp='' Now '192.168.1.20'"},
      {"192.168.1.20", "", true, "TvIp='192.168.1.20' Now ''"},
      {"192.168.1.20", "192.168.1.20", false, nullptr},
      {"", "hello world", true, "TvIp='' Now 'hello world'"},
      {"a", "a ", true, "TvIp='a' Now 'a '"},
      {"it's", "it's", false, nullptr},
      {"", std::string("a\0b", 3), true, nullptr},  // embedded NUL is a different text
  };
  for (const auto& c : cases) {
    AppState state;
    state.TvIp = c.before;
    testsupport::LogCapture log;
    EXPECT_EQ(store_address(state, &AppState::TvIp, "TvIp", c.submitted), c.changed) << c.before;
    EXPECT_EQ(state.TvIp, c.submitted);
    auto lines = log.messages();
    if (c.line) {
      EXPECT_EQ(lines, (std::vector<std::string>{c.line}));
    } else {
      // Without an expected line only the count is checked: one for the NUL case, which is a
      // change, and none for equal texts.
      EXPECT_EQ(lines.size(), c.changed ? 1u : 0u);
    }
  }
}

TEST(StoreAddressTest, RepeatedSubmitLogsOnce) {
  AppState state;
  testsupport::LogCapture log;
  // Only the first call finds a different value.
  for (int i = 0; i < 3; ++i) store_address(state, &AppState::TvMac, "TvMac", "aa:bb");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"TvMac='' Now 'aa:bb'"}));
}

// Two windows submitting at once: every logged pair is a whole old value and a whole
// new value, and the log's chain of values is consistent with the final state.
TEST(StoreAddressConcurrencyTest, ChangesNeverInterleave) {
  AppState state;
  testsupport::LogCapture log;
  const std::string a(200, 'a'), b(200, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 500; ++i) store_address(state, &AppState::TvIp, "TvIp", a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 500; ++i) store_address(state, &AppState::TvIp, "TvIp", b);
  });
  t1.join();
  t2.join();
  std::string expected_old;
  for (const auto& line : log.messages()) {
    // Each line's old value must be the new value of the line before, starting from empty, so the
    // log order has to match the order of the stores.
    const std::string want = "TvIp='" + expected_old + "' Now '";
    ASSERT_EQ(line.rfind(want, 0), 0u) << line.substr(0, 40);
    // Drops the prefix and the closing quote, leaving the new value.
    std::string now = line.substr(want.size(), line.size() - want.size() - 1);
    ASSERT_TRUE(now == a || now == b);
    expected_old = now;
  }
  EXPECT_EQ(state.TvIp, expected_old);
}

}  // namespace
}  // namespace vistrel
