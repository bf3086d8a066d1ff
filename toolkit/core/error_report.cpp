#include "toolkit/core/error_report.hpp"

#include <cstring>

#include "toolkit/core/log.hpp"

namespace trellis {
namespace {

std::string relative_source(const char* file) {
  // The build maps the source tree prefix away; keep a safety net for absolute
  // paths from other builds by keeping the part from the first known top folder.
  std::string_view f(file);
  for (std::string_view top : {"toolkit/", "app/", "tvlink/", "appearance/", "tests/"}) {
    auto pos = f.find(top);
    if (f.front() == '/' && pos != std::string_view::npos) return std::string(f.substr(pos));
  }
  return std::string(f);
}

void report(std::string_view reason, const std::optional<std::string>& cause,
            const SourceLocation* where) {
  std::string first = "Trellis error:  ";
  first += reason;
  log_line(first);
  if (cause) log_line("  Cause: " + *cause);
  if (where && where->file_name() && *where->file_name()) {
    log_line("  At: " + relative_source(where->file_name()) + ":" + std::to_string(where->line()));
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
