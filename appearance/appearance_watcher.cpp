#include "appearance/appearance_watcher.hpp"

#include "toolkit/core/error_report.hpp"
#include "toolkit/core/paths.hpp"

namespace vistrel {

AppearanceWatcher::AppearanceWatcher(std::shared_ptr<AppearanceLook> look, Apply apply)
    : look_(std::move(look)), apply_(std::move(apply)) {
  auto created = trellis::DirWatcher::create([this](const trellis::DirEvent& e) { on_event(e); });
  if (auto* error = std::get_if<trellis::Error>(&created)) {
    trellis::report_error("Failed to watch settings file:", *error);
    return;
  }
  watcher_ = std::get<std::unique_ptr<trellis::DirWatcher>>(std::move(created));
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
}

void AppearanceWatcher::on_event(const trellis::DirEvent& event) {
  // A removal (of an entry or of the directory itself) renews the watch and keeps
  // the look as it is; any other change, whichever file it concerns, reloads.
  if (event.removal()) {
    renew();
    return;
  }
  look_->reload();
  apply_();
}

}  // namespace vistrel
