/*
 * Finds the per-user configuration directory, tidies path text and creates directories. The lookup
 * falls from one source to the next, an empty string meaning that a source had no answer, and
 * toolkit_config_dir() sends the result through join_path() into normalize_path(). Those two work
 * on text alone, while is_directory() and make_dirs() ask the file system.
 */
#include "toolkit/core/paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace trellis {

std::string account_home_dir() {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  int err = 0;
  // ERANGE means the buffer is too small for the entry's strings, so it doubles from 4096 bytes up
  // to 1 MiB.
  while ((err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (err != 0 || !found || !found->pw_dir) return {};
  // pw_dir points into buffer, so it is copied into the returned string before buffer goes.
  return found->pw_dir;
}

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  return account_home_dir();
}

std::string user_config_dir() {
  // A relative XDG_CONFIG_HOME is invalid and ignored: it would name another folder in
  // every working directory.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const std::string home = home_dir();
  if (!home.empty()) return home + "/.config";
  return {};
}

std::string normalize_path(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      // In "a/../../b" the first ".." removes "a" and the second is kept, giving "../b"; in
      // "/a/../../b" the second is dropped, giving "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string join_path(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto p : parts) {
    if (p.empty()) continue;
    // A separator goes in only after text, so an empty first part leaves the result relative: ""
    // and "trellis" give "trellis".
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return normalize_path(joined);
}

std::string toolkit_config_dir() {
  return join_path({user_config_dir(), kToolkitDirName});
}

std::string parent_dir(std::string_view path) {
  auto pos = path.rfind('/');
  if (pos == std::string_view::npos) return {};
  if (pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

bool is_directory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as one.
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<Error> make_dirs(const std::string& dir) {
  if (dir.empty() || dir == "." || is_directory(dir)) return std::nullopt;
  std::string partial;
  size_t i = 0;
  if (dir.front() == '/') {
    partial = "/";
    i = 1;
  }
  while (i <= dir.size()) {
    size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    if (j > i) {
      if (!partial.empty() && partial.back() != '/') partial += '/';
      partial.append(dir, i, j - i);
      if (::mkdir(partial.c_str(), 0700) != 0) {
        int err = errno;
        if (err != EEXIST) return Error{"mkdir " + partial + ": " + errno_text(err)};
        // EEXIST also comes for a plain file, so only a directory, perhaps just made by another
        // process, lets the walk go on.
        if (!is_directory(partial)) {
          return Error{"mkdir " + partial + ": " + errno_text(ENOTDIR)};
        }
      }
    }
    i = j + 1;
  }
  return std::nullopt;
}

}  // namespace trellis
