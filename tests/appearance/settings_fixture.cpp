/*
 * Picks a theme through synthetic pointer and key events, and rasterises a freshly painted frame
 * into an image.
 */
#include "settings_fixture.hpp"

#include <cmath>

#include "toolkit/widget/selector.hpp"

namespace settingstest {

// Home makes the count start from the first option whatever was chosen before, so index 2 takes
// two Downs.
void PanelWindow::choose_theme(int index) {
  click(panel->theme_selector());  // focuses it and opens the list
  key(trellis::Key::Home);
  for (int i = 0; i < index; ++i) key(trellis::Key::Down);
  key(trellis::Key::Enter);
}

// Rounds each side to whole pixels, so 480 units at scale 1.5 give 720.
trellis::Image PanelWindow::picture(float scale) {
  const trellis::DisplayList list = frame();
  const trellis::Size size = core.size();
  trellis::Image image(int(std::lround(size.w * scale)), int(std::lround(size.h * scale)));
  trellis::render_raster(list, scale, trellis::TextSystem::shared(), image);
  return image;
}

}  // namespace settingstest
