/*
 * Maps theme names to icon code points by an exact, case-sensitive scan of a compile-time table.
 */
#include "toolkit/text/icons.hpp"

#include <array>
#include <utility>

namespace trellis {

std::optional<char32_t> icon_codepoint(std::string_view name) {
  // Keep the size equal to the number of entries: a larger one leaves empty names at the end that
  // an empty `name` would match.
  static constexpr std::array<std::pair<std::string_view, char32_t>, 16> kIcons{{
      {"settings", 0xE8B8},
      {"mediaReplay", 0xE042},
      {"computer", 0xE30A},
      {"laptop", 0xE31E},
      {"help", 0xE887},
      {"arrowBack", 0xE5C4},
      {"home", 0xE88A},
      {"search", 0xE8B6},
      {"close", 0xE5CD},
      {"check", 0xE5CA},
      {"arrowDropDown", 0xE5C5},
      {"info", 0xE88E},
      {"warning", 0xE002},
      {"error", 0xE000},
      {"account", 0xE853},
      {"menu", 0xE5D2},
  }};
  for (const auto& [n, cp] : kIcons) {
    if (n == name) return cp;
  }
  return std::nullopt;
}

}  // namespace trellis
