#pragma once
// The toolkit's file-descriptor calls, each retried when a signal interrupts it, so
// that no caller writes its own EINTR loop. Failures are returned as errno values
// (0 for success) and leave the caller to say what failed.
//
// These sit in core because the logger writes through write_all; the file reading of
// io builds on them.
// Any thread; no shared state.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace trellis {

// ::open retried on EINTR: the descriptor, or -1 with errno set.
int open_retrying(const char* path, int flags, mode_t mode = 0);

// Reads from `fd` until end of file and appends what it read to `out`, but never more
// than `limit` bytes in all; reading stops once the limit is reached. Returns 0 or the
// errno of the failing read (`out` keeps what was read before it).
int read_all(int fd, std::string& out, size_t limit);

// Writes all of `bytes` to `fd`, continuing short writes. Returns 0 or the errno of
// the failing write (EIO when a write makes no progress).
int write_all(int fd, std::string_view bytes);

// Closes `fd`. Returns 0 or the errno of the failure; EINTR counts as success, since
// Linux has released the descriptor by then and a second close could close another.
int close_fd(int fd);

}  // namespace trellis
