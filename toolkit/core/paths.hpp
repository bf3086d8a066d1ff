#pragma once
// Where the toolkit keeps its files: the user configuration directory and the
// toolkit directory "trellis" below it, plus textual path normalisation and
// directory creation.

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/core/error_report.hpp"

namespace trellis {

// The toolkit's directory name, shared by every program built on Trellis.
inline constexpr std::string_view kToolkitDirName = "trellis";

// The home folder of the process's user in the password database (getpwuid_r of the
// real user id); empty when there is no entry.
std::string account_home_dir();

// HOME when set and not empty, else account_home_dir().
std::string home_dir();

// XDG_CONFIG_HOME when it is an absolute path (unchanged; a relative one is ignored,
// as the XDG base directory rules say), else home_dir() + "/.config", else, with no
// home folder at all, the empty text (paths then are relative to the working
// directory).
std::string user_config_dir();

// Joins parts with "/" (empty parts skipped) and normalises the result.
std::string join_path(std::initializer_list<std::string_view> parts);

// Textual normalisation: repeated separators folded, "." removed, ".." resolving the
// previous component (kept at the start of a relative path). "" stays "".
std::string normalize_path(std::string_view path);

// user_config_dir() + "/trellis", normalised.
std::string toolkit_config_dir();

// The directory part of a path ("" for a bare name).
std::string parent_dir(std::string_view path);

// Creates `dir` and every missing parent with mode 0700 (less the umask).
// Succeeds when the directory already exists. An empty path succeeds (the working
// directory). Fails when a component exists but is not a directory.
std::optional<Error> make_dirs(const std::string& dir);

// True when `path` names an existing directory.
bool is_directory(const std::string& path);

}  // namespace trellis
