#pragma once
// Text exchange with the desktop clipboard.

#include <mutex>
#include <string>

namespace trellis {

// The platform supplies one that talks to the window system on the loop's thread;
// headless windows use an in-memory one.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string get() = 0;
  virtual void set(const std::string& text) = 0;
};

// A clipboard that lives in memory: the default of a window until the platform gives
// it the desktop's. Thread-safe.
class MemoryClipboard final : public Clipboard {
 public:
  std::string get() override;
  void set(const std::string& text) override;

 private:
  std::mutex mutex_;
  std::string text_;
};

}  // namespace trellis
