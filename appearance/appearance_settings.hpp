#pragma once
// The appearance settings shared by every Trellis program: the record, the named
// primary colours, and the reading and writing of "settings.json" in the toolkit
// configuration directory.

#include <array>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "toolkit/core/error_report.hpp"
#include "toolkit/core/paths.hpp"
#include "toolkit/paint/color.hpp"

namespace vistrel {

// The three values of the settings file, under the keys "theme", "scale" and
// "primary_color". Defaults stand for a missing file or key.
struct AppearanceSettings {
  std::string theme;          // "light" selects the light variant, anything else dark
  float scale = 0;            // user scale factor; 0 or less means 1
  std::string primary_color;  // a name of the colour table; unknown means "blue"

  friend bool operator==(const AppearanceSettings&, const AppearanceSettings&) = default;
};

struct NamedColor {
  std::string_view name;
  trellis::Color color;
};

// The primary colours offered to the user, in the order they are offered.
inline constexpr std::array<NamedColor, 8> kColorTable = {{
    {"red", trellis::rgb(244, 67, 54)},
    {"orange", trellis::rgb(255, 152, 0)},
    {"yellow", trellis::rgb(255, 235, 59)},
    {"green", trellis::rgb(139, 195, 74)},
    {"blue", trellis::rgb(33, 150, 243)},
    {"purple", trellis::rgb(156, 39, 176)},
    {"brown", trellis::rgb(121, 85, 72)},
    {"gray", trellis::rgb(158, 158, 158)},
}};

// The colour of a table name (exact match); nullopt when the name is not in the table.
std::optional<trellis::Color> find_named_color(std::string_view name);

// The primary colour a settings value stands for: its table colour, else blue.
trellis::Color primary_color_for(std::string_view name);

// The program's own record, read by drawing on any thread and replaced by reloads on
// the watcher's thread. Readers take the shared lock, writers the exclusive one.
class AppearanceRecord {
 public:
  AppearanceRecord() = default;
  explicit AppearanceRecord(AppearanceSettings initial) : settings_(std::move(initial)) {}
  AppearanceRecord(const AppearanceRecord&) = delete;
  AppearanceRecord& operator=(const AppearanceRecord&) = delete;

  // A copy of the current values. Any thread.
  AppearanceSettings get() const {
    std::shared_lock lock(mutex_);
    return settings_;
  }
  // Runs `change(AppearanceSettings&)` under the exclusive lock. Any thread.
  template <typename Change>
  void update(Change&& change) {
    std::unique_lock lock(mutex_);
    change(settings_);
  }

 private:
  mutable std::shared_mutex mutex_;
  AppearanceSettings settings_;
};

// What one read of the file found: a field is set only when the file gave a usable
// value for it. `error` is the read's failure, if any; fields read before or after a
// bad key are still set.
struct SettingsRead {
  std::optional<std::string> theme;
  std::optional<float> scale;
  std::optional<std::string> primary_color;
  std::optional<trellis::Error> error;

  // Writes the fields that were found into `record`, leaving the others.
  void apply_to(AppearanceSettings& record) const;
};

// Interprets the bytes of a settings file: the first JSON value, which must be an
// object or null (null sets nothing and is no failure); keys matched regardless of
// case, the later of two counting; null values ignored; a value of the wrong type or a
// number beyond the 32-bit float range leaves its field unset and fails the read.
// Anything that is not an object (or null), or an object cut short, sets nothing and
// fails. Empty input fails with the JSON reader's end-of-input error.
SettingsRead parse_appearance_settings(std::string_view bytes);

// The exact text written to the file: {"theme":"…","scale":N,"primary_color":"…"}
// with no spaces and no final newline; N is the shortest decimal form of the float.
std::string encode_appearance_settings(const AppearanceSettings& settings);

// "settings.json" in `dir`.
std::string settings_file_path(const std::string& dir);

enum class LoadMode {
  Program,  // the program's own record: a missing or empty file is silently nothing
  Panel,    // a Settings window's working copy: a missing file creates the directory;
            // an empty file is the end-of-input failure
};

// Reads the settings file of `dir` and gives what it found, with the failure, without
// reporting or changing anything. Any thread.
SettingsRead read_appearance_settings(LoadMode mode,
                                      const std::string& dir = trellis::toolkit_config_dir());

// Reports the failure of a read, if any ("Settings load error:" with the failure as
// its cause).
void report_settings_read(const SettingsRead& read);

// Reads the settings file of `dir` into `record`; fields the file does not set keep
// their values. A failure is reported ("Settings load error:" with the failure as its
// cause) and returned. Any thread.
std::optional<trellis::Error> load_appearance_settings(
    AppearanceSettings& record, LoadMode mode,
    const std::string& dir = trellis::toolkit_config_dir());

// The same for the program's record: the file is read without the lock, and the
// values it gave are written under the exclusive lock.
std::optional<trellis::Error> load_appearance_settings(
    AppearanceRecord& record, LoadMode mode,
    const std::string& dir = trellis::toolkit_config_dir());

// Writes `settings` as the whole content of the settings file of `dir`, creating the
// directory (0700) and the file (0644, less the umask) when missing. Writes from
// different threads never overlap: each starts when the one before has ended; writes
// from different processes take a lock on the directory. Returns the first failure
// and reports nothing. Any thread.
//
// The file is replaced in one step (trellis::replace_file: a hidden new file beside
// it, flushed and renamed over it), so that readers never meet it empty or
// half-written; the new file takes the old one's owner (where the system allows) and
// permissions. A symbolic link stays one: its target is replaced in its own folder.
// Only where no rename is possible (a folder in which no new file may be made) is the
// file rewritten in place. Content that the readers of the file would refuse (longer
// than trellis::kMaxConfigFileSize) is refused before anything is written.
std::optional<trellis::Error> save_appearance_settings(
    const AppearanceSettings& settings, const std::string& dir = trellis::toolkit_config_dir());

}  // namespace vistrel
