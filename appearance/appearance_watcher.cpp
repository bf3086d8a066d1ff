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
  auto created = trellis::DirWatcher::create([this](const trellis::DirEvent& e) { on_event(e); },
                                             [this] { on_timer(); });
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
  std::lock_guard lock(mutex_);
  std::string path;
  if (!event.also_dir.empty()) {
    // A folder of a link's target: only the targets in it count.
    if (event.name.empty()) {
      if (event.removal()) follow_links();  // the folder went
      return;
    }
    auto it = linked_.find(event.also_dir);
    if (it == linked_.end() || it->second.count(event.name) == 0) return;
    path = event.also_dir + "/" + event.name;
  } else {
    // A removal (of an entry or of the directory itself) renews the watch.
    if (event.removal()) renew();
    path = trellis::join_path({look_->dir(), event.name});
  }
  settle(event, path);
  watcher_->set_timer(settler_.due());
}

void AppearanceWatcher::settle(const trellis::DirEvent& event, const std::string& path) {
  using Kind = trellis::DirEvent::Kind;
  const auto now = ChangeSettler::Clock::now();
  switch (event.kind) {
    case Kind::Modified:
      settler_.writing(path, now);
      break;
    case Kind::Created: {
      // A regular file just made, still empty, is about to be written (its writes
      // then say so too) until it is closed or moved; a link, a directory, a file
      // with content (one found by a renewal) or one gone already is complete.
      struct stat st {};
      if (!event.is_dir && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_size == 0) {
        settler_.writing(path, now);
      } else {
        settler_.changed(true, now);
      }
      break;
    }
    case Kind::Written:
      settler_.closed(path, now);
      break;
    case Kind::MovedOut:
      settler_.gone(path, true, now);
      break;
    case Kind::Deleted:
      // A deletion leaves the look as it is.
      settler_.gone(path, false, now);
      break;
    case Kind::DirectoryDeleted:
    case Kind::DirectoryMoved:
    case Kind::WatchEnded:
      settler_.changed(false, now);
      break;
    case Kind::MovedIn:
      // A file renamed into place is whole: read at once. A folder moved in may hold
      // anything, still changing.
      if (event.is_dir) settler_.changed(true, now);
      else settler_.placed(path, now);
      break;
    case Kind::Attributes:
    case Kind::Overflow:
      // Any other change, whichever file it concerns, reloads.
      settler_.changed(true, now);
      break;
  }
}

void AppearanceWatcher::on_timer() {
  LookRead read;
  {
    std::lock_guard lock(mutex_);
    if (!settler_.begin_read(ChangeSettler::Clock::now())) {
      watcher_->set_timer(settler_.due());
      return;
    }
    // A link that now points elsewhere is watched at its new target before the files
    // are read.
    follow_links();
    read = look_->read();
    // A failed read may have met a file half-written: the look stays, and the files
    // are read again once the writes have settled, before anything is reported.
    const bool final = settler_.end_read(read.ok(), ChangeSettler::Clock::now());
    watcher_->set_timer(settler_.due());
    if (!final) return;
  }
  look_->commit(read);
  apply_();
}

}  // namespace vistrel
