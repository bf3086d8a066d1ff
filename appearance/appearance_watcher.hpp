#pragma once
// The live watch of the toolkit configuration directory: every change in it reloads
// the settings file and the user theme file and re-applies the look.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appearance/appearance_look.hpp"
#include "appearance/change_settler.hpp"
#include "toolkit/io/dir_watcher.hpp"

namespace vistrel {

// The files a symbolic link at `path` leads to, hop by hop up to the first that is no
// link: for each, its folder (made canonical where it exists) and its name. Empty when
// `path` is no link.
std::vector<std::pair<std::string, std::string>> link_targets(const std::string& path);

class AppearanceWatcher {
 public:
  // Called on the watcher's thread after each reload; it must hand the change on
  // without waiting (apply_appearance does).
  using Apply = std::function<void()>;

  // Starts watching `look`'s directory, creating it when missing. Failures are
  // reported ("Failed to watch settings file:", "Unable to create settings
  // storage:", "Settings watch error:") and leave the watcher without live updates
  // (for the last, until a later removal renews the watch).
  //
  // The events of one change (an Apply, an editor's save) settle into one reload. A
  // file renamed into place is whole and read at once (an Apply's save is redrawn
  // within a frame); a change made otherwise (a file written in place) waits until no
  // event has come for a moment and no file of the directory is half-written (at most
  // about a second after the first event), so a file is not read while it is being
  // written, and the last state always shows. A read that
  // fails keeps the look and is tried again once the writes have settled anew (a
  // writer may close a file between pieces); only a second failure is reported and
  // put in effect.
  //
  // A settings or theme file that is a symbolic link (dotfile managers keep them so)
  // changes where its target lies, which may be another folder: the folders of the
  // link's targets are watched too, and a change there of a target reloads. The
  // links are resolved again before every reload and whenever a watched folder goes,
  // so a link pointed elsewhere is followed to its new target.
  AppearanceWatcher(std::shared_ptr<AppearanceLook> look, Apply apply);
  // Stops and joins the watcher's thread.
  ~AppearanceWatcher();
  AppearanceWatcher(const AppearanceWatcher&) = delete;
  AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

  // Ends the watch and waits for its thread; no reload follows. Calling it again does
  // nothing. Not from the Apply callback.
  void stop();

 private:
  // Makes the directory exist and watches it and the folders of link targets;
  // reports the failures. mutex_ held.
  void renew();
  // Resolves the links and watches the folders of their targets. mutex_ held.
  void follow_links();
  void on_event(const trellis::DirEvent& event);
  // Tells the settler what an event means for the entry at `path`. mutex_ held.
  void settle(const trellis::DirEvent& event, const std::string& path);
  // The settler's reload, when it is due.
  void on_timer();

  const std::shared_ptr<AppearanceLook> look_;
  const Apply apply_;
  // Serializes the start with the handlers; guards linked_ and settler_.
  std::mutex mutex_;
  ChangeSettler settler_;
  // The folders of link targets, each with the names of the targets in it.
  std::map<std::string, std::set<std::string>> linked_;
  std::unique_ptr<trellis::DirWatcher> watcher_;
};

}  // namespace vistrel
