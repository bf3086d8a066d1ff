#pragma once
// A small web address type: scheme, host, port, path, query, fragment, with a parser
// and its standard text form.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "toolkit/core/error_report.hpp"

namespace trellis {

struct WebAddress {
  std::string scheme;  // lower case, e.g. "https"
  std::string host;    // e.g. "en.wikipedia.org"
  std::optional<int> port;
  std::string path;  // "/wiki/IP_address"
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The standard text form: scheme://host[:port]path[?query][#fragment].
  std::string text() const;
};

// Parses an absolute address; the error says what is wrong.
std::variant<WebAddress, Error> parse_web_address(std::string_view text);

}  // namespace trellis
