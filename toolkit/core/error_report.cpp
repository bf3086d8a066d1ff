#include "toolkit/core/error_report.hpp"

#include <cstring>

#include "toolkit/core/log.hpp"

namespace trellis {

void report_error(std::string_view reason, const std::optional<std::string>& cause,
                  SourceLocation where) {
  std::string first = "Trellis error:  ";
  first += reason;
  log_line(first);
  if (cause) log_line("  Cause: " + *cause);
  // The build maps the source tree's prefix away, so the name is relative to it.
  if (where.file_name() && *where.file_name()) {
    log_line(std::string("  At: ") + where.file_name() + ":" + std::to_string(where.line()));
  }
}

std::string errno_text(int err) {
  char buf[256];
  return std::string(strerror_r(err, buf, sizeof buf));
}

}  // namespace trellis
