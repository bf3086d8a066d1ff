#pragma once
// The desktop's X resources as the root window's RESOURCE_MANAGER property holds them
// (what `xrdb` loads): one "name: value" a line, '!' starting a comment, a backslash
// at a line's end joining it to the next. Desktop settings such as Xft.dpi, Xft.rgba
// and Xft.hintstyle are read from here.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trellis {

class XResources {
 public:
  XResources() = default;
  // Parses the property's text; lines that are not "name: value" are skipped.
  static XResources parse(std::string_view text);

  // The value for a fully qualified name such as "Xft.dpi": an entry of exactly that
  // name wins, then one that leaves the class out with a loose binding ("*dpi",
  // "Xft*dpi"); among equals, the last line. Names compare exactly (X resources are
  // case-sensitive).
  std::optional<std::string> get(std::string_view name) const;

  // The value as a number, when it is one in full (surrounding blanks allowed).
  std::optional<double> number(std::string_view name) const;
  // The value as a boolean in the forms Xlib accepts ("true"/"false", "on"/"off",
  // "yes"/"no", "1"/"0", any case).
  std::optional<bool> boolean(std::string_view name) const;

  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace trellis
