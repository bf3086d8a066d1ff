#include "toolkit/io/json_read.hpp"

#include <string>

#include "toolkit/io/utf8.hpp"

namespace trellis {
namespace {

using json = nlohmann::json;

// The part of a token that an error message quotes: whole characters only (the
// parser stops where the error is, which may be inside a character, and the bytes go
// into the log), and of a long token only its last kMaxExcerpt bytes or fewer, from a
// character boundary, after "...".
std::string excerpt(std::string_view token) {
  constexpr size_t kMaxExcerpt = 64;
  std::string whole;
  size_t pos = 0;
  while (pos < token.size()) {
    const size_t start = pos;
    const char32_t cp = next_code_point(token, pos);
    const std::string_view bytes = token.substr(start, pos - start);
    if (cp != kReplacementChar || bytes == "\xEF\xBF\xBD") whole += bytes;
  }
  if (whole.size() <= kMaxExcerpt) return whole;
  size_t cut = whole.size() - kMaxExcerpt;
  while (cut < whole.size() && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) ++cut;
  return "..." + whole.substr(cut);
}

// Forwards the parser's events to `Inner` (the DOM builder, or a caller's handler)
// with a nesting limit, keeping the error as text instead of throwing it.
template <typename Inner>
class Limited {
 public:
  explicit Limited(Inner& inner) : inner_(inner) {}

  bool null() { return inner_.null(); }
  bool boolean(bool v) { return inner_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return inner_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return inner_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return inner_.number_float(v, s);
  }
  bool string(json::string_t& v) { return inner_.string(v); }
  bool binary(json::binary_t& v) { return inner_.binary(v); }
  bool start_object(std::size_t n) { return enter() && inner_.start_object(n); }
  bool key(json::string_t& v) { return inner_.key(v); }
  bool end_object() {
    --depth_;
    return inner_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && inner_.start_array(n); }
  bool end_array() {
    --depth_;
    return inner_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& ex) {
    inner_.parse_error(position, token, ex);
    error_ = ex.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (!error_.empty() && error_.front() == '[') {
      if (auto end = error_.find("] "); end != std::string::npos) error_.erase(0, end + 2);
    }
    // The parser quotes the token it stopped in as "last read: '<token>'".
    const std::string quoted = "last read: '" + token + "'";
    if (auto at = error_.find(quoted); at != std::string::npos)
      error_.replace(at, quoted.size(), "last read: '" + excerpt(token) + "'");
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    error_ = "arrays and objects nested more than " + std::to_string(kMaxJsonDepth) + " deep";
    return false;
  }

  Inner& inner_;
  size_t depth_ = 0;
  std::string error_;
};

bool only_white_space(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Runs the parser over `bytes` with read_json's rules. False with an empty error:
// the handler stopped the read.
template <typename Inner>
bool parse_limited(std::string_view bytes, Inner& inner, std::string& error) {
  if (only_white_space(bytes)) {
    error = "unexpected end of JSON input";
    return false;
  }
  const std::string text = to_valid_utf8(bytes);
  Limited<Inner> limited(inner);
  const bool ok = json::sax_parse(text.begin(), text.end(), &limited, json::input_format_t::json,
                                  /*strict=*/false);
  error = limited.error();
  return ok;
}

}  // namespace

std::variant<json, Error> read_json(std::string_view bytes) {
  json root;
  nlohmann::detail::json_sax_dom_parser<json> dom(root, /*allow_exceptions=*/false);
  std::string error;
  if (!parse_limited(bytes, dom, error))
    return Error{error.empty() ? std::string("invalid JSON") : error};
  return root;
}

std::optional<Error> read_json_events(std::string_view bytes,
                                      nlohmann::json_sax<nlohmann::json>& sax) {
  std::string error;
  if (parse_limited(bytes, sax, error) || error.empty()) return std::nullopt;
  return Error{error};
}

}  // namespace trellis
