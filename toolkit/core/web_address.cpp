/*
 * Splits a web address into its parts, checking each one, and puts the parts back together as
 * text. Parsing cuts pieces off in a fixed order: scheme, fragment, query, path, then host and
 * port from what is left. The first rule broken ends it with an Error, so a caller gets either a
 * complete address or a reason. Scheme and host are stored in lower case; path, query and fragment
 * keep their spelling.
 */
#include "toolkit/core/web_address.hpp"

#include <cctype>
#include <charconv>

namespace trellis {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters for non-ASCII host bytes: tolower is undefined for negative values other than
  // EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Error fail(std::string what) {
  return Error{"Invalid web address: " + std::move(what)};
}

// Control characters and spaces never belong in an address; '%' must start an escape.
std::optional<Error> check_text(std::string_view part, std::string_view name) {
  for (size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c <= 0x20 || c == 0x7f)
      return fail(std::string(name) + " contains a space or control character");
    // Both digits must lie inside this part: in "%4", i is 0 and the size 2, so the bounds test
    // fails it before part[i + 2] is read.
    if (c == '%' && (i + 2 >= part.size() || !is_hex(part[i + 1]) || !is_hex(part[i + 2]))) {
      return fail(std::string(name) + " has a malformed percent escape");
    }
  }
  return std::nullopt;
}

// A registered name: letters, digits, "-._~", sub-delimiters, escapes and non-ASCII
// bytes (internationalised names).
bool is_host_char(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (c >= 0x80) return true;
  return is_alpha(ch) || is_digit(ch) ||
         std::string_view("-._~%!$&'()*+,;=").find(ch) != std::string_view::npos;
}

bool is_ipv6_char(char c) {
  return is_hex(c) || c == ':' || c == '.';
}

}  // namespace

std::string WebAddress::text() const {
  std::string out = scheme + "://";
  // The parser stores an IPv6 host without its brackets. A colon occurs in no other parsed host,
  // so it tells when to put them back; without them the port could not be told apart.
  if (host.find(':') != std::string::npos) out += "[" + host + "]";
  else out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::variant<WebAddress, Error> parse_web_address(std::string_view text) {
  WebAddress a;

  // scheme "://"
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos) return fail("no \"://\" after a scheme");
  const std::string_view scheme = text.substr(0, sep);
  if (scheme.empty() || !is_alpha(scheme.front()))
    return fail("the scheme must start with a letter");
  for (char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return fail("the scheme contains '" + std::string(1, c) + "'");
    }
  }
  a.scheme = lower(scheme);
  std::string_view rest = text.substr(sep + 3);

  // Fragment, then query, then the authority/path split.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view frag = rest.substr(hash + 1);
    if (auto e = check_text(frag, "the fragment")) return *e;
    a.fragment = std::string(frag);
    rest = rest.substr(0, hash);
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    const std::string_view query = rest.substr(q + 1);
    if (auto e = check_text(query, "the query")) return *e;
    a.query = std::string(query);
    rest = rest.substr(0, q);
  }
  const size_t slash = rest.find('/');
  // Without a slash the count is npos, which takes everything; the path needs its own test because
  // substr throws when it starts at npos.
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (auto e = check_text(path, "the path")) return *e;
  a.path = std::string(path);

  if (authority.find('@') != std::string_view::npos)
    return fail("user information is not supported");

  // Host: a bracketed IPv6 literal or a registered name / IPv4 address.
  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("an IPv6 host lacks its closing ']'");
    // For "[::1]:80" the bracket closes at 4, so three characters from 1 give "::1" and ":80" is
    // left for the port.
    const std::string_view v6 = authority.substr(1, close - 1);
    if (v6.find(':') == std::string_view::npos) return fail("an IPv6 host must contain ':'");
    for (char c : v6) {
      if (!is_ipv6_char(c)) return fail("the IPv6 host contains '" + std::string(1, c) + "'");
    }
    a.host = lower(v6);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("unexpected text after the IPv6 host");
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    // The split is at the first colon, so a second one lands in the port text and fails the digit
    // test there: "a:b:1" leaves "b:1".
    const std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      has_port = true;
      port_text = authority.substr(colon + 1);
    }
    for (char c : host) {
      if (!is_host_char(c)) return fail("the host contains '" + std::string(1, c) + "'");
    }
    // The character test lets '%' through on its own; this checks that two hex digits follow it.
    if (auto e = check_text(host, "the host")) return *e;
    a.host = lower(host);
  }
  // Only file addresses may leave the host out ("file:///etc/hosts").
  if (a.host.empty() && a.scheme != "file") return fail("no host");

  if (has_port) {
    if (port_text.empty()) return fail("an empty port after ':'");
    int port = 0;
    for (char c : port_text) {
      // Digits are tested first because from_chars would accept a leading minus sign.
      if (!is_digit(c)) return fail("the port is not a number");
    }
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // Two kinds of excess end here: a number too big for int sets ec, while 70000 converts and
    // fails the 65535 bound. Leading zeros and port 0 pass.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
      return fail("the port is out of range");
    }
    a.port = port;
  }
  return a;
}

}  // namespace trellis
