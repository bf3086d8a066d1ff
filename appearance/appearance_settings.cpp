#include "appearance/appearance_settings.hpp"

#include <charconv>
#include <cmath>
#include <mutex>

#include "toolkit/io/atomic_write.hpp"
#include "toolkit/io/file_read.hpp"
#include "toolkit/io/json_read.hpp"
#include "toolkit/io/json_write.hpp"
#include "toolkit/io/number_format.hpp"

namespace vistrel {

std::optional<trellis::Color> find_named_color(std::string_view name) {
  for (const auto& c : kColorTable) {
    if (c.name == name) return c.color;
  }
  return std::nullopt;
}

trellis::Color primary_color_for(std::string_view name) {
  if (auto c = find_named_color(name)) return *c;
  return *find_named_color("blue");
}

void SettingsRead::apply_to(AppearanceSettings& record) const {
  if (theme) record.theme = *theme;
  if (scale) record.scale = *scale;
  if (primary_color) record.primary_color = *primary_color;
}

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Collects the three keys from the parser's events. Values land in `found` only once
// the object is complete; a read cut short or not an object sets nothing.
class SettingsSax final : public nlohmann::json_sax<nlohmann::json> {
 public:
  SettingsRead found;                     // the result of a complete object
  std::optional<trellis::Error> failure;  // the first value is neither an object nor null

  bool null() override { return value_event(Kind::Null, {}); }
  bool boolean(bool) override { return value_event(Kind::Boolean, {}); }
  // Every 64-bit integer lies well inside the float range.
  bool number_integer(number_integer_t v) override {
    return value_event(Kind::Number, {static_cast<float>(v), true});
  }
  bool number_unsigned(number_unsigned_t v) override {
    return value_event(Kind::Number, {static_cast<float>(v), true});
  }
  bool number_float(number_float_t v, const string_t& text) override {
    return value_event(Kind::Number, float_of_text(v, text));
  }
  bool string(string_t& v) override {
    text_ = std::move(v);
    return value_event(Kind::String, {});
  }
  bool binary(binary_t&) override { return value_event(Kind::Other, {}); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    field_ = Field::None;
    if (depth_ != 1) return true;
    if (equals_ignoring_case(k, "theme")) field_ = Field::Theme;
    else if (equals_ignoring_case(k, "scale")) field_ = Field::Scale;
    else if (equals_ignoring_case(k, "primary_color")) field_ = Field::PrimaryColor;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { Null, Boolean, Number, String, Other };
  enum class Field { None, Theme, Scale, PrimaryColor };

  // A float value, or that the number does not fit one.
  struct Number {
    float value = 0;
    bool fits = true;
  };

  // Rounds the number's own text to float (not via double), so the value written as
  // the shortest float text reads back exactly.
  static Number float_of_text(double v, const std::string& text) {
    float f = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
    if (ec == std::errc() && end == text.data() + text.size()) return {f, true};
    // Out of range: below the smallest float it rounds to zero (or a tiny value),
    // above the largest it does not fit.
    if (std::isfinite(v) && std::fabs(v) < 1) return {static_cast<float>(v), true};
    return {0, false};
  }

  static const char* kind_name(Kind k) {
    switch (k) {
      case Kind::Null:
        return "null";
      case Kind::Boolean:
        return "a boolean";
      case Kind::Number:
        return "a number";
      case Kind::String:
        return "a string";
      case Kind::Other:
        return "a structured value";
    }
    return "a value";
  }

  bool open(bool object) {
    if (depth_ == 0 && !object) return not_an_object("an array");
    if (depth_ == 1 && field_ != Field::None)
      wrong_type(Kind::Other, std::exchange(field_, Field::None));
    ++depth_;
    return true;
  }
  bool close() {
    if (--depth_ > 0) return true;
    // The object is complete: its values count. Nothing after it is read.
    found = std::move(pending_);
    return false;
  }

  bool value_event(Kind kind, Number number) {
    if (depth_ == 0) {
      // A lone value: null is no failure, anything else is not an object.
      return kind == Kind::Null ? false : not_an_object(kind_name(kind));
    }
    if (depth_ != 1 || field_ == Field::None || kind == Kind::Null) return true;
    const Field field = std::exchange(field_, Field::None);
    if (field == Field::Scale) {
      if (kind != Kind::Number) return wrong_type(kind, field);
      if (!number.fits) {
        note_failure("the value of \"scale\" does not fit a 32-bit float");
        return true;
      }
      pending_.scale = number.value;
      return true;
    }
    if (kind != Kind::String) return wrong_type(kind, field);
    (field == Field::Theme ? pending_.theme : pending_.primary_color) = std::move(text_);
    return true;
  }

  bool wrong_type(Kind kind, Field field) {
    const char* name = field == Field::Theme   ? "theme"
                       : field == Field::Scale ? "scale"
                                               : "primary_color";
    const char* want = field == Field::Scale ? "a number" : "a string";
    note_failure(std::string("the value of \"") + name + "\" is " + kind_name(kind) + ", not " +
                 want);
    return true;
  }

  // Stops the read: the first value is neither an object nor null.
  bool not_an_object(const char* what) {
    failure = trellis::Error{std::string("the settings are ") + what + ", not an object"};
    return false;
  }
  void note_failure(std::string message) {
    if (!pending_.error) pending_.error = trellis::Error{std::move(message)};
  }

  int depth_ = 0;
  Field field_ = Field::None;
  std::string text_;
  SettingsRead pending_;
};

}  // namespace

SettingsRead parse_appearance_settings(std::string_view bytes) {
  SettingsSax sax;
  if (auto failure = trellis::read_json_events(bytes, sax)) return {.error = std::move(failure)};
  if (sax.failure) return {.error = std::move(sax.failure)};
  return std::move(sax.found);
}

namespace {

// Serializes the writers of the settings file within the process.
std::mutex& save_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::string encode_appearance_settings(const AppearanceSettings& settings) {
  std::string out = "{\"theme\":";
  trellis::append_json_string(out, settings.theme);
  out += ",\"scale\":";
  out += trellis::shortest_float(settings.scale);
  out += ",\"primary_color\":";
  trellis::append_json_string(out, settings.primary_color);
  out += '}';
  return out;
}

std::string settings_file_path(const std::string& dir) {
  return trellis::join_path({dir, "settings.json"});
}

std::optional<trellis::Error> save_appearance_settings(const AppearanceSettings& settings,
                                                       const std::string& dir) {
  // JSON has no form for infinities or NaN; such a value never reaches the file.
  if (!std::isfinite(settings.scale)) {
    return trellis::Error{"the scale " + trellis::shortest_float(settings.scale) +
                          " is not a finite number"};
  }
  const std::string text = encode_appearance_settings(settings);
  std::lock_guard lock(save_mutex());
  if (auto failure = trellis::make_dirs(dir)) return failure;
  return trellis::replace_file(settings_file_path(dir), text, {.new_file_mode = 0644});
}

SettingsRead read_appearance_settings(LoadMode mode, const std::string& dir) {
  auto bytes = trellis::read_whole_file(settings_file_path(dir), trellis::kMaxConfigFileSize);
  if (auto* failure = std::get_if<trellis::ReadFailure>(&bytes)) {
    if (!failure->missing()) return {.error = failure->error};
    if (mode == LoadMode::Program) return {};
    return {.error = trellis::make_dirs(dir)};
  }
  const auto& text = std::get<std::string>(bytes);
  if (text.empty() && mode == LoadMode::Program) return {};
  return parse_appearance_settings(text);
}

void report_settings_read(const SettingsRead& read) {
  if (read.error) trellis::report_error("Settings load error:", *read.error);
}

namespace {

// Reads, hands the result to `apply`, and reports a failure.
template <typename Apply>
std::optional<trellis::Error> load_with(LoadMode mode, const std::string& dir, Apply apply) {
  SettingsRead read = read_appearance_settings(mode, dir);
  apply(read);
  report_settings_read(read);
  return read.error;
}

}  // namespace

std::optional<trellis::Error> load_appearance_settings(AppearanceSettings& record, LoadMode mode,
                                                       const std::string& dir) {
  return load_with(mode, dir, [&record](const SettingsRead& read) { read.apply_to(record); });
}

std::optional<trellis::Error> load_appearance_settings(AppearanceRecord& record, LoadMode mode,
                                                       const std::string& dir) {
  return load_with(mode, dir, [&record](const SettingsRead& read) {
    record.update([&read](AppearanceSettings& values) { read.apply_to(values); });
  });
}

}  // namespace vistrel
