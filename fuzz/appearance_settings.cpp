// The appearance settings reader on arbitrary bytes. Whatever it takes from a file
// must survive the writer: written and read again, the record is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "appearance/appearance_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vistrel::SettingsRead read = vistrel::parse_appearance_settings(bytes);
  vistrel::AppearanceSettings record{"before", 2, "before"};
  read.apply_to(record);

  const std::string text = vistrel::encode_appearance_settings(record);
  const vistrel::SettingsRead again = vistrel::parse_appearance_settings(text);
  vistrel::AppearanceSettings back;
  again.apply_to(back);
  if (again.error || !(back == record)) std::abort();
  return 0;
}
