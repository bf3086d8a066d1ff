/*
 * Keeps one AppState, built on the first call and shared afterwards.
 */
#include "app/app_state.hpp"

namespace vistrel {

AppState& app_state() {
  static AppState state;
  return state;
}

}  // namespace vistrel
