#include "toolkit/core/error_report.hpp"

#include <cstring>

#include "toolkit/core/log.hpp"

namespace trellis {
namespace {

void report(std::string_view reason, const std::optional<std::string>& cause,
            const SourceLocation* where) {
  std::string first = "Trellis error:  ";
  first += reason;
  log_line(first);
  if (cause) log_line("  Cause: " + *cause);
  // The build maps the source tree's prefix away, so the name is relative to it.
  if (where && where->file_name() && *where->file_name()) {
    log_line(std::string("  At: ") + where->file_name() + ":" + std::to_string(where->line()));
  }
}

}  // namespace

void report_error(std::string_view reason, const std::optional<std::string>& cause,
                  SourceLocation where) {
  report(reason, cause, &where);
}

void report_error_no_location(std::string_view reason, const std::optional<std::string>& cause) {
  report(reason, cause, nullptr);
}

std::string errno_text(int err) {
  char buf[256];
  return std::string(strerror_r(err, buf, sizeof buf));
}

}  // namespace trellis
