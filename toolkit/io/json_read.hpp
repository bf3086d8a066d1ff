#pragma once
// Reading JSON files: the first JSON value of a byte buffer.
//
// - Only the first value is read; whatever follows it (more values, text, binary
//   junk) is ignored.
// - Ill-formed UTF-8 anywhere in the buffer is replaced by U+FFFD before parsing, so
//   one bad byte inside a string never makes the whole file unreadable.
// - A buffer that is empty or holds only white space fails with an end-of-input
//   error; other syntax errors fail with the parser's message (line and column).
// - Arrays and objects nested deeper than kMaxJsonDepth fail. The parser itself
//   keeps its nesting on the heap, and so do the toolkit's own walks of a value (the
//   sorted writer); the bound keeps other recursive code (the JSON library's
//   comparison, copy and dump) off the end of the stack, far above any depth a
//   person would write, so that no real file is refused for it.
// Any thread; no shared state.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "toolkit/core/error_report.hpp"

namespace trellis {

inline constexpr size_t kMaxJsonDepth = 10000;

// The first JSON value in `bytes`, or why there is none.
std::variant<nlohmann::json, Error> read_json(std::string_view bytes);

// The first JSON value in `bytes` as the parser's events, handed to `sax` in order,
// under the same rules (UTF-8 repaired, empty input the end-of-input error, the
// nesting limit). For readers that need what a parsed value loses: the order of an
// object's members and repeated keys. A handler that returns false ends the read
// early, which is no failure. Returns the reader's failure, if any.
std::optional<Error> read_json_events(std::string_view bytes,
                                      nlohmann::json_sax<nlohmann::json>& sax);

}  // namespace trellis
