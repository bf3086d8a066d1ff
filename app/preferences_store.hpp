#pragma once
// The application's key-value preferences, kept in memory and mirrored in
// "preferences.json" in the directory named by the application identifier inside the
// toolkit configuration directory.
//
// Every change is written to the file at once (or, within 100 ms of the end of a
// save, by one catch-up save 100 ms after it); the file is reloaded whenever its
// directory changes; nothing is written at exit.
//
// A save replaces the file in one step (trellis::replace_file), so that neither a
// crash, a full disk nor another instance reading at that moment ever meets it empty
// or half-written. A file that exists but cannot be decoded (a hand edit gone wrong)
// is reported by the load and never overwritten: the run goes on with the table in
// memory, and saves are refused, each with its report, until a load succeeds again.
//
// Threads: read_text, read_bool, write_text and add_change_listener may be called
// from any thread. The store runs a directory watcher thread (reloads), a timer
// thread (catch-up saves) and one short-lived task per change listener per change.
// The destructor stops and joins all of them; no call may be running or start
// during destruction.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "toolkit/core/error_report.hpp"
#include "toolkit/io/atomic_write.hpp"
#include "toolkit/io/dir_watcher.hpp"

namespace vistrel {

class PreferencesStore {
 public:
  // Where a change notification comes from: a write through the store, or a load
  // of the file into the table.
  enum class ChangeOrigin { Write, Load };
  using ChangeListener = std::function<void(ChangeOrigin)>;

  // How long after the end of a save further changes wait for the catch-up save.
  static constexpr std::chrono::milliseconds kSaveWindow{100};

  // Opens the store of the application `app_id`: registers the file writer, starts
  // watching the file's directory (creating it when missing) and loads the file.
  // Never fails; problems are reported in the log.
  explicit PreferencesStore(std::string_view app_id);
  ~PreferencesStore();
  PreferencesStore(const PreferencesStore&) = delete;
  PreferencesStore& operator=(const PreferencesStore&) = delete;

  // The stored text under `key`; `fallback` when there is no entry, and also when
  // the entry is not a text (a number, boolean, list, object or null put into the
  // file by hand): such an entry counts as absent.
  std::string read_text(std::string_view key, std::string_view fallback) const;

  // Stores `value` under `key` (replacing a value of any type), notifies every change
  // listener and returns when they have all finished: the file has then been saved,
  // or the failure reported, unless the save was put off to the catch-up save.
  // Does nothing, and notifies nobody, when exactly that text is stored already.
  void write_text(std::string_view key, std::string_view value);

  // The stored boolean under `key`; `fallback` when there is no entry; false for an
  // entry of any other type.
  bool read_bool(std::string_view key, bool fallback) const;

  // Adds a listener, called for every change on a task of its own; the change's
  // caller waits for all listeners. Listeners must not call write_text.
  void add_change_listener(ChangeListener listener);

  // The preferences file.
  const std::string& path() const { return path_; }

  // For tests: the file-system calls through which saves replace the file (the
  // system's when never set). Set it before anything saves; `calls` must outlive the
  // store.
  void set_file_calls(trellis::FileCalls& calls) { file_calls_ = &calls; }

  // For tests: called during every load of the file with the table's write lock
  // held, after the file's bytes have been read and before they are decoded.
  void set_decode_hook(std::function<void()> hook);

 private:
  std::optional<trellis::Error> load();
  void set_keep_file(bool keep);
  void notify(ChangeOrigin origin);
  // The file writer: the change listener that saves the table.
  void on_change(ChangeOrigin origin);
  // A save (the just-saved flag already set by the caller); starts the timer.
  std::optional<trellis::Error> save();
  void timer_loop();
  void establish_watch();
  void on_dir_event(const trellis::DirEvent& event);

  const std::string path_;
  const std::string dir_;

  mutable std::shared_mutex table_mutex_;
  nlohmann::json table_ = nlohmann::json::object();  // guarded by table_mutex_

  std::mutex listeners_mutex_;
  std::vector<ChangeListener> listeners_;  // guarded by listeners_mutex_

  // The flag lock; taken after table_mutex_ where both are held.
  std::mutex flags_mutex_;
  bool just_saved_ = false;            // a save runs or ended less than kSaveWindow ago
  bool changed_while_saving_ = false;  // a change came in while just_saved_ was set
  // Keys written through write_text that no save has yet put on disk, with the
  // number of the write. A load leaves these entries alone, so that a reload of the
  // older file never takes back a change that is on its way to the file.
  std::map<std::string, uint64_t, std::less<>> unsaved_;
  uint64_t write_count_ = 0;
  // The file on disk holds content that the last load could not take (a syntax error,
  // a top-level value that is no object, more than the size bound): saves leave it
  // alone, so that what the user wrote is never lost, until a load succeeds again.
  bool keep_file_ = false;
  std::optional<std::chrono::steady_clock::time_point> timer_due_;
  bool stopping_ = false;
  std::condition_variable timer_cv_;
  std::function<void()> decode_hook_;
  std::atomic<trellis::FileCalls*> file_calls_{&trellis::system_file_calls()};

  std::thread timer_thread_;
  std::unique_ptr<trellis::DirWatcher> watcher_;
};

}  // namespace vistrel
