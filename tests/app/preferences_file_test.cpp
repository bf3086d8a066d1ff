/*
 * Checks the conversion between preference text and the JSON table in memory, and the merge of one
 * table into another.
 */
#include "app/preferences_file.hpp"

#include <gtest/gtest.h>

namespace vistrel {
namespace {

using json = nlohmann::json;

TEST(PreferencesFileTest, NumbersAreHeldAsDoublesAtAnyDepth) {
  auto decoded = decode_preferences(R"({"i":3,"u":18446744073709551615,"l":[1,{"n":-2}]})");
  ASSERT_TRUE(std::holds_alternative<json>(decoded));
  const json& t = std::get<json>(decoded);
  for (const json* n : {&t["i"], &t["u"], &t["l"][0], &t["l"][1]["n"]}) {
    EXPECT_TRUE(n->is_number_float()) << n->dump();
  }
  EXPECT_EQ(t["l"][1]["n"].get<double>(), -2.0);
  // 2^64 - 1 has no exact double, so it rounds to 2^64 and is written as 18446744073709552000; 3
  // and -2 get no decimal point.
  EXPECT_EQ(encode_preferences(t), "{\"i\":3,\"l\":[1,{\"n\":-2}],\"u\":18446744073709552000}\n");
}

TEST(PreferencesFileTest, MergeSetsMembersAndKeepsTheRest) {
  json table = {{"old", "1"}, {"same", "a"}, {"held", "mine"}};
  // A key for which the predicate is true keeps the value in the table, so "held" stays "mine".
  const bool merged = merge_preferences(table, {{"same", "b"}, {"new", true}, {"held", "theirs"}},
                                        [](const std::string& key) { return key == "held"; });
  EXPECT_TRUE(merged);
  EXPECT_EQ(table, (json{{"old", "1"}, {"same", "b"}, {"new", true}, {"held", "mine"}}));
  EXPECT_FALSE(merge_preferences(table, json::object(), nullptr));
}

}  // namespace
}  // namespace vistrel
