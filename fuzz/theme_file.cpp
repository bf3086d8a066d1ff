// The user theme file reader on arbitrary bytes: it either fails with a message or
// gives a theme whose sizes lie in the documented range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toolkit/theme/theme_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = trellis::parse_theme_file(bytes);
  if (auto* error = std::get_if<trellis::Error>(&parsed)) {
    if (error->message.empty()) std::abort();
    return 0;
  }
  const auto& s = std::get<trellis::ThemeSpec>(parsed).sizes;
  for (float v : {s.padding, s.inline_icon, s.text, s.heading_text, s.input_border, s.separator,
                  s.corner_radius, s.focus_width, s.caret_width}) {
    if (!(v >= 0 && v <= trellis::kMaxThemeSize)) std::abort();
  }
  return 0;
}
