#include "toolkit/platform/glfw/desktop_settings.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "toolkit/platform/glfw/glfw_platform.hpp"

namespace trellis {
namespace {

// A property's bytes (8-bit formats; none when it is missing or of another type).
std::optional<std::vector<unsigned char>> property_bytes(Display* display, ::Window w, Atom atom,
                                                         Atom type) {
  if (atom == None) return std::nullopt;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Desktop settings are small; a property beyond 1 MiB is read only that far.
  const long max_words = 1 << 18;
  std::optional<std::vector<unsigned char>> out;
  if (XGetWindowProperty(display, w, atom, 0, max_words, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data && format == 8 && (type == AnyPropertyType || actual == type))
    out.emplace(data, data + count);
  if (data) XFree(data);
  return out;
}

// A dots-per-inch figure that can be used: finite, and within what screens have.
std::optional<double> usable_dpi(double dpi) {
  if (!std::isfinite(dpi) || dpi <= 0 || dpi > 10000) return std::nullopt;
  return dpi;
}

}  // namespace

std::optional<int32_t> xsettings_integer(std::span<const unsigned char> data,
                                         std::string_view name) {
  if (data.size() < 12) return std::nullopt;
  const bool msb = data[0] == 1;
  if (data[0] > 1) return std::nullopt;
  auto card32 = [&](size_t at) -> uint32_t {
    const unsigned char* p = &data[at];
    return msb ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  auto card16 = [&](size_t at) -> uint32_t {
    const unsigned char* p = &data[at];
    return msb ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
  };
  auto padded = [](size_t n) { return (n + 3) & ~size_t(3); };
  const uint32_t settings = card32(8);
  size_t at = 12;
  for (uint32_t i = 0; i < settings; ++i) {
    if (at + 4 > data.size()) return std::nullopt;
    const unsigned type = data[at];
    const size_t name_length = card16(at + 2);
    const size_t name_at = at + 4;
    if (name_at + padded(name_length) + 4 > data.size()) return std::nullopt;
    const std::string_view this_name(reinterpret_cast<const char*>(&data[name_at]), name_length);
    at = name_at + padded(name_length) + 4;  // past the serial of its last change
    size_t value_size = 0;
    switch (type) {
      case 0:  // integer
        value_size = 4;
        break;
      case 1:  // string: its length, then the bytes padded
        if (at + 4 > data.size()) return std::nullopt;
        value_size = 4 + padded(card32(at));
        break;
      case 2:  // colour: four 16-bit channels
        value_size = 8;
        break;
      default:
        return std::nullopt;
    }
    if (value_size > data.size() || at + value_size > data.size()) return std::nullopt;
    if (type == 0 && this_name == name) return static_cast<int32_t>(card32(at));
    at += value_size;
  }
  return std::nullopt;
}

std::optional<double> xsettings_dpi(std::span<const unsigned char> data) {
  const auto v = xsettings_integer(data, "Xft/DPI");
  if (!v || *v <= 0) return std::nullopt;
  return usable_dpi(*v / 1024.0);
}

std::optional<double> screen_dpi(Display* display) {
  const int screen = DefaultScreen(display);
  const int mm = DisplayWidthMM(display, screen);
  if (mm <= 0) return std::nullopt;
  return usable_dpi(DisplayWidth(display, screen) * 25.4 / mm);
}

std::optional<double> read_desktop_dpi(Display* display, unsigned long xsettings_manager) {
  if (xsettings_manager != None) {
    // The manager may end at any moment: a window gone meanwhile is no failure.
    XErrorTrap trap;
    auto bytes = property_bytes(display, xsettings_manager,
                                XInternAtom(display, "_XSETTINGS_SETTINGS", True), AnyPropertyType);
    trap.sync(display);
    if (bytes) {
      if (auto dpi = xsettings_dpi(*bytes)) return dpi;
    }
  }
  if (auto dpi = desktop_resources(display).number("Xft.dpi")) return usable_dpi(*dpi);
  return std::nullopt;
}

XResources desktop_resources(Display* display) {
  // A predefined atom: no need to ask the server for it.
  const auto text =
      property_bytes(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING);
  if (!text) return {};
  return XResources::parse(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

}  // namespace trellis
