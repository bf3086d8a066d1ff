/*
 * Picks one of two log messages by Wol, without taking the state's mutex.
 */
#include "tvlink/status_refresh.hpp"

#include "app/app_state.hpp"
#include "toolkit/core/log.hpp"

namespace vistrel {

void refresh_status(const AppState& state) {
  trellis::log_print(state.Wol ? "Requested refresh of status" : "WOL disabled");
}

}  // namespace vistrel
