#pragma once
// The look in effect: the values of the settings file, the user theme file and the two
// override variables, worked out into what the toolkit draws with.

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "appearance/appearance_settings.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/theme/theme.hpp"

namespace vistrel {

// The toolkit's override variables: they take precedence over the settings file.
inline constexpr const char* kThemeOverrideVariable = "TRELLIS_THEME";
inline constexpr const char* kScaleOverrideVariable = "TRELLIS_SCALE";

// The variant for a theme name: the override when it is given (not null) and not
// empty, else `theme`; exactly "light" is light, anything else dark.
trellis::Variant effective_variant(const char* theme_override, std::string_view theme);

// What the scale override variable says.
struct ScaleOverride {
  enum class Kind {
    Unset,     // not set, or empty: the file decides
    Auto,      // exactly "auto": 1
    Factor,    // a usable factor in `factor` (a negative number already counted as 1)
    Unusable,  // reported, and the file decides; `cause` only when parsing failed
  };
  Kind kind = Kind::Unset;
  float factor = 1;
  std::optional<std::string> cause;
};

// Interprets the override text (null when the variable is not set). The whole text
// must be one decimal number (an optional sign, digits, fraction, exponent, or
// "inf"/"nan"); anything left after it is a parse failure, as is a number beyond the
// 32-bit float range.
ScaleOverride parse_scale_override(const char* text);

// The user scale factor: the override's when usable, else `file_scale` when above 0,
// else 1. An unusable override is reported ("Error reading scale") on every call.
float effective_user_scale(const char* scale_override, float file_scale);

// The program's look: its settings record, the theme read from the user theme file,
// and the override variables, read each time a value is asked for. Reloads run on the
// watcher's thread; the values are asked for by the toolkit on its drawing thread.
class AppearanceLook : public trellis::LookSource {
 public:
  explicit AppearanceLook(std::string dir = trellis::toolkit_config_dir());

  // The toolkit configuration directory it reads from.
  const std::string& dir() const { return dir_; }
  AppearanceRecord& record() { return record_; }

  // Reads the settings file into the record (program mode). Any thread.
  void load_settings();
  // Reads the user theme file into the theme in effect (the built-in theme when it is
  // missing or unusable, with a report for the latter). Any thread.
  void load_theme();
  // Both, in that order: what a change in the directory leads to.
  void reload() {
    load_settings();
    load_theme();
  }

  trellis::ThemeSpec theme_spec() override;
  trellis::Variant variant() override;
  trellis::Color primary() override;
  float user_scale() override;

 private:
  const std::string dir_;
  AppearanceRecord record_;
  std::shared_mutex theme_mutex_;
  trellis::ThemeSpec theme_;  // guarded by theme_mutex_
};

}  // namespace vistrel
