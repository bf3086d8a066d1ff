/*
 * Hands out and replaces one string, copying it while the mutex is held.
 */
#include "toolkit/input/clipboard.hpp"

namespace trellis {

std::string MemoryClipboard::get() {
  std::lock_guard guard(mutex_);
  return text_;
}

void MemoryClipboard::set(const std::string& text) {
  std::lock_guard guard(mutex_);
  text_ = text;
}

}  // namespace trellis
