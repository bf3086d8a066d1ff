#pragma once
// The look in effect: the values of the settings file, the user theme file and the two
// override variables, worked out into what the toolkit draws with.

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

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

// What one read of the settings file and the user theme file found, before any of it
// is in effect or reported.
struct LookRead {
  SettingsRead settings;
  trellis::ThemeSpec theme;  // the built-in theme when the file is missing or unusable
  // Why the user theme file could not be used: the report's reason and its cause.
  std::optional<std::pair<std::string, trellis::Error>> theme_failure;

  bool ok() const { return !settings.error && !theme_failure; }
};

// The program's look: its settings record, the theme read from the user theme file,
// and the override variables, read each time a value is asked for. Reloads run on the
// watcher's thread; the values are asked for by the toolkit on its drawing thread.
class AppearanceLook : public trellis::LookSource {
 public:
  explicit AppearanceLook(std::string dir = trellis::toolkit_config_dir());

  // The toolkit configuration directory it reads from.
  const std::string& dir() const { return dir_; }
  AppearanceRecord& record() { return record_; }

  // Reads the settings file into the record (program mode) and the user theme file
  // into the theme in effect (the built-in theme when it is missing or unusable), and
  // reports what failed. Any thread.
  void reload() { commit(read()); }
  // Reads both files (program mode) without changing or reporting anything. Any
  // thread.
  LookRead read() const;
  // Puts a read in effect, the values the settings file gave and the theme, and
  // reports its failures. Any thread.
  void commit(const LookRead& read);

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
