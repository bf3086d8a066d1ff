#pragma once
// The preview picture of the Settings window: a sample window drawn in the look that
// the working values would give, without touching the look of any open window.

#include <memory>

#include "appearance/appearance_settings.hpp"
#include "toolkit/paint/image.hpp"
#include "toolkit/theme/theme.hpp"

namespace vistrel {

// The sample window's size in units.
inline constexpr float kPreviewSize = 380;

// Draws the sample window: four tabs down its left side ("Home", "Browse",
// "Settings", "Help", the first selected, its page showing "Home") and a small login
// form over a dimmed backdrop. `base` gives the colours and sizes; the light variant
// is used when `working.theme` is "light", else the dark one; the primary colour is
// `working.primary_color`'s (blue when unknown). The picture is kPreviewSize units
// square at `pixels_per_unit` (at least one pixel). Any thread; runs on the caller's.
std::shared_ptr<const trellis::Image> draw_settings_preview(const trellis::ThemeSpec& base,
                                                            const AppearanceSettings& working,
                                                            float pixels_per_unit = 1);

}  // namespace vistrel
