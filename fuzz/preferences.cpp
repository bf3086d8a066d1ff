// The preferences file reader: any bytes decode without crashing, and whatever
// decodes is written in a form that reads back to the same table and the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/preferences_file.hpp"

namespace {

nlohmann::json decode_or_die(std::string_view bytes) {
  auto decoded = vistrel::decode_preferences(bytes);
  if (!std::holds_alternative<nlohmann::json>(decoded)) std::abort();  // our own output
  return std::move(std::get<nlohmann::json>(decoded));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto decoded = vistrel::decode_preferences(bytes);
  auto* members = std::get_if<nlohmann::json>(&decoded);
  if (!members) return 0;
  nlohmann::json table = nlohmann::json::object();
  table["kept"] = "entry";
  vistrel::merge_preferences(table, std::move(*members),
                             [](const std::string& key) { return key == "kept"; });
  if (table["kept"] != "entry") std::abort();

  const std::string once = vistrel::encode_preferences(table);
  if (once.empty() || once.back() != '\n') std::abort();
  nlohmann::json reread = decode_or_die(once);
  // Numbers are held as doubles, so compare as values (1 and 1.0 are the same entry).
  if (reread != table) std::abort();
  const std::string twice = vistrel::encode_preferences(reread);
  if (vistrel::encode_preferences(decode_or_die(twice)) != twice) std::abort();
  return 0;
}
