/*
 * Takes the part of a second X client for the CLIPBOARD selection, as owner or as reader. A
 * ClipboardOwner claims the selection in its constructor, then hands its connection to a thread
 * that answers each request by writing into the requestor's property; the destructor stops that
 * thread through an eventfd. The thread clears an atomic flag when another client takes over, and
 * owns() reads it. read_clipboard works the other way round: it asks the owner to write into a
 * property of its own window and waits for the notice.
 */
#include "x11_clipboard.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

struct Connection {
  Display* dpy = nullptr;
  ::Window window = 0;
  Atom clipboard = 0, utf8 = 0, targets = 0, property = 0;

  Connection() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) throw std::runtime_error("cannot open the X display for the clipboard");
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    targets = XInternAtom(dpy, "TARGETS", False);
    property = XInternAtom(dpy, "TESTSUPPORT_CLIPBOARD", False);
  }
  ~Connection() {
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Waits up to `ms` for the connection to have something to read; false on timeout.
  bool wait_readable(int ms) const {
    // Xlib may already have read events into its own queue, where poll cannot see them, so the
    // queue is checked before waiting on the socket.
    if (XPending(dpy) > 0) return true;
    pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
    return poll(&fd, 1, ms) > 0;
  }
};

}  // namespace

struct ClipboardOwner::Impl {
  Connection x;
  std::string text;
  std::atomic<bool> owning{false};
  int stop_fd = eventfd(0, EFD_CLOEXEC);
  std::thread thread;

  void answer(const XSelectionRequestEvent& req) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = req.display;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // None tells the requestor the conversion was refused, and it stays for targets not handled
    // below.
    reply.property = None;
    // A requestor that names no property follows an old convention: the target atom serves as the
    // property.
    const Atom into = req.property != None ? req.property : req.target;
    if (req.target == x.targets) {
      const Atom offered[] = {x.targets, x.utf8, XA_STRING};
      XChangeProperty(x.dpy, req.requestor, into, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
      reply.property = into;
    } else if (req.target == x.utf8 || req.target == XA_STRING) {
      XChangeProperty(x.dpy, req.requestor, into, req.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
      reply.property = into;
    }
    XSendEvent(x.dpy, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(x.dpy);
  }

  void run() {
    for (;;) {
      while (XPending(x.dpy) > 0) {
        XEvent e;
        XNextEvent(x.dpy, &e);
        if (e.type == SelectionRequest) answer(e.xselectionrequest);
        if (e.type == SelectionClear) owning = false;
      }
      // No timeout: the thread sleeps until the server sends something or the destructor writes to
      // stop_fd.
      pollfd fds[2] = {{ConnectionNumber(x.dpy), POLLIN, 0}, {stop_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
    }
  }
};

ClipboardOwner::ClipboardOwner(std::string text) : impl_(std::make_unique<Impl>()) {
  impl_->text = std::move(text);
  XSetSelectionOwner(impl_->x.dpy, impl_->x.clipboard, impl_->x.window, CurrentTime);
  // Asking for the owner is a round trip, so it shows whether the server granted the request.
  impl_->owning = XGetSelectionOwner(impl_->x.dpy, impl_->x.clipboard) == impl_->x.window;
  XFlush(impl_->x.dpy);
  if (!impl_->owning) throw std::runtime_error("could not take the CLIPBOARD selection");
  // Started last, so that from here on only this thread uses the connection.
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

ClipboardOwner::~ClipboardOwner() {
  const uint64_t one = 1;
  (void)!write(impl_->stop_fd, &one, sizeof one);
  // The join comes before the descriptor is closed and impl_ frees the connection, since run()
  // uses both.
  impl_->thread.join();
  close(impl_->stop_fd);
}

bool ClipboardOwner::owns() const {
  return impl_->owning;
}

std::optional<std::string> read_clipboard(int timeout_ms) {
  Connection x;
  if (XGetSelectionOwner(x.dpy, x.clipboard) == None) return std::nullopt;
  XConvertSelection(x.dpy, x.clipboard, x.utf8, x.property, x.window, CurrentTime);
  XFlush(x.dpy);
  // One deadline covers the whole exchange, so unrelated events cannot lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !x.wait_readable(static_cast<int>(left))) return std::nullopt;
    while (XPending(x.dpy) > 0) {
      XEvent e;
      XNextEvent(x.dpy, &e);
      if (e.type != SelectionNotify || e.xselection.selection != x.clipboard) continue;
      // The owner could not give the text as UTF8_STRING.
      if (e.xselection.property == None) return std::nullopt;
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      std::optional<std::string> out;
      if (XGetWindowProperty(x.dpy, x.window, x.property, 0, 1 << 20, True, AnyPropertyType, &type,
                             &format, &count, &after, &data) == Success &&
          data && format == 8) {
        out = std::string(reinterpret_cast<const char*>(data), count);
      }
      if (data) XFree(data);
      return out;
    }
  }
}

}  // namespace testsupport
