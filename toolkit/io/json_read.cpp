#include "toolkit/io/json_read.hpp"

#include <string>

#include "toolkit/io/utf8.hpp"

namespace trellis {
namespace {

using json = nlohmann::json;

// The DOM builder with a nesting limit and the error kept as text instead of thrown.
class LimitedDomBuilder {
 public:
  explicit LimitedDomBuilder(json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(json::string_t& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& ex) {
    dom_.parse_error(position, token, ex);
    error_ = ex.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (!error_.empty() && error_.front() == '[') {
      if (auto end = error_.find("] "); end != std::string::npos) error_.erase(0, end + 2);
    }
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    error_ = "arrays and objects nested more than " + std::to_string(kMaxJsonDepth) + " deep";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  size_t depth_ = 0;
  std::string error_;
};

bool only_white_space(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::variant<json, Error> read_json(std::string_view bytes) {
  if (only_white_space(bytes)) return Error{"unexpected end of JSON input"};
  const std::string text = to_valid_utf8(bytes);
  json root;
  LimitedDomBuilder builder(root);
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                                  /*strict=*/false);
  if (!ok) {
    return Error{builder.error().empty() ? std::string("invalid JSON") : builder.error()};
  }
  return root;
}

}  // namespace trellis
