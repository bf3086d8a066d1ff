#pragma once
// The user theme file, "theme.json" in the toolkit configuration directory: a JSON
// object that changes the built-in theme's colours and sizes.
//
//   {
//     "dark":  { "background": "#101014", "foreground": "#e8e8ec" },
//     "light": { "surface": "#ffffffee" },
//     "sizes": { "text": 15, "corner_radius": 6 }
//   }
//
// All three members are optional, and so is every field inside them: what the file
// does not give keeps the built-in value. Colours are "#rrggbb" or "#rrggbbaa"
// (hexadecimal, either case) under the field names of Palette; sizes are numbers of
// units under the field names of ThemeSizes, from 0 to kMaxThemeSize (text, heading
// text and inline icon at least 1). As in the toolkit's other files only the first
// JSON value counts. A name the format does not know or a value of the wrong form is
// an error, so that a mistyped name is reported rather than silently ignored.

#include <string>
#include <string_view>
#include <variant>

#include "toolkit/core/error_report.hpp"
#include "toolkit/theme/theme.hpp"

namespace trellis {

inline constexpr float kMaxThemeSize = 256;

// Reads a theme file's bytes over the built-in theme.
std::variant<ThemeSpec, Error> parse_theme_file(std::string_view bytes);

// "theme.json" in `dir`.
std::string user_theme_path(const std::string& dir);

// The theme to use given the user theme file at `path`: the built-in theme when the
// file is missing (silently) or cannot be read ("Failed to load user theme file: "
// + path) or understood ("Failed to parse user theme file: " + path), both reported
// with their cause; else the file's theme. Any thread.
ThemeSpec load_user_theme(const std::string& path);

}  // namespace trellis
