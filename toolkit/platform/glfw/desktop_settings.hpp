#pragma once
// The desktop's dots per inch, as the desktop's display settings give it: the XSETTINGS
// manager's Xft/DPI (GNOME, Xfce, xsettingsd) where one runs and sets it, else the
// Xft.dpi resource of the root window's RESOURCE_MANAGER (xrdb), read anew each time
// (Xlib's copy of the resources is the one from when the connection opened).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "toolkit/io/x_resources.hpp"

typedef struct _XDisplay Display;

namespace trellis {

// The root window's RESOURCE_MANAGER as it is now (up to 1 MiB), parsed; empty when
// there is none.
XResources desktop_resources(Display* display);

// None when neither says (or says something unusable). Loop thread.
// `xsettings_manager`: the manager's window (an X window id), 0 when none runs.
std::optional<double> read_desktop_dpi(Display* display, unsigned long xsettings_manager);

// The screen's own dots per inch, as the server tells its size in millimetres (Xvfb
// -dpi, Xorg's DisplaySize): what stands for the desktop's setting where it has none.
std::optional<double> screen_dpi(Display* display);

// The integer setting `name` of an XSETTINGS property's bytes (_XSETTINGS_SETTINGS):
// none when it is missing, of another type, or the data is cut short or malformed.
std::optional<int32_t> xsettings_integer(std::span<const unsigned char> data,
                                         std::string_view name);

// Dots per inch from the settings: Xft/DPI is 1024 times the value; -1 (and anything
// not above zero) means the default, which is none here.
std::optional<double> xsettings_dpi(std::span<const unsigned char> data);

}  // namespace trellis
