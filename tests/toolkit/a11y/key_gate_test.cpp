// The gate that holds keys for assistive technology's answer: what goes on to the
// window, in which order, and when, as answers come, come late or never.

#include "toolkit/a11y/key_gate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trellis::testing {
namespace {

using a11y::KeyGate;
using Clock = KeyGate::Clock;

// Drives one gate on a clock that moves only through later(). Each event goes in as a closure that
// appends its label to delivered, so that list's order is the order of delivery. The closures
// capture this, so the harness must stay where it is while the gate holds any.
struct Harness {
  KeyGate gate;
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  std::vector<std::string> delivered;
  // Presses and releases both add an id, and answer(n) counts them together: after press x,
  // release x, press b, answer(2) is for b.
  std::vector<uint64_t> ids;  // of the keys held, in order

  std::function<void()> deliver(std::string what) {
    return [this, what] { delivered.push_back(what); };
  }
  void press(const std::string& k) { ids.push_back(gate.hold_key(true, deliver(k + "+"), now)); }
  void release_key(const std::string& k) {
    ids.push_back(gate.hold_key(false, deliver(k + "-"), now));
  }
  // The true marks a character typed by a key. The cases below expect it to vanish with its key
  // when that key is taken, while pointer events stay.
  void typed(const std::string& c) { gate.pass(true, deliver("'" + c + "'")); }
  void unasked(const std::string& k) { gate.pass(false, deliver(k)); }
  void pointer(const std::string& p) { gate.pass_pointer(deliver(p)); }
  // at() throws on an index no key has, so a miscounted case fails instead of answering a stray
  // id.
  void answer(size_t n, bool taken) { gate.decide(ids.at(n), taken); }
  void later(std::chrono::milliseconds d) { now += d; }
  void let_on() { gate.release(now); }
};

TEST(KeyGateTest, WhatGoesOnAndWhen) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::function<void(Harness&)> steps;
    std::vector<std::string> delivered;
    bool holding;  // afterwards
  } cases[] = {
      {"nobody asked: everything at once, in order",
       [](Harness& h) {
         h.unasked("a");
         h.typed("a");
         h.unasked("Tab");
         h.let_on();
       },
       {"a", "'a'", "Tab"},
       true},
      {"a key and what it typed wait for its answer",
       [](Harness& h) {
         h.press("a");
         h.typed("a");
         h.let_on();
         // Checked midway, because the final list would look the same if the gate had let
         // everything through at once.
         EXPECT_TRUE(h.delivered.empty());
         h.answer(0, false);
         h.let_on();
       },
       {"a+", "'a'"},
       true},
      {"a key taken goes no further, nor what it typed; the next one does",
       [](Harness& h) {
         h.press("x");
         h.typed("x");
         h.release_key("x");
         h.press("b");
         h.typed("b");
         // Ids 0 and 1 are x's press and release, with the typed 'x' between them. All three must
         // go, and b must still come through.
         h.answer(0, true);
         h.answer(1, true);
         h.answer(2, false);
         h.let_on();
       },
       {"b+", "'b'"},
       true},
      {"answers out of order: nothing overtakes the key before",
       [](Harness& h) {
         h.press("a");
         h.press("b");
         // The second key is answered first. Letting it on now would deliver b+ before a+, so it
         // has to wait although its own answer is known.
         h.answer(1, false);
         h.let_on();
         EXPECT_TRUE(h.delivered.empty());
         h.answer(0, false);
         h.let_on();
       },
       {"a+", "b+"},
       true},
      {"an event not asked about waits behind a held key",
       [](Harness& h) {
         h.press("a");
         h.unasked("b");
         h.let_on();
         EXPECT_TRUE(h.delivered.empty());
         h.answer(0, false);
         h.let_on();
       },
       {"a+", "b"},
       true},
      {"a click waits behind a held key and keeps its place",
       [](Harness& h) {
         h.press("a");
         h.pointer("click");
         h.press("b");
         h.let_on();
         EXPECT_TRUE(h.delivered.empty());
         h.answer(0, false);
         h.let_on();
         // One answer frees a+ and the click behind it, and delivery stops at b, the next key
         // without an answer.
         EXPECT_EQ(h.delivered, (std::vector<std::string>{"a+", "click"}));
         h.answer(1, false);
         h.let_on();
       },
       {"a+", "click", "b+"},
       true},
      {"a pointer event between a taken key and its character lets no character through",
       [](Harness& h) {
         h.press("x");
         h.pointer("move");
         // The character no longer sits directly behind its key, so dropping only the next entry
         // in the queue would let it through.
         h.typed("x");
         h.answer(0, true);
         h.let_on();
       },
       {"move"},
       true},
      {"with no key held, pointer events go at once",
       [](Harness& h) {
         h.pointer("move");
         h.let_on();
         EXPECT_EQ(h.delivered, (std::vector<std::string>{"move"}));
         h.pointer("click");
         h.let_on();
       },
       {"move", "click"},
       true},
      {"no answer in time: the key goes on as not taken, and holding stops",
       [](Harness& h) {
         h.press("a");
         h.typed("a");
         // One millisecond short of kWait the key is still held; at exactly kWait it is due, so
         // the limit itself counts as late.
         h.later(KeyGate::kWait - milliseconds(1));
         h.let_on();
         EXPECT_TRUE(h.delivered.empty());
         EXPECT_TRUE(h.gate.holding(h.now));
         h.later(milliseconds(1));
         h.let_on();
       },
       {"a+", "'a'"},
       false},
      {"the late answer changes nothing but lets holding start again",
       [](Harness& h) {
         h.press("x");
         h.later(KeyGate::kWait);
         h.let_on();
         // x+ is already delivered, so taken can't call it back. The answer's one effect is that
         // holding() is true again, where the case before, without an answer, ends with false.
         h.answer(0, true);
         h.let_on();
       },
       {"x+"},
       true},
      {"an answer for an unknown key is ignored",
       [](Harness& h) {
         h.gate.decide(12345, true);
         h.press("a");
         h.answer(0, false);
         h.let_on();
       },
       {"a+"},
       true},
  };
  // Each row gets a fresh harness, and the trace names the row even for checks that fail inside
  // its steps.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    c.steps(h);
    EXPECT_EQ(h.delivered, c.delivered);
    EXPECT_EQ(h.gate.holding(h.now), c.holding);
  }
}

TEST(KeyGateTest, DeadlineIsTheFirstHeldKeysDue) {
  Harness h;
  EXPECT_EQ(h.gate.deadline(), std::nullopt);
  h.unasked("a");
  h.press("b");
  h.later(std::chrono::milliseconds(10));
  h.press("c");
  // b is held 10 ms before c, so the deadline is b's time plus kWait, written here from the later
  // now. The earlier a was not asked about and sets no deadline.
  EXPECT_EQ(h.gate.deadline(), h.now - std::chrono::milliseconds(10) + KeyGate::kWait);
  h.answer(0, false);
  h.answer(1, false);
  h.let_on();
  EXPECT_EQ(h.gate.deadline(), std::nullopt);
  EXPECT_EQ(h.delivered, (std::vector<std::string>{"a", "b+", "c+"}));
}

}  // namespace
}  // namespace trellis::testing
