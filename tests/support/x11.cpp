/*
 * Answers queries about windows on the X server and injects keyboard and pointer input, all
 * through one Xlib connection held in XDisplay::Impl. Queries ask the server afresh on each call,
 * and the wait functions repeat such a query through eventually() until it holds or time runs out.
 * A window may vanish between two calls, so the process-wide error handler swallows X errors and
 * the queries read a failed call as "nothing there". Input goes through XTest and therefore lands
 * on whatever has the focus or lies under the pointer, so a test focuses a window or moves the
 * pointer first. Keys remapped for type_unicode() are server state, which the destructor restores
 * before it closes the connection.
 */
#include "x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "process.hpp"
#include "support.hpp"
#include "toolkit/io/utf8.hpp"

namespace testsupport {
namespace {

// Windows come and go under the test's feet; a BadWindow must not end the program.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

// A pixel of the screen as 0xRRGGBB, 8 bits a channel, whatever the screen's depth:
// each channel is taken out by the visual's mask and scaled to 0..255 (a 5-bit channel
// of 31 gives 255); a colour-mapped visual's pixel is looked up in its colour map.
class PixelReader {
 public:
  // Copies what it needs from the default visual, so rgb() makes no further server requests and
  // one reader can serve a whole image.
  explicit PixelReader(Display* dpy) {
    Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
    masks_[0] = v->red_mask;
    masks_[1] = v->green_mask;
    masks_[2] = v->blue_mask;
    mapped_ = v->c_class == PseudoColor || v->c_class == StaticColor || v->c_class == GrayScale ||
              v->c_class == StaticGray;
    if (mapped_) {
      const int n = v->map_entries;
      std::vector<XColor> colors(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) colors[size_t(i)].pixel = static_cast<unsigned long>(i);
      XQueryColors(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), colors.data(), n);
      // XColor channels have 16 bits and the upper 8 are kept: 0xffff becomes 0xff.
      for (const XColor& c : colors)
        map_.push_back(uint32_t(c.red >> 8) << 16 | uint32_t(c.green >> 8) << 8 | (c.blue >> 8));
    }
  }

  uint32_t rgb(unsigned long pixel) const {
    // An index beyond the colour map reads as black rather than past the end of the vector.
    if (mapped_) return pixel < map_.size() ? map_[pixel] : 0;
    uint32_t out = 0;
    // The masks are stored red, green, blue, so shifting by 8 before each channel leaves red in
    // the top byte.
    for (unsigned long mask : masks_) out = out << 8 | channel(pixel, mask);
    return out;
  }

 private:
  static uint32_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no lowest set bit, and the search for one below would never end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    // Adding half of max rounds to nearest. With the 5-bit mask 0xF800 the shift is 11 and max is
    // 31, so a channel of 16 gives (4080 + 15) / 31 = 132. The mask's bits must be contiguous for
    // max to be the channel's largest value.
    return uint32_t((((pixel & mask) >> shift) * 255 + max / 2) / max);
  }

  unsigned long masks_[3] = {};
  bool mapped_ = false;
  std::vector<uint32_t> map_;
};

}  // namespace

struct XDisplay::Impl {
  Display* dpy = nullptr;
  Atom net_wm_name = 0, utf8_string = 0, net_wm_pid = 0, wm_protocols = 0, wm_delete = 0;

  // Returns nullopt when the window or property is missing or the property has another type; a
  // property that is present but empty gives an empty string. The length is counted in 32-bit
  // units, so at most 65536 * 4 = 262144 bytes are read and a longer text is cut there.
  std::optional<std::string> text_property(::Window w, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, type, &actual, &format, &count,
                           &after, &data) != Success ||
        !data) {
      return std::nullopt;
    }
    std::string out(reinterpret_cast<char*>(data), count);
    XFree(data);
    // Checked only after XFree, because Xlib can hand back a buffer even when the type does not
    // match.
    if (actual != type) return std::nullopt;
    return out;
  }

  // A _NET_WM_NAME that is present but empty still wins over WM_NAME. A window with neither has
  // the title "", so a search for an empty title matches untitled windows too.
  std::string title(::Window w) {
    if (auto t = text_property(w, net_wm_name, utf8_string)) return *t;
    if (auto t = text_property(w, XA_WM_NAME, XA_STRING)) return *t;
    return {};
  }

  pid_t pid_of(::Window w) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(dpy, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &actual, &format, &count,
                           &after, &data) == Success &&
        data) {
      // Xlib delivers format 32 items as an array of long, even where long has 64 bits, hence the
      // cast through long*. A missing or malformed property leaves the pid 0.
      if (actual == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<long*>(data));
      XFree(data);
    }
    return pid;
  }

  // Walks the tree depth first and appends a parent before its children. The root is depth 0, so
  // windows down to three levels below it are tested. A pid of 0 or less switches that filter off.
  void collect(::Window w, const std::string& title_wanted, pid_t pid, std::vector<XWindow>& out,
               int depth) {
    if (title(w) == title_wanted && (pid <= 0 || pid_of(w) == pid)) out.push_back(w);
    if (depth >= 3) return;  // top-levels, and their frames under a window manager
    ::Window root_ret = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    // A window destroyed during the walk fails here and only its own branch is skipped.
    if (!XQueryTree(dpy, w, &root_ret, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) collect(children[i], title_wanted, pid, out, depth + 1);
    if (children) XFree(children);
  }

  // Keys of the keyboard that had no symbol, given to characters by type_unicode().
  std::vector<std::pair<char32_t, KeyCode>> unicode_keys;
  std::vector<KeyCode> free_keys;
  // Tells "not looked yet" from "all used up": free_keys is empty in both cases.
  bool free_keys_found = false;

  // Gives a character its key, remapping a free one the first time the character is seen. Each
  // distinct character uses up one key for the life of the connection, even one the keyboard
  // already has; repeats reuse theirs, so "abba" takes two keys.
  KeyCode unicode_key(char32_t c) {
    for (const auto& [cp, code] : unicode_keys)
      if (cp == c) return code;
    if (!free_keys_found) {
      free_keys_found = true;
      int min = 0, max = 0, per = 0;
      XDisplayKeycodes(dpy, &min, &max);
      KeySym* map = XGetKeyboardMapping(dpy, KeyCode(min), max - min + 1, &per);
      if (!map) return 0;
      for (int code = min; code <= max; ++code) {
        bool empty = true;
        // The table holds `per` symbols for each key, starting at key code min. With min 8 and per
        // 7, key code 10 has entries 14 to 20, and the key is free only when all of them are
        // NoSymbol.
        for (int k = 0; k < per; ++k) empty = empty && map[(code - min) * per + k] == NoSymbol;
        if (empty) free_keys.push_back(KeyCode(code));
      }
      XFree(map);
    }
    if (free_keys.empty()) throw std::runtime_error("XDisplay: no free key for a character");
    const KeyCode code = free_keys.back();
    free_keys.pop_back();
    // Latin-1 keysyms are the code points; the rest of Unicode is 0x1000000 + code point.
    const KeySym sym = c < 0x100 ? KeySym(c) : KeySym(0x1000000 + c);
    KeySym both[2] = {sym, sym};  // the same with Shift
    XChangeKeyboardMapping(dpy, code, 2, both, 1);
    // The server has the new mapping once this returns, so a press sent afterwards carries the new
    // symbol.
    XSync(dpy, False);
    unicode_keys.emplace_back(c, code);
    return code;
  }

  // The mapping belongs to the server and would outlive this connection; left in place, it would
  // leave later connections fewer free keys.
  void free_unicode_keys() {
    for (const auto& key : unicode_keys) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(dpy, key.second, 2, none, 1);
    }
    unicode_keys.clear();
    XSync(dpy, False);
  }

  // Finds the key that carries the symbol, whatever shift level it is on; the caller has to hold
  // Shift itself. On a US layout "colon" gives the semicolon key.
  KeyCode keycode(const std::string& name) {
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) throw std::runtime_error("XDisplay: unknown keysym " + name);
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) throw std::runtime_error("XDisplay: no key for " + name);
    return code;
  }
};

XDisplay::XDisplay() : impl_(new Impl) {
  static std::once_flag handler_once;
  // Xlib keeps one error handler for the whole process, not one per display, so the first XDisplay
  // installs it for all.
  std::call_once(handler_once, [] { XSetErrorHandler(ignore_x_errors); });
  impl_->dpy = XOpenDisplay(nullptr);
  if (!impl_->dpy) {
    // The destructor does not run for an object whose constructor throws, so impl_ is released
    // here.
    delete impl_;
    const char* name = std::getenv("DISPLAY");
    throw std::runtime_error(std::string("XDisplay: cannot open display ") +
                             (name ? name : "(DISPLAY unset)"));
  }
  // False makes the server create an atom that does not exist yet, so these are usable even when
  // no other client has used the names.
  impl_->net_wm_name = XInternAtom(impl_->dpy, "_NET_WM_NAME", False);
  impl_->utf8_string = XInternAtom(impl_->dpy, "UTF8_STRING", False);
  impl_->net_wm_pid = XInternAtom(impl_->dpy, "_NET_WM_PID", False);
  impl_->wm_protocols = XInternAtom(impl_->dpy, "WM_PROTOCOLS", False);
  impl_->wm_delete = XInternAtom(impl_->dpy, "WM_DELETE_WINDOW", False);
}

XDisplay::~XDisplay() {
  // Needs the connection still open, so it comes before XCloseDisplay.
  impl_->free_unicode_keys();
  XCloseDisplay(impl_->dpy);
  delete impl_;
}

void* XDisplay::native() const {
  // The connection stays owned by this object and is closed by its destructor; callers must not
  // close it.
  return impl_->dpy;
}
XWindow XDisplay::root() const {
  return DefaultRootWindow(impl_->dpy);
}
int XDisplay::screen_width() const {
  return DisplayWidth(impl_->dpy, DefaultScreen(impl_->dpy));
}
int XDisplay::screen_height() const {
  return DisplayHeight(impl_->dpy, DefaultScreen(impl_->dpy));
}

std::vector<XWindow> XDisplay::find_windows(const std::string& title, pid_t pid) {
  std::vector<XWindow> out;
  impl_->collect(root(), title, pid, out, 0);
  return out;
}

// Walks the tree anew on every try and takes the first match that is viewable, passing over
// matches that exist but are not mapped yet. On timeout `found` keeps its initial 0.
XWindow XDisplay::wait_for_window(const std::string& title, pid_t pid, int timeout_ms) {
  XWindow found = 0;
  eventually(
      [&] {
        for (XWindow w : find_windows(title, pid)) {
          if (viewable(w)) {
            found = w;
            return true;
          }
        }
        return false;
      },
      std::chrono::milliseconds(timeout_ms));
  return found;
}

bool XDisplay::wait_for_window_gone(XWindow window, int timeout_ms) {
  return eventually([&] { return !viewable(window); }, std::chrono::milliseconds(timeout_ms));
}

std::string XDisplay::title(XWindow window) {
  return impl_->title(window);
}

// IsViewable requires every ancestor to be mapped as well, so a mapped window inside an unmapped
// frame counts as not viewable. A destroyed window gives false, which wait_for_window_gone()
// relies on.
bool XDisplay::viewable(XWindow window) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(impl_->dpy, window, &attrs)) return false;
  return attrs.map_state == IsViewable;
}

std::optional<XDisplay::ClassHint> XDisplay::class_hint(XWindow window) {
  XClassHint hint{};
  if (!XGetClassHint(impl_->dpy, window, &hint)) return std::nullopt;
  // Xlib allocates both strings, so they are copied before being freed.
  ClassHint out{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

std::optional<XDisplay::Geometry> XDisplay::geometry(XWindow window) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(impl_->dpy, window, &attrs)) return std::nullopt;
  int x = 0, y = 0;
  ::Window child = 0;
  // attrs.x and attrs.y are relative to the parent, which is the frame under a window manager, so
  // the window's own origin is translated to the root instead. Without borders, a window at (1,
  // 20) in a frame at (100, 50) gives (101, 70).
  if (!XTranslateCoordinates(impl_->dpy, window, root(), 0, 0, &x, &y, &child)) return std::nullopt;
  return Geometry{x, y, attrs.width, attrs.height};
}

// Returns the last geometry seen even when `pred` never held, so a result alone does not mean
// success; it is nullopt if the window was gone at the last try.
std::optional<XDisplay::Geometry> XDisplay::wait_for_geometry(
    XWindow window, const std::function<bool(const Geometry&)>& pred, int timeout_ms) {
  std::optional<Geometry> last;
  eventually(
      [&] {
        last = geometry(window);
        return last && pred(*last);
      },
      std::chrono::milliseconds(timeout_ms));
  return last;
}

XDisplay::SizeWait XDisplay::wait_for_size(XWindow window, int width, int height, int timeout_ms) {
  SizeWait out;
  out.last = wait_for_geometry(
      window, [&](const Geometry& g) { return g.width == width && g.height == height; },
      timeout_ms);
  // Compared again because wait_for_geometry() returns a geometry on timeout too.
  out.reached = out.last && out.last->width == width && out.last->height == height;
  return out;
}

void XDisplay::send_delete_window(XWindow window) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = impl_->wm_protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(impl_->wm_delete);
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // It is only a request: the program may keep its window open, so wait with
  // wait_for_window_gone().
  XSendEvent(impl_->dpy, window, False, NoEventMask, &ev);
  XFlush(impl_->dpy);
}

bool XDisplay::ping(XWindow window, int timeout_ms) {
  // A connection of its own, listening on the root window (where the answer goes),
  // leaves this one's events as they are.
  Display* dpy = XOpenDisplay(DisplayString(impl_->dpy));
  if (!dpy) return false;
  const ::Window root = DefaultRootWindow(dpy);
  // Selected before the ping is sent on the same connection, so even an immediate answer is
  // caught. Answers are sent to the root window with a substructure mask.
  XSelectInput(dpy, root, SubstructureNotifyMask);
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  static std::atomic<long> token{
      0x5e17};  // tells this answer from those to a window manager's pings
  // The program echoes the message's data, so this number comes back in l[3]. The atomic increment
  // keeps simultaneous pings from sharing one.
  const long mine = ++token;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = impl_->wm_protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(ping);
  ev.xclient.data.l[1] = CurrentTime;
  ev.xclient.data.l[2] = static_cast<long>(window);
  ev.xclient.data.l[3] = mine;
  XSendEvent(dpy, window, False, NoEventMask, &ev);
  XFlush(dpy);
  const bool answered = eventually(
      [&] {
        XEvent e;
        // Does not block: it discards client messages meant for others until the queue is empty,
        // then leaves the waiting to eventually().
        while (XCheckTypedWindowEvent(dpy, root, ClientMessage, &e)) {
          if (e.xclient.message_type == impl_->wm_protocols &&
              e.xclient.data.l[0] == static_cast<long>(ping) && e.xclient.data.l[3] == mine)
            return true;
        }
        return false;
      },
      std::chrono::milliseconds(timeout_ms));
  XCloseDisplay(dpy);
  return answered;
}

void XDisplay::resize(XWindow window, int width, int height) {
  // Width and height must be positive. A window manager may intercept the request and choose
  // another size, and this does not wait for the outcome; use wait_for_size() for that.
  XResizeWindow(impl_->dpy, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(impl_->dpy);
}

void XDisplay::focus(XWindow window) {
  XRaiseWindow(impl_->dpy, window);
  // The server refuses the focus to a window that is not viewable, and that error is ignored, so
  // wait for the window to be mapped first.
  XSetInputFocus(impl_->dpy, window, RevertToPointerRoot, CurrentTime);
  XSync(impl_->dpy, False);
}

XWindow XDisplay::input_focus() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(impl_->dpy, &focus, &revert);
  // PointerRoot and None are special constants, not window ids.
  return focus == PointerRoot || focus == None ? 0 : focus;
}

bool XDisplay::wait_for_focus(XWindow window, int timeout_ms) {
  return eventually([&] { return input_focus() == window; }, std::chrono::milliseconds(timeout_ms));
}

void XDisplay::key(const std::string& keysym, const std::vector<std::string>& modifiers) {
  // All names are resolved before the first event, so an unknown one throws without leaving a
  // modifier held down.
  std::vector<KeyCode> mods;
  for (const auto& m : modifiers) mods.push_back(impl_->keycode(m));
  const KeyCode code = impl_->keycode(keysym);
  // Each event a few milliseconds after the one before, as typing is: key events with
  // the same server time stamp are taken for duplicates (GLFW drops a press whose time
  // equals the previous press's).
  constexpr unsigned long kKeyGapMs = 4;
  for (KeyCode m : mods) XTestFakeKeyEvent(impl_->dpy, m, True, kKeyGapMs);
  XTestFakeKeyEvent(impl_->dpy, code, True, kKeyGapMs);
  XTestFakeKeyEvent(impl_->dpy, code, False, kKeyGapMs);
  // Modifiers are released in reverse order: Control, Shift and Tab go down in turn, then Tab,
  // Shift and Control come up.
  for (auto it = mods.rbegin(); it != mods.rend(); ++it)
    XTestFakeKeyEvent(impl_->dpy, *it, False, kKeyGapMs);
  XSync(impl_->dpy, False);
}

// Letters and digits are their own keysym names; punctuation needs a case in the switch. "A:"
// becomes Shift_L with "a", then Shift_L with "colon".
void XDisplay::type_text(const std::string& text) {
  for (char c : text) {
    const bool upper = c >= 'A' && c <= 'Z';
    std::string name;
    switch (c) {
      case ' ':
        name = "space";
        break;
      case '.':
        name = "period";
        break;
      case ':':
        name = "colon";
        break;
      case '-':
        name = "minus";
        break;
      case '/':
        name = "slash";
        break;
      case '_':
        name = "underscore";
        break;
      default:
        name = std::string(1, c);
    }
    // Characters that need Shift on a US layout.
    const bool shifted = upper || c == ':' || c == '_';
    key(upper ? std::string(1, static_cast<char>(c - 'A' + 'a')) : name,
        shifted ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{});
  }
}

void XDisplay::type_unicode(const std::string& utf8) {
  constexpr unsigned long kKeyGapMs = 4;  // as key() has it
  for (size_t i = 0; i < utf8.size();) {
    // next_code_point() moves i past the character it reads, which is why the loop has no
    // increment.
    const KeyCode code = impl_->unicode_key(trellis::next_code_point(utf8, i));
    XTestFakeKeyEvent(impl_->dpy, code, True, kKeyGapMs);
    XTestFakeKeyEvent(impl_->dpy, code, False, kKeyGapMs);
    XSync(impl_->dpy, False);
  }
}

void XDisplay::move_pointer(int x, int y) {
  // The last argument is a delay in milliseconds here, and CurrentTime is 0, so the event happens
  // at once.
  XTestFakeMotionEvent(impl_->dpy, DefaultScreen(impl_->dpy), x, y, CurrentTime);
  XSync(impl_->dpy, False);
}

// The server keeps the button down until a release is sent, so each press needs one.
void XDisplay::button(int button, bool press) {
  XTestFakeButtonEvent(impl_->dpy, static_cast<unsigned>(button), press ? True : False,
                       CurrentTime);
  XSync(impl_->dpy, False);
}

void XDisplay::click(int x, int y, int b) {
  // Button events carry no position and act where the pointer is, so the move comes first.
  move_pointer(x, y);
  button(b, true);
  button(b, false);
}

// A failed read, such as a point off the screen, gives 0, the same as black. Each call builds a
// PixelReader, so use pixels() for an area.
uint32_t XDisplay::pixel(int x, int y) {
  XImage* img = XGetImage(impl_->dpy, root(), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  const unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return PixelReader(impl_->dpy).rgb(p);
}

std::vector<uint32_t> XDisplay::pixels(int x, int y, int width, int height) {
  std::vector<uint32_t> out;
  if (width <= 0 || height <= 0) return out;
  // One request fetches the whole rectangle, which must lie within the screen. In the result the
  // pixel at column 3, row 2 of a 10 wide rectangle has index 23.
  XImage* img = XGetImage(impl_->dpy, root(), x, y, width, height, AllPlanes, ZPixmap);
  if (!img) return out;
  out.reserve(size_t(width) * height);
  const PixelReader reader(impl_->dpy);
  for (int yy = 0; yy < height; ++yy) {
    for (int xx = 0; xx < width; ++xx) out.push_back(reader.rgb(XGetPixel(img, xx, yy)));
  }
  XDestroyImage(img);
  return out;
}

void XDisplay::sync() {
  XSync(impl_->dpy, False);
}

bool XDisplay::screenshot(const std::string& path, XWindow window) {
  std::vector<std::string> args = {"import", "-window", "root"};
  if (window) {
    auto g = geometry(window);
    if (!g) return false;
    // Crops the root image to the window, for example "640x480+100+50"; +repage drops the offset
    // from the saved picture. Whatever covers the window on the screen is in the picture too.
    args.insert(args.end(), {"-crop",
                             std::to_string(g->width) + "x" + std::to_string(g->height) + "+" +
                                 std::to_string(g->x) + "+" + std::to_string(g->y),
                             "+repage"});
  }
  args.push_back(path);
  Process p({.args = args});
  return p.wait_exit(30000) == 0;
}

bool screenshot(const std::string& path, XWindow window) {
  // Throws when the display cannot be opened, while a failed capture returns false.
  XDisplay x;
  return x.screenshot(path, window);
}

}  // namespace testsupport
