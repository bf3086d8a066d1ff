#pragma once
// The X clipboard as another program sees it: a separate client that owns the
// CLIPBOARD selection with a text, as an editor or a browser does after a copy, and a
// read of whatever the current owner offers. Both use their own connection to the
// display named by DISPLAY.
//
//   testsupport::ClipboardOwner other("192.168.7.7");  // "copied" elsewhere
//   ... the program pastes ...
//   EXPECT_EQ(testsupport::read_clipboard(), "what the program copied");

#include <memory>
#include <optional>
#include <string>

namespace testsupport {

class ClipboardOwner {
 public:
  // Takes the CLIPBOARD selection and answers requests for it (as UTF8_STRING,
  // STRING or TARGETS) on a thread of its own until destroyed or until another client
  // takes the selection. Throws std::runtime_error when the display cannot be opened.
  explicit ClipboardOwner(std::string text);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Whether it still owns the selection (another client took it when not).
  bool owns() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The CLIPBOARD selection's text (UTF8_STRING) from its owner; nullopt when nobody
// owns it or no answer comes within `timeout_ms`.
std::optional<std::string> read_clipboard(int timeout_ms = 5000);

}  // namespace testsupport
