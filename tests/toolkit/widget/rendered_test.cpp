#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/layout/box.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis::testing {
namespace {

// A window drawn with the real text system and the raster back end: the entry's
// underline takes the primary colour while focused and its resting colour after it
// is told it lost the focus, at any scale.
TEST(RenderedTest, EntryUnderlineInPixels) {
  for (float scale : {1.f, 1.8f}) {
    SCOPED_TRACE(scale);
    WindowCore core(TextSystem::shared());
    core.set_size({240, 120});
    auto col = std::make_unique<VBox>();
    col->add(std::make_unique<Button>("Help", "help"));
    auto& entry = col->add(std::make_unique<Entry>("192.168.1.20"));
    core.set_content(std::move(col));
    core.post(KeyEvent{Key::Tab});
    core.post(KeyEvent{Key::Tab});
    core.wait_idle();
    const Theme theme = core.theme();
    auto underline_pixel = [&] {
      DisplayList list(core.size());
      core.paint(list);
      Image picture(int(std::lround(240 * scale)), int(std::lround(120 * scale)));
      render_raster(list, scale, TextSystem::shared(), picture);
      const Rect r = entry.rect();
      return picture.at(int((r.x + r.w / 2) * scale), int((r.bottom() - 1) * scale));
    };
    EXPECT_EQ(underline_pixel(), theme.primary);
    entry.show_unfocused();
    EXPECT_EQ(underline_pixel(), theme.colors.input_underline);
  }
}

}  // namespace
}  // namespace trellis::testing
