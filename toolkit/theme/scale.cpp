#include "toolkit/theme/scale.hpp"

#include <algorithm>
#include <cmath>

namespace trellis {

float display_factor(const MonitorDensity& m) {
  // The desktop's own setting (Xft.dpi) says what the user wants; the monitor's
  // density counts only where there is no such setting and the monitor really
  // reported its size: without one, GLFW makes up the size a 96-dpi screen would
  // have, which says nothing.
  double factor = m.content_scale;
  const bool made_up = m.width_mm == static_cast<int>(float(m.width_px) * 25.4f / 96.f);
  if (factor == 1 && m.width_mm > 0 && m.width_px > 0 && !made_up)
    factor = m.width_px * 25.4 / m.width_mm / 96.0;
  if (!std::isfinite(factor) || factor < 1) return 1;
  return static_cast<float>(factor);
}

float window_scale_factor(float user_factor, float display) {
  if (!std::isfinite(display) || display < 1) display = 1;
  if (!std::isfinite(user_factor)) user_factor = 1;
  // Factors arrive as 32-bit floats, so 1.05 is really 1.0499999...; a nudge far below
  // a tenth lets such a half round away from zero as it is meant to.
  const double user = std::round(double(user_factor) * 10.0 + std::copysign(1e-4, user_factor));
  const double dpi = std::round(double(display) * 96.0);
  const double product = user / 10.0 * dpi / 96.0;
  return static_cast<float>(std::clamp(product, double(kMinScaleFactor), double(kMaxScaleFactor)));
}

int units_to_pixels(float units, float min_units, float scale) {
  const double wanted = std::round(double(units) * scale);
  const double needed = std::ceil(double(min_units) * scale - 0.01);
  double px = std::max(wanted, needed);
  if (!(px >= 1)) px = 1;  // NaN too
  return static_cast<int>(std::min(px, double(kMaxWindowPixels)));
}

}  // namespace trellis
