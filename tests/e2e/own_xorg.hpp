#pragma once
// X.Org's own server with the dummy video driver, for what Xvfb does not have: real
// RandR outputs and monitors (sixteen outputs DUMMY0..15, of which the first is
// connected), whose modes and positions xrandr sets as on a desktop with several
// screens. Each server has its own configuration and log in a temporary folder and
// takes a free display number itself. Xorg has to run as root.

#include <memory>
#include <string>
#include <vector>

#include "own_x_server.hpp"
#include "support/process.hpp"
#include "support/support.hpp"
#include "support/window_manager.hpp"
#include "vistrel_fixture.hpp"

// Xlib after the test headers: its macros (None, Bool) clash with them.
#include <X11/Xlib.h>

namespace e2e {

class OwnXorg {
 public:
  OwnXorg() {
    testsupport::write_file(dir_.file("xorg.conf"), R"(Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
)");
    std::filesystem::create_directories(dir_.file("conf.d"));
    // The server takes the first free display number itself and says which once it
    // takes connections (see OwnXServer).
    server_ = std::make_unique<testsupport::Process>(testsupport::Process::Options{
        .args = {"Xorg", "-displayfd", "1", "-config", dir_.file("xorg.conf"), "-configdir",
                 dir_.file("conf.d"), "-logfile", dir_.file("xorg.log"), "-noreset", "-nolisten",
                 "tcp"}});
    name_ = display_number_of(*server_);
    if (name_.empty()) server_.reset();
  }
  ~OwnXorg() {
    wm_.reset();
    if (!server_) return;
    server_->signal(SIGTERM);
    server_->wait_exit(5000);
  }
  OwnXorg(const OwnXorg&) = delete;
  OwnXorg& operator=(const OwnXorg&) = delete;

  bool up() const { return server_ != nullptr; }
  const std::string& name() const { return name_; }
  std::string log() const { return dir_.file("xorg.log"); }

  // Runs xrandr with these arguments on this server; whether it succeeded.
  bool xrandr(std::vector<std::string> args) {
    args.insert(args.begin(), "xrandr");
    testsupport::Process p({.args = args, .env = {{"DISPLAY", name_}}});
    return p.wait_exit(10000) == 0;
  }

  // Starts openbox on the server (its system configuration) and waits until it has
  // taken over; false when it does not.
  bool start_window_manager(testsupport::XDisplay& x) {
    wm_ = std::make_unique<testsupport::Process>(testsupport::Process::Options{
        .args = {"openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"},
        .env = {{"DISPLAY", name_}}});
    const bool managing =
        testsupport::eventually([&] { return !testsupport::window_manager_name(x).empty(); },
                                std::chrono::milliseconds(20000));
    return managing && testsupport::wait_until_managing(x);
  }

 private:
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::Process> server_;
  std::unique_ptr<testsupport::Process> wm_;
  std::string name_;
};

}  // namespace e2e
