#pragma once
// When the changes in a watched directory have settled enough to be read.

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace vistrel {

// Merges the events of a directory into reloads. One change (an Apply, an editor's
// save) raises several events: the new file made, written, its permissions set,
// renamed into place. A file renamed into place is whole (its writer finished it
// before the rename), so that rename makes the reload due at once, unless another
// file is still being written in place. Other changes wait until they have settled,
// that is until no event has come for a quiet spell and no file is half-written, and
// then read once, whole. Nothing is lost: after the last event that asks for a reload
// a read follows, so the last state always shows.
//
// A read that fails (a file still half-written by a writer that closes it between
// pieces, say) is not final: it is tried once more when the writes have settled
// anew, and no sooner than a retry delay after it, before its failure counts.
//
// A plain value, driven by its owner on one thread with the events' times; it has no
// clock or lock of its own.
class ChangeSettler {
 public:
  using Clock = std::chrono::steady_clock;
  struct Timing {
    // No event for this long, and no file half-written: the change has settled.
    std::chrono::milliseconds quiet{50};
    // A failed read is tried again no sooner than this after it (and once quiet).
    std::chrono::milliseconds retry{250};
    // A reload waits no longer than this after the first event it serves, however
    // the events go on (a stream of changes, a file that a writer keeps open).
    std::chrono::milliseconds longest{1000};
  };

  ChangeSettler() = default;
  explicit ChangeSettler(Timing timing) : timing_(timing) {}

  // The entry `entry` is being written: its content changed, or it was made as a
  // regular file. Asks for a reload, which waits until the entry has been closed,
  // moved away or deleted.
  void writing(const std::string& entry, Clock::time_point now);
  // A writer closed `entry`. Asks for a reload only when the entry was written since
  // the last read: a close after no write changes nothing.
  void closed(const std::string& entry, Clock::time_point now);
  // A whole file was put in place as `entry` (renamed or moved in): asks for a reload
  // that is due at once, or, while another entry is being written in place, once that
  // write is over. A write in place to the file it replaced is over too.
  void placed(const std::string& entry, Clock::time_point now);
  // `entry` left the directory (moved away or deleted): a write to it is over.
  void gone(const std::string& entry, bool reload, Clock::time_point now);
  // Any other event; `reload` when it asks for a reload.
  void changed(bool reload, Clock::time_point now);

  // When the next read is due; nullopt when no reload is pending.
  std::optional<Clock::time_point> due() const;
  // Takes the read that is due at `now`; false when none is due yet.
  bool begin_read(Clock::time_point now);
  // The outcome of the read taken last. True when it is final: its result is to be
  // put in effect and its failures reported. False when it failed and is to be tried
  // again (due() says when): until then the look stays and nothing is reported. The
  // read after a failed one is final, whatever its outcome.
  bool end_read(bool ok, Clock::time_point now);

 private:
  void note(bool reload, Clock::time_point now);

  Timing timing_;
  bool pending_ = false;          // a reload is asked for
  bool placed_ = false;           // the pending reload serves a file put in place whole
  Clock::time_point placed_at_;   // while placed_: when the first such file came
  bool retrying_ = false;         // the pending read tries a failed one again
  Clock::time_point not_before_;  // while retrying_: the earliest time for that read
  Clock::time_point first_;       // the first event the pending reload serves
  Clock::time_point last_;        // the latest event of any kind
  std::set<std::string> writing_;
};

}  // namespace vistrel
