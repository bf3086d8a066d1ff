// Whether the accessibility bridge starts: only where a bus may be there, and with
// none nothing is started at all.

#include <gtest/gtest.h>

#include <dirent.h>

#include "support/support.hpp"
#include "toolkit/a11y/accessibility_bridge.hpp"
#include "toolkit/a11y/bus_probe.hpp"

namespace trellis::a11y {
namespace {

// Each row names the fields it sets and leaves the rest at their defaults, so the single-source
// rows show that one source is enough by itself. The last two rows pin the switch: "1" overrules
// all four sources at once, while "0" leaves the session bus address in force.
TEST(BusProbeTest, ABusMayBeThereOnlyWhereSomethingNamesOne) {
  struct Case {
    const char* what;
    BusEnvironment env;
    bool possible;
  } cases[] = {
      {"nothing", {}, false},
      {"an accessibility bus address", {.at_spi_bus_address = "unix:path=/x"}, true},
      {"a session bus address", {.session_bus_address = "unix:path=/y"}, true},
      {"the session bus socket of the runtime directory", {.runtime_dir_bus = true}, true},
      {"the display names one", {.display_bus_property = true}, true},
      {"all of them, turned off",
       {.at_spi_bus_address = "a",
        .session_bus_address = "b",
        .runtime_dir_bus = true,
        .display_bus_property = true,
        .no_at_bridge = "1"},
       false},
      {"NO_AT_BRIDGE other than 1", {.session_bus_address = "b", .no_at_bridge = "0"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(accessibility_bus_possible(c.env), c.possible);
  }
}

TEST(BusProbeTest, ReadsTheEnvironmentAndTheRuntimeDirectory) {
  testsupport::TempDir runtime;
  testsupport::ScopedEnv a("AT_SPI_BUS_ADDRESS", std::nullopt);
  testsupport::ScopedEnv b("DBUS_SESSION_BUS_ADDRESS", "");
  // An empty temporary directory takes the place of the real runtime directory, so a bus socket on
  // the machine running the tests can't change the result.
  testsupport::ScopedEnv c("XDG_RUNTIME_DIR", runtime.path());
  testsupport::ScopedEnv d("NO_AT_BRIDGE", std::nullopt);
  BusEnvironment e = read_bus_environment(false);
  EXPECT_FALSE(e.at_spi_bus_address);
  EXPECT_FALSE(e.session_bus_address) << "empty counts as unset";
  EXPECT_FALSE(e.runtime_dir_bus);
  // A plain file named "bus" is no socket.
  testsupport::write_file(runtime.file("bus"), "");
  EXPECT_FALSE(read_bus_environment(false).runtime_dir_bus);
  // What the display says comes in as the argument, so this needs no display connection.
  EXPECT_TRUE(read_bus_environment(true).display_bus_property);
}

// Linux keeps one entry per thread of the process in this directory. Skipping names that start
// with a dot drops "." and "..". The result is 0 if the directory can't be opened.
size_t thread_count() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

TEST(BusProbeTest, WithoutABusTheBridgeStartsNothing) {
  testsupport::TempDir runtime;
  testsupport::ScopedEnv a("AT_SPI_BUS_ADDRESS", std::nullopt);
  testsupport::ScopedEnv b("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  testsupport::ScopedEnv c("XDG_RUNTIME_DIR", runtime.path());
  // Threads that already exist are counted too, so only the comparison with the count after the
  // start means anything.
  const size_t before = thread_count();
  EXPECT_EQ(AccessibilityBridge::start("test", false), nullptr);
  EXPECT_EQ(thread_count(), before);
}

}  // namespace
}  // namespace trellis::a11y
