#include "appearance/appearance_look.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "toolkit/core/error_report.hpp"
#include "toolkit/theme/theme_file.hpp"

namespace vistrel {

trellis::Variant effective_variant(const char* theme_override, std::string_view theme) {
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
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits = s;
  }
  float value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const std::string quoted = "\"" + std::string(s) + "\"";
  if (ec == std::errc::result_out_of_range) {
    return {Kind::Unusable, 1, quoted + " is out of the range of a 32-bit float"};
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return {Kind::Unusable, 1, quoted + " is not a number"};
  }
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
  return file_scale > 0 ? file_scale : 1.f;
}

AppearanceLook::AppearanceLook(std::string dir)
    : dir_(std::move(dir)), theme_(trellis::builtin_theme()) {}

void AppearanceLook::load_settings() {
  load_appearance_settings(record_, LoadMode::Program, dir_);
}

void AppearanceLook::load_theme() {
  trellis::ThemeSpec spec = trellis::load_user_theme(trellis::user_theme_path(dir_));
  std::unique_lock lock(theme_mutex_);
  theme_ = std::move(spec);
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
