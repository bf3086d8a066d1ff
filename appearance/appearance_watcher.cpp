#include "appearance/appearance_watcher.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "toolkit/core/error_report.hpp"
#include "toolkit/core/paths.hpp"
#include "toolkit/theme/theme_file.hpp"

namespace vistrel {
namespace {

// As many hops as the system follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

std::string base_name(const std::string& path) {
  const auto pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> link_targets(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> targets;
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) break;
    target.resize(static_cast<size_t>(n));
    // A relative target counts from the link's folder, as the system reads it: ".."
    // is left to the system, which resolves it physically.
    const std::string link_dir = trellis::parent_dir(current);
    if (target.front() != '/' && !link_dir.empty()) target = link_dir + "/" + target;
    std::string folder = trellis::parent_dir(target);
    if (folder.empty()) folder = ".";
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
      folder = real;
      std::free(real);
    } else {
      folder = trellis::normalize_path(folder);
    }
    targets.emplace_back(folder, base_name(target));
    current = folder + "/" + targets.back().second;
  }
  return targets;
}

AppearanceWatcher::AppearanceWatcher(std::shared_ptr<AppearanceLook> look, Apply apply)
    : look_(std::move(look)), apply_(std::move(apply)) {
  auto created = trellis::DirWatcher::create([this](const trellis::DirEvent& e) { on_event(e); });
  if (auto* error = std::get_if<trellis::Error>(&created)) {
    trellis::report_error("Failed to watch settings file:", *error);
    return;
  }
  watcher_ = std::get<std::unique_ptr<trellis::DirWatcher>>(std::move(created));
  std::lock_guard lock(mutex_);
  renew();
}

AppearanceWatcher::~AppearanceWatcher() {
  stop();
}

void AppearanceWatcher::stop() {
  if (watcher_) watcher_->stop();
}

void AppearanceWatcher::renew() {
  watcher_->ensure_and_watch(look_->dir());
  follow_links();
}

void AppearanceWatcher::follow_links() {
  std::map<std::string, std::set<std::string>> linked;
  for (const std::string& file :
       {settings_file_path(look_->dir()), trellis::user_theme_path(look_->dir())}) {
    for (auto& [folder, name] : link_targets(file)) linked[folder].insert(name);
  }
  std::vector<std::string> folders;
  for (const auto& entry : linked) folders.push_back(entry.first);
  for (const auto& failure : watcher_->watch_also(folders))
    trellis::report_error("Settings watch error:", failure);
  linked_ = std::move(linked);
}

void AppearanceWatcher::on_event(const trellis::DirEvent& event) {
  {
    std::lock_guard lock(mutex_);
    if (!event.also_dir.empty()) {
      // A folder of a link's target: only the targets in it count.
      if (event.name.empty()) {
        if (event.removal()) follow_links();  // the folder went
        return;
      }
      auto it = linked_.find(event.also_dir);
      if (it == linked_.end() || it->second.count(event.name) == 0) return;
      if (event.removal()) return;  // a deleted target leaves the look as it is
    } else if (event.removal()) {
      // A removal (of an entry or of the directory itself) renews the watch and keeps
      // the look as it is.
      renew();
      return;
    }
    // Any other change, whichever file it concerns, reloads; a link that now points
    // elsewhere is watched at its new target before the files are read.
    follow_links();
  }
  look_->reload();
  apply_();
}

}  // namespace vistrel
