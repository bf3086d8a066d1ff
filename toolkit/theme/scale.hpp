#pragma once
// The window scale factor: how many pixels one toolkit unit takes in a window.

namespace trellis {

// What a monitor tells about its pixel density.
struct MonitorDensity {
  int width_px = 0;         // width of its current video mode in pixels
  int width_mm = 0;         // physical width, 0 when the monitor does not say
  float content_scale = 1;  // the desktop's own scale setting for it (96 dpi = 1)
};

// The display factor for a monitor: its pixel density over the 96 pixels per inch
// that one unit per pixel is designed for, taken from the physical width when the
// monitor reports one and from the desktop's content scale otherwise; never below 1.
float display_factor(const MonitorDensity& monitor);

// user factor × display factor (a display factor below 1 counts as 1), to the
// nearest tenth with halves away from zero; never below 0.1, so a unit is always
// visible and sizes can always be turned back into units.
float window_scale_factor(float user_factor, float display_factor);

}  // namespace trellis
