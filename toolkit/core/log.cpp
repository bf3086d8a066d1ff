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

void append_escape(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xf];
}

// The length of the well-formed UTF-8 sequence at the start of `text` and its code
// point; 0 when the bytes there are not one.
size_t decode_utf8(std::string_view text, char32_t& code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t min = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f, min = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f, min = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3f);
  }
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

// Code points that a terminal acts on or that reorder or break the line: the C1
// controls, the bidirectional embeddings, overrides and isolates, and the line and
// paragraph separators.
bool is_hidden_control(char32_t code) {
  return (code >= 0x80 && code <= 0x9f) || (code >= 0x202a && code <= 0x202e) ||
         (code >= 0x2066 && code <= 0x2069) || code == 0x2028 || code == 0x2029;
}

}  // namespace

std::string visible_log_text(std::string_view message) {
  size_t i = 0;
  while (i < message.size()) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c < 0x20 || c >= 0x7f) break;
    ++i;
  }
  if (i == message.size()) return std::string(message);  // plain ASCII text: unchanged
  std::string out(message.substr(0, i));
  while (i < message.size()) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c < 0x20 || c == 0x7f) {
      append_escape(out, "\\x", c, 2);
      ++i;
    } else if (c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
    } else {
      char32_t code = 0;
      const size_t length = decode_utf8(message.substr(i), code);
      if (length == 0) {
        append_escape(out, "\\x", c, 2);  // a byte of no character
        ++i;
      } else if (is_hidden_control(code)) {
        append_escape(out, "\\u", static_cast<unsigned>(code), 4);
        i += length;
      } else {
        out.append(message.substr(i, length));
        i += length;
      }
    }
  }
  return out;
}

std::string log_timestamp(long long unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

namespace {

// Appends the message as one line of the log, prefix and newline included.
void append_line(std::string& out, const std::string& prefix, std::string_view message) {
  out += prefix;
  out += ' ';
  // A final newline ends the line; any other is shown as an escape like every control.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  out += visible_log_text(message);
  out += '\n';
}

// Hands the formatted lines to the sink, one line at a time, or writes them to standard
// error in one write call; only a short write takes another. A failed write is ignored.
void emit(const std::string& lines) {
  std::lock_guard lock(sink_mutex());
  if (sink()) {
    for (size_t start = 0; start < lines.size();) {
      const size_t end = lines.find('\n', start);
      sink()(std::string_view(lines).substr(start, end - start + 1));
      start = end + 1;
    }
  } else {
    (void)write_all(STDERR_FILENO, lines);
  }
}

}  // namespace

void log_line(std::string_view message) {
  std::string line;
  append_line(line, log_timestamp(static_cast<long long>(std::time(nullptr))), message);
  emit(line);
}

void log_lines(const std::vector<std::string>& messages) {
  const std::string prefix = log_timestamp(static_cast<long long>(std::time(nullptr)));
  std::string lines;
  for (const std::string& m : messages) append_line(lines, prefix, m);
  if (!lines.empty()) emit(lines);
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
