#pragma once

namespace vistrel {

struct AppState;

// The refresh button's handler: one log line saying whether a refresh was requested
// or wake-on-LAN is disabled. Reads only Wol, which never changes after start-up.
void refresh_status(const AppState& state);

}  // namespace vistrel
