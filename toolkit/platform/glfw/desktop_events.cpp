#include "toolkit/platform/glfw/desktop_events.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "toolkit/platform/glfw/glfw_platform.hpp"

// Xlib's internal header (XESetWireToEvent, the wire's xEvent) defines min and max as
// macros: it comes after every other header, and they go again.
// clang-format off
#include <X11/extensions/Xrandr.h>
#include <X11/Xproto.h>
#include <X11/Xlibint.h>
// clang-format on
#undef min
#undef max

namespace trellis {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// What the hooks look at and set. Written on the loop's thread before the hooks go in
// and after they are out, except the manager's window, which changes while they are in.
struct Watched {
  ::Window root = 0;
  std::atomic<unsigned long> manager{0};
  Atom resource_manager = 0, workarea = 0, current_desktop = 0, xsettings = 0, manager_atom = 0,
       selection = 0;
  static constexpr int kDesktops = 16;
  Atom desktop_workareas[kDesktops] = {};
  int randr_base = -1;
  std::atomic<bool> monitors{false}, settings{false};
  WireToEvent old_property = nullptr, old_client = nullptr, old_destroy = nullptr,
              old_screen = nullptr, old_notify = nullptr;
};
Watched g_watched;

bool is_workarea_atom(Atom a) {
  if (a == g_watched.workarea || a == g_watched.current_desktop) return true;
  for (Atom d : g_watched.desktop_workareas) {
    if (a == d) return true;
  }
  return false;
}

Bool on_property(Display* d, XEvent* re, xEvent* wire) {
  const Bool queued = g_watched.old_property(d, re, wire);
  const XPropertyEvent& e = re->xproperty;
  if (e.window == g_watched.root) {
    if (e.atom == g_watched.resource_manager) g_watched.settings.store(true);
    else if (is_workarea_atom(e.atom)) g_watched.monitors.store(true);
  } else if (e.window == g_watched.manager.load() && e.atom == g_watched.xsettings) {
    g_watched.settings.store(true);
  }
  return queued;
}

Bool on_client_message(Display* d, XEvent* re, xEvent* wire) {
  const Bool queued = g_watched.old_client(d, re, wire);
  const XClientMessageEvent& e = re->xclient;
  // A manager announces that it took a selection (ICCCM's MANAGER message).
  if (e.window == g_watched.root && e.message_type == g_watched.manager_atom &&
      Atom(e.data.l[1]) == g_watched.selection)
    g_watched.settings.store(true);
  return queued;
}

Bool on_destroy(Display* d, XEvent* re, xEvent* wire) {
  const Bool queued = g_watched.old_destroy(d, re, wire);
  if (re->xdestroywindow.window == g_watched.manager.load()) g_watched.settings.store(true);
  return queued;
}

Bool on_screen_change(Display* d, XEvent* re, xEvent* wire) {
  const Bool queued = g_watched.old_screen(d, re, wire);
  g_watched.monitors.store(true);
  return queued;
}

Bool on_randr_notify(Display* d, XEvent* re, xEvent* wire) {
  const Bool queued = g_watched.old_notify(d, re, wire);
  g_watched.monitors.store(true);
  return queued;
}

void add_to_event_mask(Display* display, ::Window w, long mask) {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(display, w, &attrs)) return;
  XSelectInput(display, w, attrs.your_event_mask | mask);
}

}  // namespace

DesktopEvents::DesktopEvents(Display* display) : display_(display) {
  Watched& w = g_watched;
  w.root = DefaultRootWindow(display);
  // All in one request, one wait for the answers instead of one per name. Xlib keeps
  // them, so the readers of these properties that ask for the names later ask nothing.
  std::vector<std::string> names = {"RESOURCE_MANAGER",
                                    "_NET_WORKAREA",
                                    "_NET_CURRENT_DESKTOP",
                                    "_XSETTINGS_SETTINGS",
                                    "MANAGER",
                                    "_XSETTINGS_S" + std::to_string(DefaultScreen(display))};
  for (int i = 0; i < Watched::kDesktops; ++i)
    names.push_back("_GTK_WORKAREAS_D" + std::to_string(i));
  std::vector<char*> name_ptrs;
  for (std::string& n : names) name_ptrs.push_back(n.data());
  std::vector<Atom> atoms(names.size(), None);
  XInternAtoms(display, name_ptrs.data(), int(name_ptrs.size()), False, atoms.data());
  w.resource_manager = atoms[0];
  w.workarea = atoms[1];
  w.current_desktop = atoms[2];
  w.xsettings = atoms[3];
  w.manager_atom = atoms[4];
  w.selection = atoms[5];
  for (int i = 0; i < Watched::kDesktops; ++i) w.desktop_workareas[i] = atoms[size_t(6 + i)];
  w.monitors.store(false);
  w.settings.store(false);

  XLockDisplay(display);
  w.old_property = XESetWireToEvent(display, PropertyNotify, on_property);
  w.old_client = XESetWireToEvent(display, ClientMessage, on_client_message);
  w.old_destroy = XESetWireToEvent(display, DestroyNotify, on_destroy);
  int event_base = 0, error_base = 0;
  // RandR's own converters are in place once the extension has been asked for, so
  // these chain after them.
  if (XRRQueryExtension(display, &event_base, &error_base)) {
    w.randr_base = event_base;
    w.old_screen = XESetWireToEvent(display, event_base + RRScreenChangeNotify, on_screen_change);
    w.old_notify = XESetWireToEvent(display, event_base + RRNotify, on_randr_notify);
  }
  XUnlockDisplay(display);

  add_to_event_mask(display, w.root, PropertyChangeMask | StructureNotifyMask);
  // GLFW asked for output changes on the root window; the mask replaces this
  // connection's, so those stay in it.
  if (w.randr_base >= 0) {
    XRRSelectInput(display, w.root,
                   RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
  }
  find_settings_manager();
}

DesktopEvents::~DesktopEvents() {
  Watched& w = g_watched;
  XLockDisplay(display_);
  XESetWireToEvent(display_, PropertyNotify, w.old_property);
  XESetWireToEvent(display_, ClientMessage, w.old_client);
  XESetWireToEvent(display_, DestroyNotify, w.old_destroy);
  if (w.randr_base >= 0) {
    XESetWireToEvent(display_, w.randr_base + RRScreenChangeNotify, w.old_screen);
    XESetWireToEvent(display_, w.randr_base + RRNotify, w.old_notify);
  }
  XUnlockDisplay(display_);
  w.randr_base = -1;
  w.manager.store(0);
}

DesktopEvents::Changes DesktopEvents::take() {
  Changes c;
  c.monitors = g_watched.monitors.exchange(false);
  c.settings = g_watched.settings.exchange(false);
  if (c.settings) find_settings_manager();
  return c;
}

unsigned long DesktopEvents::settings_manager() const {
  return g_watched.manager.load();
}

void DesktopEvents::find_settings_manager() {
  XGrabServer(display_);  // the owner cannot go between finding it and watching it
  const ::Window owner = XGetSelectionOwner(display_, g_watched.selection);
  bool watched = false;
  if (owner != None) {
    XErrorTrap trap;
    add_to_event_mask(display_, owner, PropertyChangeMask | StructureNotifyMask);
    watched = trap.sync(display_) == 0;
  }
  XUngrabServer(display_);
  XFlush(display_);
  g_watched.manager.store(watched ? owner : 0);
}

}  // namespace trellis
