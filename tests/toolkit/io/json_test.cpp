/*
 * Pins down the text layer around JSON: repair of ill-formed UTF-8, reading one value from a
 * buffer, and writing a value in a compact form with sorted keys. The tests are mostly tables of
 * input and exact expected output. Reader and writer also run against each other, where text
 * already in the written form must come back byte for byte. The reader returns either a value or
 * an error, so a test checks which one it holds before taking it.
 */
#include <gtest/gtest.h>

#include <string>

#include "toolkit/io/json_read.hpp"
#include "toolkit/io/json_write.hpp"
#include "toolkit/io/utf8.hpp"

namespace trellis {
namespace {

using json = nlohmann::json;

// A truncated sequence whose bytes so far are valid counts as one subpart, so E2 82 gives one
// U+FFFD. In E0 80 AF the 80 may not follow E0, so no byte joins another and three replacements
// come out.
TEST(Utf8Test, ReplacesEachIllFormedSubpartOnce) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a genuine U+FFFD stays
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                     // byte never valid
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // stray continuations: one each
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong, 3 bytes
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"\xE2\x82", "\xEF\xBF\xBD"},    // truncated at the end: one
      {"\xE2\x82x", "\xEF\xBF\xBDx"},  // truncated before ASCII
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << testing::PrintToString(c.in);
    // Valid input is exactly the input that the repair leaves unchanged, so the table needs no
    // separate column for validity.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
  }
}

// Bytes after the first value are not examined, even if they are not UTF-8. Inside the value they
// are repaired: in the key C3 28 the lone lead byte becomes U+FFFD and 28 stays as "(". A leading
// byte order mark is skipped.
TEST(ReadJsonTest, ReadsTheFirstValue) {
  struct Case {
    std::string in;
    json value;
  } cases[] = {
      {R"({"a":1,"b":[true,null]})", json{{"a", 1}, {"b", {true, nullptr}}}},
      {" \n{\"a\":\"x\"} trailing text", json{{"a", "x"}}},
      {R"({"a":1}{"b":2})", json{{"a", 1}}},
      {"{\"a\":1}\xFF\xFE garbage", json{{"a", 1}}},
      {"null", json(nullptr)},
      {"42 43", json(42)},
      {"\"s\"", json("s")},
      {"{\"k\":\"bad\xFFpart\",\"other\":true}",
       json{{"k", "bad\xEF\xBF\xBDpart"}, {"other", true}}},
      {"{\"\xC3\x28\":1}", json{{"\xEF\xBF\xBD(", 1}}},
      {"\xEF\xBB\xBF{\"bom\":1}", json{{"bom", 1}}},
  };
  for (const auto& c : cases) {
    auto result = read_json(c.in);
    ASSERT_TRUE(std::holds_alternative<json>(result))
        << testing::PrintToString(c.in) << ": " << std::get<Error>(result).message;
    EXPECT_EQ(std::get<json>(result), c.value) << testing::PrintToString(c.in);
  }
}

TEST(ReadJsonTest, Failures) {
  // The last row is one level over the limit, the smallest depth that must fail; exactly
  // kMaxJsonDepth levels are accepted by the nesting test below.
  struct Case {
    std::string in;
    std::string message_part;
  } cases[] = {
      {"", "end of JSON input"},
      {" \t\r\n ", "end of JSON input"},
      {"{\"a\":", "unexpected end of input"},
      {"{\"a\" 1}", "syntax error"},
      {"nope", "syntax error"},
      {"{\"a\":1e999}", "number overflow"},
      {"{\"a\":\"line\nbreak\"}", "syntax error"},
      {std::string(kMaxJsonDepth + 1, '['), "nested more than"},
  };
  for (const auto& c : cases) {
    auto result = read_json(c.in);
    ASSERT_TRUE(std::holds_alternative<Error>(result)) << testing::PrintToString(c.in);
    const std::string& message = std::get<Error>(result).message;
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.in << " -> " << message;
    // The library's own exception prefix must not reach the caller's message.
    EXPECT_EQ(message.find("[json.exception"), std::string::npos) << message;
  }
}

// The parser quotes the bytes it stopped in ("last read: '...'"); the quote goes into
// the log, so it holds whole characters only (a UTF-16 file put half a character
// there) and, for a long token, only its end.
TEST(ReadJsonTest, QuotedExcerptsHoldWholeCharacters) {
  const std::string e_acute = "\xC3\xA9";
  // 100 accents take 200 bytes. The expected tail is 54 bytes of accents, "y" and the eight bytes
  // of "<U+000A>", 63 in all; a 64th byte would be the second half of an accent.
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += e_acute;
  struct Case {
    const char* what;
    std::string in;
    std::string excerpt;  // what the message quotes after "last read: "
  } cases[] = {
      {"UTF-16, little-endian", std::string("\xFF\xFE{\0\"\0a\0\"\0", 8), "''"},
      {"UTF-16, big-endian", std::string("\xFE\xFF\0{\0\"\0a\0\"", 8), "''"},
      {"literal cut inside a character", "tru" + e_acute, "'tru'"},
      {"whole characters stay", "{\"a\":\"" + e_acute + "\x01\"}", "'\"" + e_acute + "<U+0001>'"},
      // 64 bytes from the end falls inside a character: the excerpt starts after it.
      {"long string: its end, from a character boundary", "[\"" + accents + "y\n\"]",
       "'..." + accents.substr(accents.size() - 54) + "y<U+000A>'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = read_json(c.in);
    ASSERT_TRUE(std::holds_alternative<Error>(result));
    const std::string& message = std::get<Error>(result).message;
    EXPECT_TRUE(is_valid_utf8(message)) << testing::PrintToString(message);
    const size_t at = message.find("last read: ");
    ASSERT_NE(at, std::string::npos) << message;
    // "last read: " has 11 characters, so at + 11 is the opening quote. The search for the closing
    // one starts at at + 12 to skip it, and the + 1 keeps it in the result: 'tru' is compared with
    // both quotes.
    EXPECT_EQ(message.substr(at + 11, message.find('\'', at + 12) + 1 - (at + 11)), c.excerpt)
        << testing::PrintToString(message);
  }
}

// Read and written back whole, lists and objects alike: neither the reader nor the
// writer recurses, so the limit is the only bound on depth.
TEST(ReadJsonTest, NestingUpToTheLimitIsReadAndWrittenBack) {
  std::string objects;
  for (size_t i = 0; i < kMaxJsonDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxJsonDepth, '}');
  for (const std::string& text :
       {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), objects}) {
    auto read = read_json(text);
    ASSERT_TRUE(std::holds_alternative<json>(read)) << std::get<Error>(read).message;
    // Comparing text works because both inputs are already compact, with nothing to sort or
    // escape.
    EXPECT_EQ(write_sorted_json(std::get<json>(read)), text);
  }
}

// Integers are rounded to the nearest double and written with the shortest digits that identify
// it, padded with zeros: 18446744073709551615 becomes 2^64 and prints as 18446744073709552000.
// Exponents start at 1e21 and below 0.000001. JSON has no infinity or NaN, so both become null.
TEST(WriteSortedJsonTest, Numbers) {
  struct Case {
    json value;
    const char* text;
  } cases[] = {
      {json(1), "1"},
      {json(1.0), "1"},
      {json(1.5), "1.5"},
      {json(0.000001), "0.000001"},
      {json(1e-7), "1e-7"},
      {json(1e20), "100000000000000000000"},
      {json(1e21), "1e+21"},
      {json(123456789012345680000.0), "123456789012345680000"},
      {json(-0.0), "-0"},
      {json(-42), "-42"},
      {json(9007199254740993LL), "9007199254740992"},  // integers go through double
      {json(18446744073709551615ULL), "18446744073709552000"},
      {json(std::numeric_limits<long long>::min()), "-9223372036854776000"},
      {json(std::numeric_limits<double>::infinity()), "null"},
      {json(std::nan("")), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_sorted_json(c.value), c.text) << c.value.dump();
}

TEST(WriteSortedJsonTest, StringEscapes) {
  // Inputs with a NUL byte need an explicit length, or the string would end at it.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a href=x>&amp;", R"("\u003ca href=x\u003e\u0026amp;")"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_sorted_json(json(c.in)), c.out) << testing::PrintToString(c.in);
  }
}

// Keys compare by their UTF-8 bytes: the empty key first, then B (42), a (61), b (62) and é (C3
// A9). Arrays keep their order.
TEST(WriteSortedJsonTest, StructuresAreCompactAndSortedByBytes) {
  json value = json::parse(R"({"b":{"z":null,"a":[1,{"y":false,"x":true}]},"B":"",
                               "\u00e9":1,"a":[],"":{}})");
  EXPECT_EQ(write_sorted_json(value),
            R"({"":{},"B":"","a":[],"b":{"a":[1,{"x":true,"y":false}],"z":null},)"
            "\"\xC3\xA9\":1}");
}

TEST(WriteSortedJsonTest, WrittenFormReadsBackToTheSameForm) {
  const std::string text =
      R"({"k":"<\u2028>","n":[0.1,1e-7,1e+300,-0],"o":{"b":true,"a":null},"s":"\u0001\ud83d\ude00"})";
  // The first write may differ from the input, since "<" gains an escape and the surrogate pair
  // becomes four raw bytes. Hence the second write is compared with the first, not with the input.
  const std::string once = write_sorted_json(std::get<json>(read_json(text)));
  EXPECT_EQ(write_sorted_json(std::get<json>(read_json(once))), once);
  EXPECT_EQ(std::get<json>(read_json(once)), std::get<json>(read_json(text)));
}

}  // namespace
}  // namespace trellis
