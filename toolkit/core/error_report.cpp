#include "toolkit/core/error_report.hpp"

#include <cstring>

#include "toolkit/core/log.hpp"

namespace trellis {

void report_error(std::string_view reason, const std::optional<std::string>& cause,
                  SourceLocation where) {
  std::string first = "Trellis error:  ";
  first += reason;
  const std::string cause_line = cause ? "  Cause: " + *cause : std::string();
  // The build maps the source tree's prefix away, so the name is relative to it.
  const std::string at_line =
      where.file_name() && *where.file_name()
          ? std::string("  At: ") + where.file_name() + ":" + std::to_string(where.line())
          : std::string();
  // The report's lines in one write: another thread's line never comes between them.
  if (cause && !at_line.empty()) log_lines({first, cause_line, at_line});
  else if (cause) log_lines({first, cause_line});
  else if (!at_line.empty()) log_lines({first, at_line});
  else log_line(first);
}

std::string errno_text(int err) {
  char buf[256];
  return std::string(strerror_r(err, buf, sizeof buf));
}

}  // namespace trellis
