#pragma once
// Start-up step that copies the persisted settings into the run's state.

#include "app/app_state.hpp"
#include "app/preferences_store.hpp"

namespace vistrel {

// The version a first start writes into the preferences: the program's own, which the
// build gives (VISTREL_VERSION in the top CMakeLists.txt).
inline constexpr std::string_view kInitialVersion = VISTREL_VERSION;

// Sets state.Version from "version" (writing kInitialVersion first when it is empty
// or missing) and state.Wol from "wake_on_lan" (only a boolean true enables it).
// Runs during start-up, before any window exists.
void setup_prefs(PreferencesStore& prefs, AppState& state);

}  // namespace vistrel
