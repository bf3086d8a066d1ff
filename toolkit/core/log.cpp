/*
 * Stamps messages with the local time and delivers them to standard error or to an installed sink.
 * Formatted text ends up in log_line, which builds the whole line before taking the one mutex that
 * guards both the sink and the delivery.
 */
#include "toolkit/core/log.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "toolkit/core/fd_io.hpp"

namespace trellis {
namespace {

// A function-local static is built on first use, so logging also works while other files' globals
// are being constructed.
std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
LogSink& sink() {
  static LogSink s;
  return s;
}

}  // namespace

std::string log_timestamp(long long unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

void log_line(std::string_view message) {
  std::string line = log_timestamp(static_cast<long long>(std::time(nullptr)));
  line += ' ';
  line += message;
  if (line.back() != '\n') line += '\n';
  // The sink runs under this lock, which is not recursive, so it must not log or replace the sink
  // itself.
  std::lock_guard lock(sink_mutex());
  if (sink()) {
    sink()(line);
  } else {
    // One write call for the whole line; only a short write takes another. A failed
    // write is ignored.
    (void)write_all(STDERR_FILENO, line);
  }
}

void log_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // Measuring uses up the list it is given, hence the copy; args stays fresh for the second pass.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  log_line(text);
}

void set_log_sink(LogSink s) {
  std::lock_guard lock(sink_mutex());
  sink() = std::move(s);
}

}  // namespace trellis
