#pragma once
// The run's state: one record for the whole process, created by main and handed to
// the handlers that need it. Version and Wol are set during start-up, before any
// window exists, and only read afterwards; TvStatus never changes. TvIp and TvMac are
// read and written by handlers on different window workers, so every access to them
// holds the record's lock.

#include <mutex>
#include <string>

namespace vistrel {

struct AppState {
  std::string Version;
  bool Wol = false;
  const std::string TvStatus = "Disconnected";
  std::string TvIp;   // guarded by mutex
  std::string TvMac;  // guarded by mutex
  mutable std::mutex mutex;

  AppState() = default;
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
};

}  // namespace vistrel
