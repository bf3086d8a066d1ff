// The floor of the extra-window benchmark: raw Xlib. A main window ("Xlib floor");
// Space pressed in it opens another window of 480 x 480 ("Xlib floor window"), which
// is drawn, when it is exposed, with one XPutImage of a whole frame made when the
// window is. The least any program does to show a window on a key press.
//
//   bench_floor_xlib_window

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr int kSide = 480;

struct Extra {
  XImage* frame = nullptr;
};

::Window make_window(Display* d, int width, int height, const char* title) {
  const int screen = DefaultScreen(d);
  const ::Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(width),
                                         unsigned(height), 0, 0, 0);
  XStoreName(d, w, title);
  XSelectInput(d, w, ExposureMask | KeyPressMask | StructureNotifyMask);
  Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &close, 1);
  return w;
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int screen = DefaultScreen(d);
  const Atom close = XInternAtom(d, "WM_DELETE_WINDOW", False);
  const ::Window main_window = make_window(d, 400, 600, "Xlib floor");
  XMapWindow(d, main_window);
  GC gc = DefaultGC(d, screen);
  std::map<::Window, Extra> extras;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == KeyPress && e.xkey.window == main_window &&
        XLookupKeysym(&e.xkey, 0) == XK_space) {
      const ::Window w = make_window(d, kSide, kSide, "Xlib floor window");
      Extra& x = extras[w];
      char* pixels = static_cast<char*>(std::malloc(size_t(kSide) * kSide * 4));
      std::memset(pixels, 0x40, size_t(kSide) * kSide * 4);
      x.frame = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)),
                             ZPixmap, 0, pixels, kSide, kSide, 32, 0);
      XMapWindow(d, w);
    } else if (e.type == Expose && e.xexpose.count == 0) {
      auto it = extras.find(e.xexpose.window);
      if (it != extras.end())
        XPutImage(d, it->first, gc, it->second.frame, 0, 0, 0, 0, kSide, kSide);
    } else if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == close) {
      if (e.xclient.window == main_window) break;
      auto it = extras.find(e.xclient.window);
      if (it != extras.end()) {
        XDestroyImage(it->second.frame);
        XDestroyWindow(d, it->first);
        extras.erase(it);
      }
    }
  }
  XCloseDisplay(d);
  return 0;
}
