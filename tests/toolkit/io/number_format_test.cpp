/*
 * Checks shortest_double and shortest_float against tables of exact strings, then parses several
 * double results back with strtod and expects the same value. The tables fix where plain digits
 * give way to an exponent, and how negative zero, the infinities and NaN are spelled.
 */
#include "toolkit/io/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trellis {
namespace {

// The switch to an exponent is pinned from both sides: 1e20 is written out but 1e21 is not, and
// 0.000001 stays plain while 9.9e-7 does not.
TEST(ShortestDoubleTest, Table) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {100.0, "100"},
      {123.456, "123.456"},
      {0.000001, "0.000001"},
      {0.0000012345, "0.0000012345"},
      {1e-7, "1e-7"},
      {9.9e-7, "9.9e-7"},
      {1.5e-300, "1.5e-300"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {123456789012345680000.0, "123456789012345680000"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 is not a double
      {4294967296.0, "4294967296"},
      {-2147483648.0, "-2147483648"},
      {1e16, "10000000000000000"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  // Comparing text lets the NaN and -0 rows be checked: NaN never equals itself, and -0.0 == 0.0.
  for (const auto& c : cases) EXPECT_EQ(shortest_double(c.value), c.text) << c.text;
}

TEST(ShortestDoubleTest, ReadsBackAsTheSameValue) {
  for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-6, 6.02214076e23, 1e21 - 65536.0, 5e-7}) {
    EXPECT_EQ(std::strtod(shortest_double(v).c_str(), nullptr), v) << shortest_double(v);
  }
}

TEST(ShortestFloatTest, Table) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {1.0f, "1"},
      {1.3f, "1.3"},
      {0.1f, "0.1"},
      {1.25f, "1.25"},
      {-0.0f, "-0"},
      {1e-6f, "0.000001"},  // binary value is below 1e-6, its shortest digits are not
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e+38"},
      {16777216.0f, "16777216"},
  };
  // Digits must be chosen at float precision: 0.1f widened to double would print as
  // 0.10000000149011612.
  for (const auto& c : cases) EXPECT_EQ(shortest_float(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace trellis
