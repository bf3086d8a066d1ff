/*
 * Checks the order of the events that read_json_events hands to a SAX handler, and the failure it
 * returns. A recording handler turns its callbacks into tokens through one shared helper, whose
 * return value tells the parser whether to go on. The tests join the tokens into one line and
 * compare it with the expected text, so a lost, extra or reordered event shows up as a text
 * difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/io/json_read.hpp"

namespace trellis {
namespace {

// Writes each event as a short token; stops after `stop_after` events when set.
class Recorder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> events;
  // A negative value sets no limit; the count includes the event that stops the parse.
  int stop_after = -1;

  bool null() override { return add("null"); }
  bool boolean(bool v) override { return add(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return add(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(std::to_string(v)); }
  // Records the source text instead of the double, so 2.5 is compared as written.
  bool number_float(number_float_t, const string_t& s) override { return add(s); }
  bool string(string_t& v) override { return add("\"" + v + "\""); }
  bool binary(binary_t&) override { return add("binary"); }
  bool start_object(std::size_t) override { return add("{"); }
  bool key(string_t& k) override { return add(k + ":"); }
  bool end_object() override { return add("}"); }
  bool start_array(std::size_t) override { return add("["); }
  bool end_array() override { return add("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return add("error");
  }

 private:
  bool add(std::string e) {
    // The event is stored before the limit is tested: with stop_after 2, "{" makes one event and
    // returns true, "a:" makes two and returns false, and the value 1 is never delivered.
    events.push_back(std::move(e));
    return stop_after < 0 || static_cast<int>(events.size()) < stop_after;
  }
};

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& e : v) out += e + " ";
  return out;
}

TEST(JsonEventsTest, OrderRepeatsAndFailures) {
  // The depth case sends 100 brackets more than the limit, yet expects exactly kMaxJsonDepth start
  // events and no error token.
  std::string deep_events;
  for (size_t i = 0; i < kMaxJsonDepth; ++i) deep_events += "[ ";
  struct Case {
    std::string bytes;
    std::string events;
    const char* failure;  // part of the failure text; nullptr: none
  } cases[] = {
      {R"({"b":1,"A":2.5,"b":"x"} [1])", "{ b: 1 A: 2.5 b: \"x\" } ", nullptr},
      {"[null,true]", "[ null true ] ", nullptr},
      {"\"a\xff\"", "\"a\xef\xbf\xbd\" ", nullptr},
      {"", "", "end of JSON input"},
      {" \n", "", "end of JSON input"},
      {R"({"a":)", "{ a: error ", "parse error"},
      // The nesting limit: the handler sees the arrays up to it.
      {std::string(kMaxJsonDepth + 100, '['), deep_events, "nested"},
  };
  for (const auto& c : cases) {
    Recorder r;
    auto failure = read_json_events(c.bytes, r);
    EXPECT_EQ(joined(r.events), c.events) << c.bytes.substr(0, 40);
    if (c.failure) {
      ASSERT_TRUE(failure) << c.bytes.substr(0, 40);
      EXPECT_NE(failure->message.find(c.failure), std::string::npos) << failure->message;
    } else {
      EXPECT_FALSE(failure) << failure->message;
    }
  }
}

TEST(JsonEventsTest, HandlerStopIsNoFailure) {
  Recorder r;
  r.stop_after = 2;
  EXPECT_FALSE(read_json_events(R"({"a":1,"b":2})", r));
  EXPECT_EQ(joined(r.events), "{ a: ");
}

}  // namespace
}  // namespace trellis
