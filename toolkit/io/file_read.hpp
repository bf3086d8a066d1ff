#pragma once
// Reading a whole file into memory.

#include <string>
#include <variant>

#include "toolkit/core/error_report.hpp"

namespace trellis {

// Why a file could not be read: the errno value of the failing call and a message
// naming the call and the path ("open /a/b: Permission denied").
struct ReadFailure {
  int code = 0;
  Error error;
  // True when the file (or a directory on its path) does not exist.
  bool missing() const;
};

// The whole content of the file at `path`. Any thread.
std::variant<std::string, ReadFailure> read_whole_file(const std::string& path);

}  // namespace trellis
