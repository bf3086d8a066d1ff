#include "toolkit/io/json_write.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "toolkit/io/number_format.hpp"
#include "toolkit/io/utf8.hpp"

namespace trellis {
namespace {

using json = nlohmann::json;

void append_escape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

void append_value(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      // Keys are written as valid UTF-8, so sort by that form: two keys that differ
      // only in ill-formed bytes still come out in byte order.
      std::vector<std::pair<std::string, const json*>> members;
      members.reserve(value.size());
      for (const auto& [key, member] : value.items())
        members.emplace_back(to_valid_utf8(key), &member);
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out += '{';
      bool first = true;
      for (const auto& [key, member] : members) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, key);
        out += ':';
        append_value(out, *member);
      }
      out += '}';
      break;
    }
    case json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      break;
    }
    case json::value_t::string:
      append_json_string(out, value.get_ref<const json::string_t&>());
      break;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case json::value_t::number_integer:
      append_json_number(out, static_cast<double>(value.get<json::number_integer_t>()));
      break;
    case json::value_t::number_unsigned:
      append_json_number(out, static_cast<double>(value.get<json::number_unsigned_t>()));
      break;
    case json::value_t::number_float:
      append_json_number(out, value.get<double>());
      break;
    case json::value_t::null:
    case json::value_t::binary:
    case json::value_t::discarded:
      out += "null";
      break;
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        append_escape(out, cp);
        break;
      default:
        if (cp < 0x20) {
          append_escape(out, cp);
        } else if (cp == kReplacementChar) {
          append_utf8(out, cp);  // ill-formed input, or a genuine U+FFFD
        } else {
          out.append(text, start, pos - start);
        }
    }
  }
  out += '"';
}

void append_json_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  out += shortest_double(value);
}

std::string write_sorted_json(const json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace trellis
