#include "app/preferences_file.hpp"

#include "toolkit/io/json_read.hpp"
#include "toolkit/io/json_write.hpp"

namespace vistrel {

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
  return std::move(value);
}

std::string encode_preferences(const nlohmann::json& table) {
  return trellis::write_sorted_json(table) + "\n";
}

}  // namespace vistrel
