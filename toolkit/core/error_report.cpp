#include "toolkit/core/error_report.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/core/log.hpp"

namespace trellis {

void report_error(std::string_view reason, const std::optional<std::string>& cause,
                  SourceLocation where) {
  std::vector<std::string> lines{"Trellis error:  " + std::string(reason)};
  if (cause) lines.push_back("  Cause: " + *cause);
  // The build maps the source tree's prefix away, so the name is relative to it.
  if (where.file_name() && *where.file_name())
    lines.push_back(std::string("  At: ") + where.file_name() + ":" + std::to_string(where.line()));
  // The report's lines in one write: another thread's line never comes between them.
  log_lines(lines);
}

std::string errno_text(int err) {
  char buf[256];
  return std::string(strerror_r(err, buf, sizeof buf));
}

}  // namespace trellis
