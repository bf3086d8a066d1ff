/*
 * Checks that one log call gives one line, with control characters, bidirectional controls, line
 * separators and malformed bytes shown as visible escapes and other text untouched. The
 * single-message tests go through logged(), which captures the output of one call and strips its
 * prefix; utf8() and hex() build the inputs and expected escapes for whole ranges of codes. The
 * last test logs from several threads at once and looks for error reports whose lines were pulled
 * apart.
 */
#include "toolkit/core/log.hpp"

#include "toolkit/core/error_report.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/support.hpp"

namespace trellis {
namespace {

// The one line that logging `message` gives, without its date-time prefix and newline; fails
// when the call gave no line or more than one.
std::string logged(std::string_view message) {
  testsupport::LogCapture capture;
  log_line(message);
  const auto lines = capture.lines();
  // The check doesn't end the function, so an empty capture needs the placeholder return below
  // before lines[0] is read.
  EXPECT_EQ(lines.size(), 1u);
  if (lines.empty()) return "<no line>";
  const std::string& line = lines[0];
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "not one line: " << testing::PrintToString(line);
  return testsupport::strip_log_prefix(line).value_or("<no prefix>");
}

// Encodes codes up to U+FFFF, enough for the callers here; larger ones would need a fourth byte.
// U+0085 becomes c2 85, and U+202E becomes e2 80 ae.
std::string utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
  return out;
}

// The width comes from digits and is filled with zeros: hex("\\x", 7, 2) gives \x07.
std::string hex(const char* prefix, unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, value);
  return buf;
}

TEST(LogLineTest, OrdinaryTextIsWrittenUnchanged) {
  // A backslash typed in the message is not escaped itself, so a typed \x1b and a real escape
  // character read the same in the log.
  const std::string texts[] = {
      "Vistrel v1.0-dev wol=false",
      "TvIp='' Now '192.168.1.20'",
      "Trellis error:  Preferences load error:",
      "  Cause: parse error at line 1, column 18: syntax error while parsing object key",
      "Grüße, 日本語, עברית, العربية, 👍🏽, a\\x1b stays as typed, 100% "
      "{\"a\":1}",
      "",
  };
  for (const auto& text : texts) {
    EXPECT_EQ(logged(text), text);
    EXPECT_EQ(logged(text + "\n"), text) << "the final newline is the line's own";
  }
}

// Every control character, bidirectional control and line separator, alone and inside
// text, is shown as its escape; the rest of the text stays.
TEST(LogLineTest, ControlsAndBidiControlsAreShownAsEscapes) {
  struct Case {
    std::string what, in, out;
  };
  std::vector<Case> cases;
  for (unsigned c = 0; c < 0x20; ++c) {
    // The character is added by count because a C string would end at code 0 and lose the first
    // case.
    cases.push_back(
        {"C0 " + hex("", c, 2), "a" + std::string(1, char(c)) + "b", "a" + hex("\\x", c, 2) + "b"});
  }
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  cases.push_back({"DEL",
                   "a\x7f"
                   "b",
                   "a\\x7fb"});
  for (char32_t c = 0x80; c <= 0x9f; ++c)
    cases.push_back({"C1 " + hex("", c, 4), "a" + utf8(c) + "b", "a" + hex("\\u", c, 4) + "b"});
  for (char32_t c :
       {0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069, 0x2028, 0x2029}) {
    cases.push_back(
        {"bidi or separator " + hex("", c, 4), "x" + utf8(c) + "y", "x" + hex("\\u", c, 4) + "y"});
  }
  // Malformed sequences are escaped byte by byte. Of two final newlines, one ends the line and the
  // other is shown.
  cases.insert(
      cases.end(),
      {
          {"a terminal title", "v\x1b]0;owned\x07", "v\\x1b]0;owned\\x07"},
          {"a cleared screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
          {"a forged log line", "key\n2027/01/01 00:00:00 Requested refresh of status",
           "key\\x0a2027/01/01 00:00:00 Requested refresh of status"},
          {"two newlines at the end", "a\n\n", "a\\x0a"},
          {"a carriage return over the line", "ok\rforged", "ok\\x0dforged"},
          {"an 8-bit CSI byte",
           "a\x9b"
           "31m",
           "a\\x9b31m"},
          {"bytes of no character", "\xff\xfe", "\\xff\\xfe"},
          {"an overlong NUL", "\xc0\x80", "\\xc0\\x80"},
          {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
          {"a character cut short", "end\xe2\x80", "end\\xe2\\x80"},
          {"a right-to-left override in a file name", "doc\u202egpj.exe", "doc\\u202egpj.exe"},
          {"text around the controls", "Grüße\x1b日本", "Grüße\\x1b日本"},
      });
  for (const auto& c : cases) EXPECT_EQ(logged(c.in), c.out) << c.what;

  // The other forms of a log call go the same way.
  testsupport::LogCapture capture;
  // The escape character arrives through an argument, so escaping has to cover the formatted
  // result and not just the format string.
  log_printf("Vistrel v%s", "1\x1b[31m");
  log_print("Failed sending the user to Wiki=x\ny", "z");
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"Vistrel v1\\x1b[31m",
                                      "Failed sending the user to Wiki=x\\x0ay z"}));
}

// A report's lines (the reason, its cause, where) stay together however many threads
// log at the same time.
TEST(ReportConcurrencyTest, AReportsLinesAreNeverSplitByAnotherThreadsLine) {
  testsupport::LogCapture capture;
  constexpr int kThreads = 4, kReports = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kReports; ++i) {
        const std::string id = std::to_string(t) + "." + std::to_string(i);
        report_error("failed " + id, std::optional<std::string>("because " + id));
        log_line("plain " + id);
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto messages = capture.messages();
  // Each round logs three report lines and one plain line: 4 threads × 300 rounds × 4 = 4800.
  ASSERT_EQ(messages.size(), size_t(kThreads * kReports * 4));
  size_t reports = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    const std::string& m = messages[i];
    if (m.rfind("Trellis error:  failed ", 0) != 0) continue;
    ++reports;
    // The id, such as 2.17 for thread 2 and round 17, ties the cause to its reason; a cause from
    // another thread would not match.
    const std::string id = m.substr(std::string("Trellis error:  failed ").size());
    ASSERT_LT(i + 2, messages.size());
    EXPECT_EQ(messages[i + 1], "  Cause: because " + id);
    EXPECT_EQ(messages[i + 2].rfind("  At: ", 0), 0u) << messages[i + 2];
    // Stops at the first broken report, since one mix-up could repeat through hundreds of others.
    if (HasFailure()) return;
  }
  // Without this count the loop would also pass if it had recognised no report at all.
  EXPECT_EQ(reports, size_t(kThreads * kReports));
}

}  // namespace
}  // namespace trellis
