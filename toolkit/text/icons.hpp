#pragma once
// The toolkit's icon theme: icons are glyphs of the embedded Material Icons font,
// looked up by theme name and drawn like text in the theme's foreground colour.

#include <optional>
#include <string_view>

namespace trellis {

// The icon font's code point for a theme name ("settings", "mediaReplay", "computer",
// "help", "arrowBack", "home", ...); nullopt for a name the theme does not have.
std::optional<char32_t> icon_codepoint(std::string_view name);

}  // namespace trellis
