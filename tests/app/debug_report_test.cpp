/*
 * Runs debug_report against a headless app and compares the captured log with the exact text
 * expected. The first test gives it fixed states, one at a time. The second calls it in a loop on
 * one thread while two others keep replacing the addresses of the same AppState through
 * store_address, and judges the collected lines once all the threads are joined.
 */
#include "app/debug_report.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app_state.hpp"
#include "support/support.hpp"
#include "toolkit/app/app.hpp"
#include "tvlink/connections.hpp"

namespace vistrel {
namespace {

TEST(DebugReportTest, ThreeLinesFromTheStateAndTheDevice) {
  // The second MAC holds a quote and a %s, which must come out unchanged: the value is neither
  // escaped nor used as a format string.
  struct Case {
    const char* version;
    bool wol;
    const char* ip;
    const char* mac;
    std::vector<std::string> lines;
  } cases[] = {
      {"1.0-dev",
       false,
       "",
       "",
       {"Vistrel v1.0-dev wol=false", "TvStatus='Disconnected' TvIp='' TvMac=''",
        "driver=(mobile:false, desktop:true, browser:false)"}},
      {"2.3",
       true,
       "192.168.1.20",
       "it's 100%s",
       {"Vistrel v2.3 wol=true", "TvStatus='Disconnected' TvIp='192.168.1.20' TvMac='it's 100%s'",
        "driver=(mobile:false, desktop:true, browser:false)"}},
  };
  trellis::App app("debug-report-test", trellis::App::Mode::Headless);
  for (const auto& c : cases) {
    AppState state;
    state.Version = c.version;
    state.Wol = c.wol;
    state.TvIp = c.ip;
    state.TvMac = c.mac;
    testsupport::LogCapture log;
    debug_report(app, state);
    EXPECT_EQ(log.messages(), c.lines);
    // Each line carries the date-time prefix.
    for (const auto& line : log.lines()) EXPECT_TRUE(testsupport::strip_log_prefix(line)) << line;
  }
}

// Two windows submitting addresses while a third takes reports: every report shows
// whole values, never a mixture of two.
TEST(DebugReportConcurrencyTest, ReportsShowWholeValues) {
  trellis::App app("debug-report-test", trellis::App::Mode::Headless);
  AppState state;
  state.Version = "1.0-dev";
  testsupport::LogCapture log;
  // Each value repeats a single character, so a mixture of two matches none of the accepted lines.
  const std::string ips[] = {std::string(64, '1'), std::string(64, '2')};
  const std::string macs[] = {std::string(64, 'a'), std::string(64, 'b')};
  std::atomic<bool> stop{false};
  auto submitter = [&](int which) {
    for (int i = 0; i < 300; ++i) {
      // The submitters run in opposite phase: at i = 0 one stores ips[0] and the other ips[1], at
      // i = 1 the reverse.
      store_address(state, &AppState::TvIp, "TvIp", ips[(i + which) % 2]);
      store_address(state, &AppState::TvMac, "TvMac", macs[(i + which) % 2]);
    }
  };
  std::thread reporter([&] {
    while (!stop) debug_report(app, state);
  });
  std::thread a(submitter, 0), b(submitter, 1);
  a.join();
  b.join();
  stop = true;
  reporter.join();
  size_t reports = 0;
  for (const auto& m : log.messages()) {
    if (m.rfind("TvStatus=", 0) != 0) continue;
    ++reports;
    bool whole = false;
    // The empty string stands for the time before the first store. Address and MAC are stored by
    // separate calls, so all nine pairings are valid.
    for (const auto& ip : {std::string(), ips[0], ips[1]}) {
      for (const auto& mac : {std::string(), macs[0], macs[1]}) {
        whole |= m == "TvStatus='Disconnected' TvIp='" + ip + "' TvMac='" + mac + "'";
      }
    }
    EXPECT_TRUE(whole) << m;
  }
  // Without a single report the loop above would have checked nothing.
  EXPECT_GT(reports, 0u);
}

}  // namespace
}  // namespace vistrel
