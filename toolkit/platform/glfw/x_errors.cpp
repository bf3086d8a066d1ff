#include "toolkit/platform/glfw/x_errors.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "toolkit/core/error_report.hpp"
#include "toolkit/platform/glfw/glfw_platform.hpp"

namespace trellis {

namespace {
thread_local XErrorTrap* t_trap = nullptr;
}  // namespace

XErrorTrap::XErrorTrap() : outer_(t_trap) {
  t_trap = this;
}
XErrorTrap::~XErrorTrap() {
  t_trap = outer_;
}

int XErrorTrap::sync(Display* display) {
  XSync(display, False);
  return errors_;
}

// True (after counting it) when the thread that meets the error is trapping errors.
int count_trapped_error() {
  if (!t_trap) return 0;
  ++t_trap->errors_;
  return 1;
}

namespace {

// Xlib's own handler of protocol errors prints outside the logger and ends the
// process. A request the server refuses is one failed operation: it is reported
// through the logger and the program carries on.
int on_x_error(Display* display, XErrorEvent* e) {
  if (count_trapped_error()) return 0;
  char text[256] = {};
  XGetErrorText(display, e->error_code, text, sizeof text - 1);
  const std::string code = std::to_string(e->request_code);
  char request[128] = {};
  XGetErrorDatabaseText(display, "XRequest", code.c_str(), "", request, sizeof request - 1);
  std::string cause = text;
  cause += request[0] ? std::string(" in ") + request
                      : " in request " + code + "." + std::to_string(e->minor_code);
  report_error("X protocol error", cause);
  return 0;
}

// Xlib calls this on whichever thread finds the connection gone (the loop's, or the
// drawing thread's while it presents) and ends the process if it returns. Nothing more
// can be asked of the server, and other threads may hold the connection's lock, so
// the report is written and the process ends here, without running exit handlers that
// would wait for those threads.
int on_x_io_error(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  report_error("X connection lost", std::string("the X server ") + (name && *name ? name : "") +
                                        " closed the connection or can no longer be reached");
  std::_Exit(1);
}

}  // namespace

void install_x_error_handlers() {
  XSetErrorHandler(on_x_error);
  XSetIOErrorHandler(on_x_io_error);
}

}  // namespace trellis
