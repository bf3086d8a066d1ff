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
// Thread notes: create(), watch(), ensure_and_watch(), watch_also() and set_timer() may
// be called from any thread, the handlers included. stop() (and the destructor) must not be called
// from the handler: they wait for the thread, which is running the handler.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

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
  std::string name;      // the entry's name; empty for events of the directory itself
  bool is_dir = false;   // the entry is a directory
  std::string also_dir;  // for events of a watch_also() directory: that directory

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
  using TimerHandler = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // Creates the inotify instance and starts the thread, which waits for watch().
  // Fails when the system refuses an inotify instance (for example the per-user
  // limit of instances is reached). `on_timer` serves set_timer.
  static std::variant<std::unique_ptr<DirWatcher>, Error> create(Handler handler,
                                                                 TimerHandler on_timer = {});

  ~DirWatcher();
  DirWatcher(const DirWatcher&) = delete;
  DirWatcher& operator=(const DirWatcher&) = delete;

  // Watches `dir` (which must be an existing directory), replacing the watch of any
  // earlier call. On failure the earlier watch stays, so news of its directory (a
  // deletion, say) still arrives.
  std::optional<Error> watch(const std::string& dir);

  // Makes sure `dir` exists (created with missing parents, 0700) and watches it,
  // reporting "Unable to create settings storage:" and "Settings watch error:" with
  // their causes.
  //
  // A failure because the path is being deleted at that moment (a parent vanished
  // between two steps, as under `rm -rf` of the configuration) is no report: the
  // watcher then also watches the nearest existing ancestor, and each change there to
  // the next component of the path, or the ancestor's own removal, makes it try again
  // on its thread, until the watch holds. Nothing is polled: while the path stays
  // gone and nothing changes, the watcher sleeps. A lost event queue (Overflow) also
  // renews the watch, since the news of a removal may have been among the losses.
  //
  // When a renewal (any call after the first that held) lands on another directory
  // than the one watched before, one made again or moved into place, the entries it
  // already holds came while nothing watched it: each is reported as Created.
  void ensure_and_watch(const std::string& dir);

  // Watches these directories as well, beside the main watch, replacing the set of an
  // earlier call; their events carry the directory, as given, in `also_dir`. (A
  // directory that is also the main one reports as the main one only.) A missing
  // directory is no failure: a later call with it in the set tries again. Returns
  // the other failures, for directories that were not in the earlier set.
  std::vector<Error> watch_also(const std::vector<std::string>& dirs);

  // Asks for one call of the timer handler on the watcher's thread at `when` (at
  // once when that has passed), between two events, replacing the request of an
  // earlier call; nullopt cancels it. The thread sleeps until then or the next event,
  // and without a request until the next event only. Any thread, the handlers too.
  void set_timer(std::optional<Clock::time_point> when);

  // Ends the thread and waits for it; a handler call in progress finishes first.
  // No handler call follows. Calling it again does nothing.
  void stop();

 private:
  // What one inotify record means: the event for the handler, if any, and whether
  // the watch of the target path is to be established again.
  struct Translated {
    std::optional<DirEvent> event;
    bool renew = false;
  };

  DirWatcher(Handler handler, TimerHandler on_timer, int inotify_fd, int wake_fd);
  void run();
  // The poll timeout until the timer is due: -1 without one. mutex_ held.
  int timeout_ms_locked() const;
  // Calls the timer handler when its time has come.
  void fire_timer();
  Translated translate(int wd, uint32_t mask, const char* name);
  // Adds (or replaces) the main watch; the errno value of a failure in `err`;
  // `new_dir` when the watch is not the one held before.
  std::optional<Error> add_main_watch(const std::string& dir, int& err, bool& new_dir);
  // Queues a Created event for every entry of `dir`, for the thread to deliver.
  void queue_entries(const std::string& dir);
  void deliver_queued();
  void wake();
  // The loop of ensure_and_watch over target_; establish_mutex_ held.
  void establish();
  // Watches `dir` for changes of the entry `next` and for its own removal; false when
  // that fails. Replaces an earlier ancestor watch. mutex_ held.
  bool watch_ancestor_locked(const std::string& dir, const std::string& next);
  void drop_ancestor();
  // The event of one record for the main watch or a watch_also directory (`also_dir`
  // empty for the main one), with `end_reported` the watch's flag; nullopt for none.
  // The watch's descriptor is cleared in `wd` when the system ended it.
  static std::optional<DirEvent> to_event(uint32_t mask, const std::string& name,
                                          const std::string& also_dir, int& wd, bool& end_reported);
  // Removes the watch `wd` from the system unless another role still uses it.
  // mutex_ held.
  void release_locked(int wd);

  Handler handler_;
  TimerHandler on_timer_;
  const int inotify_fd_;
  const int wake_fd_;  // an eventfd that wakes the thread: to stop, deliver queued_ or renew
  std::atomic<bool> stopping_{false};
  // Serializes ensure_and_watch and the renewals on the watcher's thread. Taken
  // before mutex_.
  std::mutex establish_mutex_;
  bool established_ = false;      // ensure_and_watch has held once; under establish_mutex_
  std::mutex mutex_;              // guards the fields below
  int wd_ = -1;                   // the current watch descriptor, -1 when none
  bool end_reported_ = false;     // the current watch's end has been delivered
  std::string target_;            // the path of ensure_and_watch; empty before it
  int ancestor_wd_ = -1;          // the nearest existing ancestor's watch while the path is gone
  std::string ancestor_dir_;      // that ancestor
  std::string ancestor_next_;     // the entry of the ancestor that leads to the path
  bool renew_asked_ = false;      // the thread is to establish the watch again
  std::vector<DirEvent> queued_;  // events found by a renewal, not yet delivered
  struct AlsoWatch {
    std::string dir;
    int wd = -1;  // -1 while the directory is not watched
    bool end_reported = false;
  };
  std::vector<AlsoWatch> also_;             // the directories of watch_also
  std::optional<Clock::time_point> timer_;  // when the timer handler is due
  std::thread thread_;
};

}  // namespace trellis
