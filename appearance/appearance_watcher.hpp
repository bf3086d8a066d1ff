#pragma once
// The live watch of the toolkit configuration directory: every change in it reloads
// the settings file and the user theme file and re-applies the look.

#include <functional>
#include <memory>

#include "appearance/appearance_look.hpp"
#include "toolkit/io/dir_watcher.hpp"

namespace vistrel {

class AppearanceWatcher {
 public:
  // Called on the watcher's thread after each reload; it must hand the change on
  // without waiting (apply_appearance does).
  using Apply = std::function<void()>;

  // Starts watching `look`'s directory, creating it when missing. Failures are
  // reported ("Failed to watch settings file:", "Unable to create settings
  // storage:", "Settings watch error:") and leave the watcher without live updates
  // (for the last, until a later removal renews the watch).
  AppearanceWatcher(std::shared_ptr<AppearanceLook> look, Apply apply);
  // Stops and joins the watcher's thread.
  ~AppearanceWatcher();
  AppearanceWatcher(const AppearanceWatcher&) = delete;
  AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

  // Ends the watch and waits for its thread; no reload follows. Calling it again does
  // nothing. Not from the Apply callback.
  void stop();

 private:
  // Makes the directory exist and watches it; reports the failures.
  void renew();
  void on_event(const trellis::DirEvent& event);

  const std::shared_ptr<AppearanceLook> look_;
  const Apply apply_;
  std::unique_ptr<trellis::DirWatcher> watcher_;
};

}  // namespace vistrel
