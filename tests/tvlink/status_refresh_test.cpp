/*
 * Checks that a refresh logs one line chosen by the Wol flag and leaves the status "Disconnected".
 * Two calls in a row must log two lines, so repeats are not merged.
 */
#include "tvlink/status_refresh.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "support/support.hpp"

namespace vistrel {
namespace {

TEST(RefreshStatusTest, OneLinePerActivationDependingOnWol) {
  struct Case {
    bool wol;
    const char* line;
  } cases[] = {{false, "WOL disabled"}, {true, "Requested refresh of status"}};
  for (const auto& c : cases) {
    AppState state;
    state.Wol = c.wol;
    testsupport::LogCapture log;
    refresh_status(state);
    refresh_status(state);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{c.line, c.line}));
    EXPECT_EQ(state.TvStatus, "Disconnected");
  }
}

}  // namespace
}  // namespace vistrel
