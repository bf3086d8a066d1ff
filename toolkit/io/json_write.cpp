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

// A value that is neither an object nor an array.
void append_scalar(std::string& out, const json& value) {
  switch (value.type()) {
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
    default:  // null, binary, discarded
      out += "null";
      break;
  }
}

// An object or array being written: its members in writing order, and how many of
// them have been written.
struct OpenLevel {
  bool object = false;
  std::vector<std::pair<std::string, const json*>> members;  // objects: sorted by key
  const json* array = nullptr;
  size_t next = 0;
};

// Writes `root` with a list of open levels instead of recursion: values may nest as
// deep as the reader allows.
void append_value(std::string& out, const json& root) {
  std::vector<OpenLevel> open;
  const json* value = &root;
  while (true) {
    if (value) {
      if (value->is_object()) {
        // Keys are written as valid UTF-8, so sort by that form: two keys that differ
        // only in ill-formed bytes still come out in byte order.
        OpenLevel level{.object = true};
        level.members.reserve(value->size());
        for (const auto& [key, member] : value->items())
          level.members.emplace_back(to_valid_utf8(key), &member);
        std::stable_sort(level.members.begin(), level.members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        out += '{';
        open.push_back(std::move(level));
      } else if (value->is_array()) {
        out += '[';
        open.push_back(OpenLevel{.array = value});
      } else {
        append_scalar(out, *value);
      }
      value = nullptr;
    }
    if (open.empty()) return;
    OpenLevel& level = open.back();
    const size_t count = level.object ? level.members.size() : level.array->size();
    if (level.next == count) {
      out += level.object ? '}' : ']';
      open.pop_back();
      continue;
    }
    if (level.next > 0) out += ',';
    if (level.object) {
      append_json_string(out, level.members[level.next].first);
      out += ':';
      value = level.members[level.next].second;
    } else {
      value = &(*level.array)[level.next];
    }
    ++level.next;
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
