#pragma once
// Whether an accessibility bus may be reachable, told without connecting to anything,
// so that a program started where there is none (no session bus, no accessibility
// bus) starts no thread, loads nothing more and writes nothing.

#include <optional>
#include <string>

namespace trellis::a11y {

// What the decision looks at.
struct BusEnvironment {
  std::optional<std::string> at_spi_bus_address;   // AT_SPI_BUS_ADDRESS
  std::optional<std::string> session_bus_address;  // DBUS_SESSION_BUS_ADDRESS
  bool runtime_dir_bus = false;       // XDG_RUNTIME_DIR/bus is a socket (the user's session bus)
  bool display_bus_property = false;  // the display's root window names an accessibility bus
  std::optional<std::string> no_at_bridge;  // NO_AT_BRIDGE
};

// The process's environment and its runtime directory; `display_bus_property` as
// the caller found it.
BusEnvironment read_bus_environment(bool display_bus_property);

// An accessibility bus may be there: its address is given, the display names one, or
// a session bus is there to be asked for it; and NO_AT_BRIDGE is not 1.
bool accessibility_bus_possible(const BusEnvironment& env);

}  // namespace trellis::a11y
