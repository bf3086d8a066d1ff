#pragma once
// The one logger of the program and the toolkit: every line goes to standard error as
// "YYYY/MM/DD HH:MM:SS message", local time, in one write so lines never interleave.

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace trellis {

// Writes one log line. A newline is added only when the message lacks one.
// A failed write is ignored. Any thread may call it.
void log_line(std::string_view message);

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

// Formats the line prefix for the given time (seconds since the epoch), local time.
std::string log_timestamp(long long unix_seconds);

// Tests can capture the lines instead of standard error. Passing nullptr restores
// standard error. The sink receives the whole line, prefix and newline included.
using LogSink = std::function<void(std::string_view line)>;
void set_log_sink(LogSink sink);

}  // namespace trellis
