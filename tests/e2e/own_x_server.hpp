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
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/support.hpp"
#include "vistrel_fixture.hpp"

// Xlib after the test headers: its macros (None, Bool) clash with them.
#include <X11/Xlib.h>

namespace e2e {

// An Xvfb of its own on a free display number, with extra arguments.
class OwnXServer {
 public:
  // `screen`: Xvfb's WxHxD of screen 0.
  explicit OwnXServer(const std::vector<std::string>& extra,
                      const std::string& screen = "2560x1600x24") {
    // Numbers from one that depends on this process, so that test programs running at
    // the same time do not race for the same one.
    // and each server of this process a number of its own: the one before may still be
    // going away and answer for a moment.
    static int made = 0;
    const int first = 140 + int((getpid() + 61 * made++) % 400);
    for (int n = first; n < first + 60 && !server_; ++n) {
      std::vector<std::string> args = {
          "Xvfb", ":" + std::to_string(n), "-screen", "0", screen, "-nolisten", "tcp"};
      args.insert(args.end(), extra.begin(), extra.end());
      if (std::find(extra.begin(), extra.end(), "-dpi") == extra.end())
        args.insert(args.end(), {"-dpi", "96"});
      // A number another server holds makes this one give up at once (a lock left by a
      // server that died is taken over by Xvfb itself).
      server_ = std::make_unique<testsupport::Process>(testsupport::Process::Options{.args = args});
      name_ = ":" + std::to_string(n);
      // Up once it takes a connection (a socket left by a server that died takes none).
      auto answers = [&] {
        Display* d = XOpenDisplay(name_.c_str());
        if (d) XCloseDisplay(d);
        return d != nullptr;
      };
      const bool up = testsupport::eventually([&] { return !server_->running() || answers(); },
                                              std::chrono::milliseconds(5000));
      // Ours, still running after a moment (not one that gave way to a server already
      // there).
      if (up && server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!up || !server_->running()) server_.reset();
    }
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
