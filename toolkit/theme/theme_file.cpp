/*
 * Reads a user theme by copying the built-in one and overwriting only the fields the JSON names.
 * Two tables tie each key to a pointer to member, so the readers find the place to write by lookup
 * instead of a branch per field. The first error stops the reading and travels up to
 * parse_theme_file, which then returns the error in place of the half-changed copy.
 * load_user_theme turns a failure at either stage into the built-in theme, so its caller gets a
 * usable theme in each case.
 */
#include "toolkit/theme/theme_file.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "toolkit/core/paths.hpp"
#include "toolkit/io/file_read.hpp"
#include "toolkit/io/json_read.hpp"

namespace trellis {
namespace {

using Json = nlohmann::json;

struct ColorField {
  const char* name;
  // A pointer to member names a field without naming an object, so one table serves both the dark
  // and the light palette.
  Color Palette::*member;
};

// A colour added to Palette needs a row here, or its key is rejected as unknown. The count must
// match the rows: a spare element would hold a null name, which find_field must not compare with.
constexpr std::array<ColorField, 14> kColorFields = {{
    {"background", &Palette::background},
    {"foreground", &Palette::foreground},
    {"surface", &Palette::surface},
    {"button", &Palette::button},
    {"hover", &Palette::hover},
    {"pressed", &Palette::pressed},
    {"input_background", &Palette::input_background},
    {"input_underline", &Palette::input_underline},
    {"field_border", &Palette::field_border},
    {"disabled", &Palette::disabled},
    {"separator", &Palette::separator},
    {"menu_background", &Palette::menu_background},
    {"shadow", &Palette::shadow},
    {"overlay", &Palette::overlay},
}};

struct SizeField {
  const char* name;
  float ThemeSizes::*member;
  // Smallest accepted value in units. The error message prints it as an int, so a fractional
  // minimum would be shown wrongly.
  float min;
};

constexpr std::array<SizeField, 10> kSizeFields = {{
    {"padding", &ThemeSizes::padding, 0},
    {"inline_icon", &ThemeSizes::inline_icon, 1},
    {"text", &ThemeSizes::text, 1},
    {"heading_text", &ThemeSizes::heading_text, 1},
    {"input_border", &ThemeSizes::input_border, 0},
    {"separator", &ThemeSizes::separator, 0},
    {"corner_radius", &ThemeSizes::corner_radius, 0},
    {"focus_width", &ThemeSizes::focus_width, 0},
    {"focus_gap", &ThemeSizes::focus_gap, 0},
    {"caret_width", &ThemeSizes::caret_width, 0},
}};

// Returns -1 for a character that is no hexadecimal digit, which the caller tests before combining
// two digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#rrggbb" or "#rrggbbaa".
std::optional<Color> parse_hex_color(std::string_view text) {
  // The length is tested first, so front() is not reached on an empty string. The two allowed
  // lengths leave an even number of digits, which keeps text[i + 1] in range below.
  if ((text.size() != 7 && text.size() != 9) || text.front() != '#') return std::nullopt;
  // Alpha starts opaque and stays so for the six-digit form. With "#2a2b2f80" the pair "2a" gives
  // 2 * 16 + 10 = 42 for red, and the fourth pair "80" replaces the alpha with 128.
  uint8_t channels[4] = {0, 0, 0, 255};
  for (size_t i = 1, c = 0; i < text.size(); i += 2, ++c) {
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[c] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return rgba(channels[0], channels[1], channels[2], channels[3]);
}

template <typename Field, size_t N>
const Field* find_field(const std::array<Field, N>& fields, const std::string& name) {
  // The match is exact, including case. The result points into the caller's table, so that table
  // has to outlive it.
  for (const auto& f : fields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

Error unknown_name(const std::string& name, const std::string& where) {
  return Error{"unknown name \"" + name + "\" in " + where};
}

std::optional<Error> read_palette(const Json& object, Palette& palette, const std::string& where) {
  if (!object.is_object()) return Error{"\"" + where + "\" must be an object"};
  for (const auto& [name, value] : object.items()) {
    const auto* field = find_field(kColorFields, name);
    if (!field) return unknown_name(name, "\"" + where + "\"");
    std::optional<Color> color;
    // get_ref throws on a value of another type, hence the is_string test. A number or null leaves
    // the colour empty and ends in the same error as a badly written string.
    if (value.is_string()) color = parse_hex_color(value.get_ref<const std::string&>());
    if (!color) return Error{where + "." + name + " must be a colour \"#rrggbb\" or \"#rrggbbaa\""};
    palette.*field->member = *color;
  }
  return std::nullopt;
}

std::optional<Error> read_sizes(const Json& object, ThemeSizes& sizes) {
  if (!object.is_object()) return Error{"\"sizes\" must be an object"};
  for (const auto& [name, value] : object.items()) {
    const auto* field = find_field(kSizeFields, name);
    if (!field) return unknown_name(name, "\"sizes\"");
    // A value that is not a number becomes NaN, which fails both comparisons in the negated test
    // below, so one message covers a wrong type and a wrong range.
    const double v = value.is_number() ? value.get<double>() : NAN;
    if (!(v >= field->min && v <= kMaxThemeSize)) {
      return Error{"sizes." + name + " must be a number from " + std::to_string(int(field->min)) +
                   " to " + std::to_string(int(kMaxThemeSize))};
    }
    sizes.*field->member = static_cast<float>(v);
  }
  return std::nullopt;
}

std::optional<Error> read_theme(const Json& root, ThemeSpec& spec) {
  if (!root.is_object()) return Error{"the theme must be an object"};
  for (const auto& [name, value] : root.items()) {
    std::optional<Error> error;
    if (name == "dark") error = read_palette(value, spec.dark, "dark");
    else if (name == "light") error = read_palette(value, spec.light, "light");
    else if (name == "sizes") error = read_sizes(value, spec.sizes);
    else error = unknown_name(name, "the theme");
    // Fields read before the error stay written in `spec`; the caller must discard it on failure.
    if (error) return error;
  }
  return std::nullopt;
}

}  // namespace

std::variant<ThemeSpec, Error> parse_theme_file(std::string_view bytes) {
  auto root = read_json(bytes);
  if (auto* error = std::get_if<Error>(&root)) return *error;
  // A copy, so the shared built-in theme stays unchanged and fields absent from the file keep its
  // values.
  ThemeSpec spec = builtin_theme();
  if (auto error = read_theme(std::get<Json>(root), spec)) return *error;
  return spec;
}

std::string user_theme_path(const std::string& dir) {
  return join_path({dir, "theme.json"});
}

ThemeSpec load_user_theme(const std::string& path) {
  auto bytes = read_whole_file(path, kMaxConfigFileSize);
  if (auto* failure = std::get_if<ReadFailure>(&bytes)) {
    if (!failure->missing())
      report_error("Failed to load user theme file: " + path, failure->error);
    return builtin_theme();
  }
  auto parsed = parse_theme_file(std::get<std::string>(bytes));
  if (auto* error = std::get_if<Error>(&parsed)) {
    report_error("Failed to parse user theme file: " + path, *error);
    return builtin_theme();
  }
  // Moves the theme out of the variant, which is safe to do only now that the error case has
  // returned.
  return std::get<ThemeSpec>(std::move(parsed));
}

}  // namespace trellis
