#pragma once
// Starting desktop helper programs without a shell and without waiting for them.

#include <optional>
#include <string>
#include <vector>

#include "toolkit/core/error_report.hpp"
#include "toolkit/core/web_address.hpp"

namespace trellis {

// How many programs started by start_detached may run at once; a start beyond them is
// refused, so that a helper that hangs (an opener that never returns) pressed again and
// again cannot pile up processes.
inline constexpr int kMaxRunningHelpers = 8;

// Starts `program` (looked up on PATH) with `args` as its arguments, exactly as given:
// no shell sees them. The child inherits standard input, output and error and the
// environment, with signal dispositions and mask reset. Returns at once; the child is
// reaped when it ends, so it never lingers as a zombie, by one thread that waits for
// all the children at once. A failure to start it (missing program, no permission, no
// resources, kMaxRunningHelpers children still running) is returned. Any thread.
std::optional<Error> start_detached(const std::string& program,
                                    const std::vector<std::string>& args);

// Hands the address, in its text form, to the desktop's opener command "xdg-open"
// as its only argument. The text form always begins with the scheme, so it can never
// be taken for an option.
std::optional<Error> open_web_address(const WebAddress& address);

}  // namespace trellis
