#pragma once
// The window scale factor: how many pixels one toolkit unit takes in a window.

namespace trellis {

// What a monitor tells about its pixel density.
struct MonitorDensity {
  int width_px = 0;         // width of its current video mode in pixels
  int width_mm = 0;         // physical width, 0 when the monitor does not say
  float content_scale = 1;  // the desktop's own scale setting for it (96 dpi = 1)
};

// The display factor for a monitor: the desktop's content scale (Xft.dpi / 96) when
// it is not 1; else the monitor's pixel density over the 96 pixels per inch that one
// unit per pixel is designed for, where it reports its physical width (and not the
// width of a 96-dpi screen that GLFW puts in when it reports none); never below 1.
float display_factor(const MonitorDensity& monitor);

// The window scale factor stays within these: below 0.1 a unit would vanish and sizes
// could no longer be turned back into units; beyond 10 a window of a few hundred units
// outgrows any screen, and letters outgrow what glyph caches hold.
inline constexpr float kMinScaleFactor = 0.1f;
inline constexpr float kMaxScaleFactor = 10.0f;

// The user factor to the nearest tenth (halves away from zero) × the display factor
// as it is (a display factor below 1 counts as 1; it is taken to whole dots per inch,
// so 120 dpi gives exactly 1.25 and a monitor whose millimetres are rounded gives 1),
// then kept within kMinScaleFactor and kMaxScaleFactor.
float window_scale_factor(float user_factor, float display_factor);

// The largest side of a window in pixels: what every X server and GL driver takes
// (X allows 32767, GL drivers 8192 at least), and a frame buffer that still fits in
// memory.
inline constexpr int kMaxWindowPixels = 8192;

// Pixels for a side of `units` at `scale`, never below the content's `min_units`,
// within 1 and kMaxWindowPixels whatever the numbers (no overflow).
int units_to_pixels(float units, float min_units, float scale);

}  // namespace trellis
