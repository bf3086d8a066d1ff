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

// A failure with a message, as the reports print it after "Cause:".
struct Error {
  std::string message;
};

// Writes the report. `cause` is omitted when empty (std::nullopt).
void report_error(std::string_view reason, const std::optional<std::string>& cause,
                  std::source_location where = std::source_location::current());

inline void report_error(std::string_view reason, const Error& cause,
                         std::source_location where = std::source_location::current()) {
  report_error(reason, std::optional<std::string>(cause.message), where);
}

// A report with no location line, for callers that have none.
void report_error_no_location(std::string_view reason, const std::optional<std::string>& cause);

// errno as text, as the reports give it ("No such file or directory").
std::string errno_text(int err);

}  // namespace trellis
