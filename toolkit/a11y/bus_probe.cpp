/*
 * Gathers the environment variables and the state of the runtime directory's socket into a plain
 * value, and decides from that value alone, so the decision itself reads nothing from the process.
 */
#include "toolkit/a11y/bus_probe.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace trellis::a11y {

namespace {

// An empty variable counts as unset, so the decision need only test for presence.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

BusEnvironment read_bus_environment(bool display_bus_property) {
  BusEnvironment e;
  e.at_spi_bus_address = env("AT_SPI_BUS_ADDRESS");
  e.session_bus_address = env("DBUS_SESSION_BUS_ADDRESS");
  if (const auto dir = env("XDG_RUNTIME_DIR")) {
    struct stat st {};
    e.runtime_dir_bus = ::stat((*dir + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  e.display_bus_property = display_bus_property;
  e.no_at_bridge = env("NO_AT_BRIDGE");
  return e;
}

bool accessibility_bus_possible(const BusEnvironment& e) {
  // atoi reads leading digits: "1" switches the bridge off, "0" and "yes" do not.
  if (e.no_at_bridge && std::atoi(e.no_at_bridge->c_str()) == 1) return false;
  return e.at_spi_bus_address || e.display_bus_property || e.session_bus_address ||
         e.runtime_dir_bus;
}

}  // namespace trellis::a11y
