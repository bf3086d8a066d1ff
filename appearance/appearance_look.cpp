/*
 * Works out the look from two files and two environment variables. A reload has two halves: read()
 * gathers both files without touching what is in effect, and commit() puts the result in place and
 * reports failures. variant() and user_scale() ask the environment on each call, so an override
 * wins without entering the record.
 */
#include "appearance/appearance_look.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "toolkit/core/error_report.hpp"
#include "toolkit/io/file_read.hpp"
#include "toolkit/theme/theme_file.hpp"

namespace vistrel {

trellis::Variant effective_variant(const char* theme_override, std::string_view theme) {
  // A non-empty override decides alone: "Light" with a capital gives dark even when the file says
  // "light".
  std::string_view name = theme_override && *theme_override ? theme_override : theme;
  return name == "light" ? trellis::Variant::Light : trellis::Variant::Dark;
}

ScaleOverride parse_scale_override(const char* text) {
  using Kind = ScaleOverride::Kind;
  if (!text || !*text) return {};
  std::string_view s(text);
  if (s == "auto") return {Kind::Auto, 1, std::nullopt};

  // from_chars takes no leading '+'; accept one, but not before another sign.
  std::string_view digits = s;
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    // "+5" is parsed as "5", but "+-5" keeps its plus, so from_chars rejects it instead of reading
    // -5.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits = s;
  }
  float value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const std::string quoted = "\"" + std::string(s) + "\"";
  if (ec == std::errc::result_out_of_range) {
    return {Kind::Unusable, 1, quoted + " is out of the range of a 32-bit float"};
  }
  // Checking the end catches trailing text: "1.5x" yields 1.5 but stops at the x, so it is
  // refused.
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return {Kind::Unusable, 1, quoted + " is not a number"};
  }
  // "0", "inf" and "nan" parse well but cannot scale anything, so they carry no cause; "-2"
  // becomes factor 1.
  if (!std::isfinite(value) || value == 0) return {Kind::Unusable, 1, std::nullopt};
  return {Kind::Factor, value < 0 ? 1.f : value, std::nullopt};
}

float effective_user_scale(const char* scale_override, float file_scale) {
  const ScaleOverride o = parse_scale_override(scale_override);
  switch (o.kind) {
    case ScaleOverride::Kind::Auto:
    case ScaleOverride::Kind::Factor:
      return o.factor;
    case ScaleOverride::Kind::Unusable:
      trellis::report_error("Error reading scale", o.cause);
      break;
    case ScaleOverride::Kind::Unset:
      break;
  }
  // A NaN fails this comparison too and so gives 1.
  return file_scale > 0 ? file_scale : 1.f;
}

AppearanceLook::AppearanceLook(std::string dir)
    : dir_(std::move(dir)), theme_(trellis::builtin_theme()) {}

LookRead AppearanceLook::read() const {
  // Starts with the built-in theme, so the early return below needs no fallback of its own.
  LookRead read{read_appearance_settings(LoadMode::Program, dir_), trellis::builtin_theme(), {}};
  // The user theme file as load_user_theme reads it, with the report held back.
  const std::string path = trellis::user_theme_path(dir_);
  auto bytes = trellis::read_whole_file(path, trellis::kMaxConfigFileSize);
  if (auto* failure = std::get_if<trellis::ReadFailure>(&bytes)) {
    // A missing theme file is normal and leaves no failure to report.
    if (!failure->missing())
      read.theme_failure.emplace("Failed to load user theme file: " + path, failure->error);
    return read;
  }
  auto parsed = trellis::parse_theme_file(std::get<std::string>(bytes));
  if (auto* error = std::get_if<trellis::Error>(&parsed)) {
    read.theme_failure.emplace("Failed to parse user theme file: " + path, *error);
  } else {
    read.theme = std::get<trellis::ThemeSpec>(std::move(parsed));
  }
  return read;
}

void AppearanceLook::commit(const LookRead& read) {
  record_.update([&read](AppearanceSettings& values) { read.settings.apply_to(values); });
  report_settings_read(read.settings);
  {
    // The lock covers just the swap; the reports come after it is released.
    std::unique_lock lock(theme_mutex_);
    theme_ = read.theme;
  }
  if (read.theme_failure)
    trellis::report_error(read.theme_failure->first, read.theme_failure->second);
}

trellis::ThemeSpec AppearanceLook::theme_spec() {
  std::shared_lock lock(theme_mutex_);
  return theme_;
}

trellis::Variant AppearanceLook::variant() {
  return effective_variant(std::getenv(kThemeOverrideVariable), record_.get().theme);
}

trellis::Color AppearanceLook::primary() {
  return primary_color_for(record_.get().primary_color);
}

float AppearanceLook::user_scale() {
  return effective_user_scale(std::getenv(kScaleOverrideVariable), record_.get().scale);
}

}  // namespace vistrel
