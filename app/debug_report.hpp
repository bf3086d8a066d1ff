#pragma once

#include <string>

namespace trellis {
class App;
}

namespace vistrel {

struct AppState;

// "Vistrel v<Version> wol=<Wol>": the start-up line, also the report's first line.
std::string version_line(const AppState& state);

// Writes the three-line report of the run's state and of the device to the log.
// Runs on the main window's worker; reads TvIp and TvMac under the state's lock.
void debug_report(trellis::App& app, const AppState& state);

}  // namespace vistrel
