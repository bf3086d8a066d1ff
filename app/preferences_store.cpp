#include "app/preferences_store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/preferences_file.hpp"
#include "toolkit/core/paths.hpp"
#include "toolkit/io/atomic_write.hpp"
#include "toolkit/io/file_read.hpp"

namespace vistrel {
using trellis::Error;

PreferencesStore::PreferencesStore(std::string_view app_id)
    : path_(trellis::join_path({trellis::toolkit_config_dir(), app_id, "preferences.json"})),
      dir_(trellis::parent_dir(path_)) {
  add_change_listener([this](ChangeOrigin origin) { on_change(origin); });
  timer_thread_ = std::thread([this] { timer_loop(); });

  auto created =
      trellis::DirWatcher::create([this](const trellis::DirEvent& event) { on_dir_event(event); });
  if (auto* error = std::get_if<Error>(&created)) {
    trellis::report_error("Failed to watch settings file:", *error);
  } else {
    watcher_ = std::move(std::get<std::unique_ptr<trellis::DirWatcher>>(created));
    establish_watch();
  }

  if (auto error = load()) trellis::report_error("Preferences load error:", *error);
}

PreferencesStore::~PreferencesStore() {
  // The watcher first: its handler loads and renews the watch through watcher_.
  if (watcher_) watcher_->stop();
  {
    std::lock_guard lock(flags_mutex_);
    stopping_ = true;
  }
  timer_cv_.notify_all();
  timer_thread_.join();
}

std::string PreferencesStore::read_text(std::string_view key, std::string_view fallback) const {
  std::shared_lock lock(table_mutex_);
  auto it = table_.find(std::string(key));
  if (it == table_.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

bool PreferencesStore::read_bool(std::string_view key, bool fallback) const {
  std::shared_lock lock(table_mutex_);
  auto it = table_.find(std::string(key));
  if (it == table_.end()) return fallback;
  return it->is_boolean() && it->get<bool>();
}

void PreferencesStore::write_text(std::string_view key, std::string_view value) {
  {
    std::unique_lock lock(table_mutex_);
    std::string k(key);
    auto it = table_.find(k);
    if (it != table_.end() && it->is_string() && it->get_ref<const std::string&>() == value) {
      return;
    }
    table_[k] = std::string(value);
    std::lock_guard flags(flags_mutex_);
    unsaved_[k] = ++write_count_;
  }
  notify(ChangeOrigin::Write);
}

void PreferencesStore::add_change_listener(ChangeListener listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

void PreferencesStore::set_decode_hook(std::function<void()> hook) {
  std::lock_guard lock(flags_mutex_);
  decode_hook_ = std::move(hook);
}

void PreferencesStore::notify(ChangeOrigin origin) {
  std::vector<ChangeListener> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    listeners = listeners_;
  }
  std::vector<std::thread> tasks;
  for (auto& listener : listeners) {
    try {
      tasks.emplace_back([&listener, origin] { listener(origin); });
    } catch (const std::system_error&) {
      listener(origin);  // no thread to be had: run it here rather than not at all
    }
  }
  for (auto& task : tasks) task.join();
}

void PreferencesStore::on_change(ChangeOrigin origin) {
  // A load's own notification carries what is in the file already. A write is told
  // apart by its origin, not by whether a load happens to be running: a write that
  // waited for a load to finish decoding must still be saved.
  if (origin == ChangeOrigin::Load) return;
  {
    std::lock_guard lock(flags_mutex_);
    if (just_saved_) {
      changed_while_saving_ = true;
      return;
    }
    // Set in the same step as the test, so that two saves never run at once: they
    // would both truncate and write the one file.
    just_saved_ = true;
  }
  if (auto error = save()) trellis::report_error("Failed on saving preferences", *error);
}

std::optional<Error> PreferencesStore::save() {
  std::optional<Error> result = trellis::make_dirs(dir_);
  bool kept = false;
  if (!result) {
    std::string bytes;
    std::map<std::string, uint64_t, std::less<>> written;
    {
      std::shared_lock lock(table_mutex_);
      std::lock_guard flags(flags_mutex_);
      kept = keep_file_;
      written = unsaved_;
      if (kept) {
        // Not saved, and not to be: a later load of the mended file takes its values.
        unsaved_.clear();
      } else {
        bytes = encode_preferences(table_);
      }
    }
    if (kept) {
      result =
          Error{"the preferences file " + path_ + " could not be read, so it is not overwritten"};
    } else {
      // Only a regular file is replaced: a FIFO or a device put there is refused.
      result = trellis::replace_file(path_, bytes, {.new_file_mode = 0666}, *file_calls_.load());
    }
    if (!result) {
      // What was written is on disk now, unless a later write changed it again.
      std::lock_guard flags(flags_mutex_);
      for (const auto& [key, number] : written) {
        auto it = unsaved_.find(key);
        if (it != unsaved_.end() && it->second == number) unsaved_.erase(it);
      }
    }
  }
  {
    std::lock_guard lock(flags_mutex_);
    timer_due_ = std::chrono::steady_clock::now() + kSaveWindow;
  }
  timer_cv_.notify_all();
  return result;
}

void PreferencesStore::timer_loop() {
  std::unique_lock lock(flags_mutex_);
  while (true) {
    timer_cv_.wait(lock, [this] { return stopping_ || timer_due_.has_value(); });
    if (stopping_) return;
    timer_cv_.wait_until(lock, *timer_due_, [this] {
      return stopping_ || std::chrono::steady_clock::now() >= *timer_due_;
    });
    if (stopping_) return;  // a catch-up save still due is lost, as at exit
    timer_due_.reset();
    just_saved_ = false;
    if (std::exchange(changed_while_saving_, false)) {
      just_saved_ = true;
      lock.unlock();
      (void)save();  // a failed catch-up save is not reported
      lock.lock();
    }
  }
}

std::optional<Error> PreferencesStore::load() {
  auto read = trellis::read_whole_file(path_, trellis::kMaxConfigFileSize);
  if (auto* failure = std::get_if<trellis::ReadFailure>(&read)) {
    if (failure->code == ENOENT) {
      set_keep_file(false);
      return trellis::make_dirs(dir_);
    }
    // A regular file refused without an errno is one over the size bound: the user's
    // bytes all the same.
    struct stat st {};
    if (failure->code == 0 && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      set_keep_file(true);
    return failure->error;
  }
  const std::string& bytes = std::get<std::string>(read);
  std::optional<Error> result;
  bool loaded = false;
  {
    std::unique_lock lock(table_mutex_);
    std::function<void()> hook;
    {
      std::lock_guard flags(flags_mutex_);
      hook = decode_hook_;
    }
    if (hook) hook();
    auto decoded = decode_preferences(bytes);
    std::lock_guard flags(flags_mutex_);
    if (auto* error = std::get_if<Error>(&decoded)) {
      result = *error;
      // An empty or blank file holds nothing to keep (a save of an older version
      // killed part-way leaves one); anything else is what someone wrote.
      keep_file_ = bytes.find_first_not_of(" \t\r\n") != std::string::npos;
    } else {
      keep_file_ = false;
      loaded =
          merge_preferences(table_, std::move(std::get<nlohmann::json>(decoded)),
                            [this](const std::string& key) { return unsaved_.count(key) > 0; });
    }
  }
  if (loaded) notify(ChangeOrigin::Load);
  return result;
}

void PreferencesStore::set_keep_file(bool keep) {
  std::lock_guard flags(flags_mutex_);
  keep_file_ = keep;
}

void PreferencesStore::establish_watch() {
  watcher_->ensure_and_watch(dir_);
}

void PreferencesStore::on_dir_event(const trellis::DirEvent& event) {
  if (event.removal()) {
    establish_watch();  // re-creates a deleted directory; no reload
    return;
  }
  {
    std::lock_guard lock(flags_mutex_);
    if (just_saved_) return;  // most likely the store's own save
  }
  if (auto error = load()) trellis::report_error("Preferences load error:", *error);
}

}  // namespace vistrel
