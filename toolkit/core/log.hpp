#pragma once
// The one logger of the program and the toolkit: every line goes to standard error as
// "YYYY/MM/DD HH:MM:SS message", local time, in one write so lines never interleave.
//
// Logged texts come from files and other programs, and standard error is often a
// terminal: what a terminal would act on never reaches it raw. Every control character
// (C0, DEL, C1), every bidirectional embedding, override or isolate and the line and
// paragraph separators are shown as visible escapes ("\x1b", "\x0a", "\u009b",
// "\u202e"), and so is each byte that is not part of well-formed UTF-8, so that one
// log call is always exactly one line that reads as it is stored. Other text, a
// backslash included, is written unchanged.

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// Writes one log line: the message with its controls made visible (see above), then
// a newline. A newline that ends the message is the line's own, not escaped.
// A failed write is ignored. Any thread may call it.
void log_line(std::string_view message);

// Writes several lines that belong together (a report and its cause) in one write, so
// that no other thread's line comes between them. Each is formatted as log_line does.
void log_lines(const std::vector<std::string>& messages);

// Printf-style convenience over log_line.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Line-print form: each operand in its plain form, joined by one space.
template <typename... Parts>
void log_print(const Parts&... parts) {
  std::string line;
  bool first = true;
  ((line += (first ? "" : " "), line += std::string_view(parts), first = false), ...);
  log_line(line);
}

// "true" or "false", the %t form of the log formats.
inline const char* bool_text(bool value) {
  return value ? "true" : "false";
}

// The message as log_line writes it, without its prefix.
std::string visible_log_text(std::string_view message);

// Formats the line prefix for the given time (seconds since the epoch), local time.
std::string log_timestamp(long long unix_seconds);

// Tests can capture the lines instead of standard error. Passing nullptr restores
// standard error. The sink receives the whole line, prefix and newline included.
using LogSink = std::function<void(std::string_view line)>;
void set_log_sink(LogSink sink);

}  // namespace trellis
