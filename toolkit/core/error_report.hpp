#pragma once
// The toolkit's error report: two or three log lines,
//   "Trellis error:  <reason>"
//   "  Cause: <cause>"          only when there is a cause
//   "  At: <file>:<line>"       only when the reporting location is known
// Source files are named relative to the source tree (the build strips its prefix).

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace trellis {

// Where a report comes from. std::source_location where the standard library has it;
// otherwise (clang before 15 with libstdc++) the same two members from the
// compiler's built-ins, so that the whole tree also builds with those compilers.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    return SourceLocation(file, line);
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }

 private:
  constexpr SourceLocation(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};
#endif

// A failure with a message, as the reports print it after "Cause:".
struct Error {
  std::string message;
};

// Writes the report. `cause` is omitted when empty (std::nullopt).
void report_error(std::string_view reason, const std::optional<std::string>& cause,
                  SourceLocation where = SourceLocation::current());

inline void report_error(std::string_view reason, const Error& cause,
                         SourceLocation where = SourceLocation::current()) {
  report_error(reason, std::optional<std::string>(cause.message), where);
}

// errno as text, as the reports give it ("No such file or directory").
std::string errno_text(int err);

}  // namespace trellis
