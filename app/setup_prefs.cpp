/*
 * Fills the state from the preferences; an empty, missing or non-text version is replaced in both
 * places.
 */
#include "app/setup_prefs.hpp"

namespace vistrel {

void setup_prefs(PreferencesStore& prefs, AppState& state) {
  state.Version = prefs.read_text("version", "");
  if (state.Version.empty()) {
    prefs.write_text("version", kInitialVersion);
    state.Version = kInitialVersion;
  }
  state.Wol = prefs.read_bool("wake_on_lan", false);
}

}  // namespace vistrel
