#include "app/preferences_file.hpp"

#include <vector>

#include "toolkit/io/json_read.hpp"
#include "toolkit/io/json_write.hpp"

namespace vistrel {
namespace {

// The table holds every number as a double, as the file's writer writes it: an
// integer beyond 2^53 becomes the double nearest to it, so the table says what the
// next save will write.
void hold_numbers_as_doubles(nlohmann::json& value) {
  // A walk with a list of its own rather than recursion: values may nest as deep as
  // the reader allows.
  std::vector<nlohmann::json*> pending = {&value};
  while (!pending.empty()) {
    nlohmann::json& v = *pending.back();
    pending.pop_back();
    if (v.is_number_integer()) {
      v = v.get<double>();
    } else if (v.is_structured()) {
      for (auto& element : v) pending.push_back(&element);
    }
  }
}

}  // namespace

std::variant<nlohmann::json, trellis::Error> decode_preferences(std::string_view bytes) {
  auto read = trellis::read_json(bytes);
  if (auto* error = std::get_if<trellis::Error>(&read)) return *error;
  auto& value = std::get<nlohmann::json>(read);
  if (value.is_null()) return nlohmann::json::object();
  if (!value.is_object()) {
    return trellis::Error{std::string("the top-level value is ") +
                          (value.is_array() ? "an " : "a ") + value.type_name() +
                          ", not an object"};
  }
  hold_numbers_as_doubles(value);
  return std::move(value);
}

bool merge_preferences(nlohmann::json& table, nlohmann::json&& members,
                       const std::function<bool(const std::string& key)>& keep) {
  bool merged = false;
  for (auto& [key, value] : members.items()) {
    if (keep && keep(key)) continue;
    table[key] = std::move(value);
    merged = true;
  }
  return merged;
}

std::string encode_preferences(const nlohmann::json& table) {
  return trellis::write_sorted_json(table) + "\n";
}

}  // namespace vistrel
