#pragma once
// An X server (Xvfb) of a test's own, on a display number no other test program uses
// at the same time, for the cases the shared test display does not have: another
// depth or visual, missing extensions, a server that goes away.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/support.hpp"
#include "vistrel_fixture.hpp"

// Xlib after the test headers: its macros (None, Bool) clash with them.
#include <X11/Xlib.h>

namespace e2e {

// The display an X server started with "-displayfd 1" took, as ":N", once it takes
// connections; empty when it ended or said nothing within the time.
inline std::string display_number_of(testsupport::Process& server) {
  std::string number;
  testsupport::eventually(
      [&] {
        const std::string out = server.stdout_text();
        if (const size_t end = out.find('\n'); end != std::string::npos) {
          number = out.substr(0, end);
          return true;
        }
        return !server.running();
      },
      std::chrono::milliseconds(20000));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      !server.running())
    return {};
  return ":" + number;
}

// An Xvfb of its own on a free display number, with extra arguments.
class OwnXServer {
 public:
  // `screen`: Xvfb's WxHxD of screen 0.
  explicit OwnXServer(const std::vector<std::string>& extra,
                      const std::string& screen = "2560x1600x24") {
    // The server takes the first free display number itself and says which on its
    // standard output once it takes connections: nothing to guess, no number two
    // servers of tests running at the same time could both take.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "1",         "-screen",
                                     "0",    screen,       "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "-dpi") == extra.end())
      args.insert(args.end(), {"-dpi", "96"});
    server_ = std::make_unique<testsupport::Process>(testsupport::Process::Options{.args = args});
    name_ = display_number_of(*server_);
    if (name_.empty()) server_.reset();
  }
  // Ends the server so that it removes its socket and lock.
  ~OwnXServer() {
    if (!server_) return;
    server_->signal(SIGTERM);
    server_->wait_exit(5000);
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  const std::string& name() const { return name_; }
  bool up() const { return server_ != nullptr; }
  // Ends the server at once, as a crash or a lost network would.
  void kill() {
    if (!server_) return;
    server_->signal(SIGKILL);
    server_->wait_exit(5000);
    server_.reset();
  }

 private:
  std::unique_ptr<testsupport::Process> server_;
  std::string name_;
};

}  // namespace e2e
