#pragma once
// Change notification for one directory (Linux inotify), delivered on a thread of
// the watcher's own.
//
// The watcher reports what happens to the entries of the watched directory and to
// the directory itself. Events reach the handler one at a time, in the order the
// system reported them, on the watcher's thread. The handler may call watch() to
// renew the watch (after a removal, say); events still queued for a watch that has
// been replaced are dropped.
//
// Writes: a rewrite by another process gives Modified (for the truncation and for
// writes, possibly many) and, when the writer closes the file, Written. A reader
// that reacts to both sees the file's final content at the latest on Written.
//
// Thread notes: create(), watch() and stop() may be called from any thread; watch()
// also from the handler. stop() (and the destructor) must not be called from the
// handler: they wait for the thread, which is running the handler.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "toolkit/core/error_report.hpp"

namespace trellis {

struct DirEvent {
  enum class Kind {
    Created,           // an entry was created
    Modified,          // an entry's content changed (writes, truncation)
    Written,           // a writer closed an entry it had open for writing
    Attributes,        // an entry's (or the directory's) attributes changed
    MovedIn,           // an entry was moved into the directory or renamed within it
    MovedOut,          // an entry was moved out of the directory or renamed within it
    Deleted,           // an entry was deleted
    DirectoryDeleted,  // the directory itself was deleted; the watch has ended
    DirectoryMoved,    // the directory itself was moved; the watch follows it
    WatchEnded,        // the system ended the watch otherwise (file system unmounted)
    Overflow,          // the system's event queue overflowed: events were lost
  };
  Kind kind;
  std::string name;     // the entry's name; empty for events of the directory itself
  bool is_dir = false;  // the entry is a directory

  // An entry deleted, or the watched directory gone from its place: callers that
  // keep watching a path renew the watch on these.
  bool removal() const {
    return kind == Kind::Deleted || kind == Kind::DirectoryDeleted ||
           kind == Kind::DirectoryMoved || kind == Kind::WatchEnded;
  }
};

class DirWatcher {
 public:
  using Handler = std::function<void(const DirEvent&)>;

  // Creates the inotify instance and starts the thread, which waits for watch().
  // Fails when the system refuses an inotify instance (for example the per-user
  // limit of instances is reached).
  static std::variant<std::unique_ptr<DirWatcher>, Error> create(Handler handler);

  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Watches `dir` (which must be an existing directory), replacing the watch of any
  // earlier call. On failure the earlier watch stays, so news of its directory (a
  // deletion, say) still arrives.
  std::optional<Error> watch(const std::string& dir);

  // Makes sure `dir` exists (created with missing parents, 0700) and watches it,
  // reporting "Unable to create settings storage:" and "Settings watch error:" with
  // their causes. When the directory vanishes between its creation and the watch (it
  // is being deleted again), both steps are tried again a few times.
  void ensure_and_watch(const std::string& dir);

  // Ends the thread and waits for it; a handler call in progress finishes first.
  // No handler call follows. Calling it again does nothing.
  void stop();

 private:
  DirWatcher(Handler handler, int inotify_fd, int wake_fd);
  void run();
  // Turns one inotify record into the event to deliver, if any.
  std::optional<DirEvent> translate(int wd, uint32_t mask, const char* name);

  Handler handler_;
  const int inotify_fd_;
  const int wake_fd_;  // an eventfd: written by stop() to wake the thread
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;           // guards the two fields below
  int wd_ = -1;                // the current watch descriptor, -1 when none
  bool end_reported_ = false;  // the current watch's end has been delivered
  std::thread thread_;
};

}  // namespace trellis
