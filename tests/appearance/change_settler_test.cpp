/*
 * Runs scripted timelines of file events and reads against a ChangeSettler and compares the due
 * time it reports after every step with the one written in the script. Time is made up: each call
 * is handed its own time point, so nothing sleeps and the results do not depend on the machine's
 * speed. The table holds the expectations, and one loop turns each step into a single call on the
 * settler. State carries over from step to step within a script, so the order of the steps
 * matters.
 */
#include "appearance/change_settler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {
namespace {

using Clock = ChangeSettler::Clock;
using std::chrono::milliseconds;

// One step of a script: at `at` ms, an event, a read or the end of a read, then the
// due time expected after it (ms, or -1 for no pending reload).
struct Step {
  // Counted from the start of the script, not from the previous step; several steps may share one
  // value, and then their order in the list decides.
  int at;
  enum Op { Writing, Closed, Placed, Moved, Deleted, Change, NoReload, Read, Succeeded, Failed } op;
  // Read only by the first five operations; the others ignore it and pass an empty string.
  const char* entry;
  // Also counted from the script's start, and it may lie before `at`: a close at 40 expects 10,
  // the time a file was put in place, so the read is already due.
  int due;
  // Not checked for events. A Read or Failed step that leaves it out expects false.
  bool result = false;  // Read: the read is taken; Succeeded, Failed: the outcome is final
};

// With quiet 50, retry 250 and longest 1000, a change at 40 is due at 90, but one at 980 is due at
// 1000, not 1030, because the wait began at 0. An open write holds the read until that same limit.
// A read that fails at 50 is due again at 300, and a change at 100 leaves that alone since 150 is
// earlier; a write begun at 290 moves it to 1050, the limit now counting from the failed read.
TEST(ChangeSettlerTest, Scripts) {
  using S = Step;
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"an Apply: made, written, renamed into place, closed after the rename: read at once",
       {{0, S::Writing, ".new", 1000},
        {0, S::Change, "", 1000},  // its permissions
        {1, S::Moved, ".new", 51},
        {1, S::Placed, "settings.json", 1},  // moved in under the file's name
        {2, S::Closed, "settings.json", 1},
        {2, S::Read, "", -1, true},
        {60, S::Closed, "settings.json", -1}}},
      {"an Apply that closes the new file before the rename: read at the rename",
       {{0, S::Writing, ".new", 1000},
        {1, S::Closed, ".new", 51},
        {2, S::Moved, ".new", 52},
        {2, S::Placed, "settings.json", 2},
        {2, S::Read, "", -1, true}}},
      {"a file put in place while another is written in place: read once that write ends",
       {{0, S::Writing, "theme.json", 1000},
        {10, S::Placed, "settings.json", 1000},
        {40, S::Closed, "theme.json", 10},
        {40, S::Read, "", -1, true}}},
      {"a file put in place over one written in place: that write is over",
       {{0, S::Writing, "settings.json", 1000}, {5, S::Placed, "settings.json", 5}}},
      {"later events do not postpone a placed file's read; after it, changes settle again",
       {{0, S::Placed, "settings.json", 0},
        {1, S::Change, "", 0},
        {1, S::Read, "", -1, true},
        {10, S::Change, "", 60}}},
      {"a placed file's failed read is tried again no sooner than the retry delay",
       {{0, S::Placed, "settings.json", 0},
        {0, S::Read, "", -1, true},
        {0, S::Failed, "", 250, false},
        {100, S::Placed, "settings.json", 250},
        {250, S::Read, "", -1, true},
        {250, S::Failed, "", -1, true}}},
      {"each event postpones the read, a removal too",
       {{0, S::Change, "", 50},
        {30, S::Change, "", 80},
        {70, S::NoReload, "", 120},
        {119, S::Read, "", 120, false},
        {120, S::Read, "", -1, true}}},
      {"an editor writing in place with pauses: read after the close",
       {{0, S::Writing, "theme.json", 1000},
        {300, S::Writing, "theme.json", 1000},
        {310, S::Closed, "theme.json", 360},
        {360, S::Read, "", -1, true}}},
      {"a file left open: read at the latest, and it holds up nothing later",
       {{0, S::Writing, "log", 1000},
        {10, S::Change, "", 1000},
        {999, S::Read, "", 1000, false},
        {1000, S::Read, "", -1, true},
        {1100, S::Change, "", 1150}}},
      {"a stream of events: read at the latest",
       {{0, S::Change, "", 50},
        {40, S::Change, "", 90},
        {980, S::Change, "", 1000},
        {1000, S::Read, "", -1, true}}},
      {"a close with no write since the last read asks nothing",
       {{0, S::Change, "", 50}, {50, S::Read, "", -1, true}, {60, S::Closed, "f", -1}}},
      {"removals alone ask nothing",
       {{0, S::Deleted, "f", -1}, {5, S::NoReload, "", -1}, {6, S::Read, "", -1, false}}},
      {"a half-written file deleted: its write is over",
       {{0, S::Writing, "f", 1000}, {10, S::Deleted, "f", 60}}},
      {"a failed read is tried again once quiet and no sooner than the retry delay",
       {{0, S::Change, "", 50},
        {50, S::Read, "", -1, true},
        {50, S::Failed, "", 300, false},
        {100, S::Change, "", 300},  // the writer goes on
        {299, S::Read, "", 300, false},
        {300, S::Read, "", -1, true},
        {300, S::Succeeded, "", -1, true}}},
      {"the retry waits for writes that go on past its delay; its failure is final",
       {{0, S::Change, "", 50},
        {50, S::Read, "", -1, true},
        {50, S::Failed, "", 300, false},
        {290, S::Writing, "f", 1050},
        {320, S::Closed, "f", 370},
        {370, S::Read, "", -1, true},
        {370, S::Failed, "", -1, true}}},
      {"after a success a failure is tried again afresh",
       {{0, S::Change, "", 50},
        {50, S::Read, "", -1, true},
        {50, S::Failed, "", 300, false},
        {300, S::Read, "", -1, true},
        {300, S::Succeeded, "", -1, true},
        {400, S::Change, "", 450},
        {450, S::Read, "", -1, true},
        {450, S::Failed, "", 700, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new settler for each script, so no open write or pending retry leaks into the next one.
    ChangeSettler settler(
        {.quiet = milliseconds(50), .retry = milliseconds(250), .longest = milliseconds(1000)});
    const Clock::time_point start{};
    for (const auto& step : c.steps) {
      SCOPED_TRACE("step at " + std::to_string(step.at));
      const Clock::time_point now = start + milliseconds(step.at);
      switch (step.op) {
        case S::Writing:
          settler.writing(step.entry, now);
          break;
        case S::Closed:
          settler.closed(step.entry, now);
          break;
        case S::Placed:
          settler.placed(step.entry, now);
          break;
        case S::Moved:
          // The flag is all that tells a move from a deletion here.
          settler.gone(step.entry, true, now);
          break;
        case S::Deleted:
          settler.gone(step.entry, false, now);
          break;
        case S::Change:
          settler.changed(true, now);
          break;
        case S::NoReload:
          // False postpones a pending reload (80 becomes 120 for an event at 70) but asks for none
          // when nothing is pending.
          settler.changed(false, now);
          break;
        case S::Read:
          // The call changes the settler when the read is taken, so it must run once per step. At
          // 119 with 120 due it is refused and the due time stays.
          EXPECT_EQ(settler.begin_read(now), step.result);
          break;
        case S::Succeeded:
        case S::Failed:
          EXPECT_EQ(settler.end_read(step.op == S::Succeeded, now), step.result);
          break;
      }
      const auto due = settler.due();
      // Dividing two durations gives a plain number. Script times are never negative, so -1 cannot
      // be mistaken for one.
      EXPECT_EQ(due ? int((*due - start) / milliseconds(1)) : -1, step.due);
    }
  }
}

}  // namespace
}  // namespace vistrel
