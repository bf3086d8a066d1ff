#include <gtest/gtest.h>

#include <cmath>

#include "support/png_writer.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/spacer.hpp"
#include "toolkit/window/window_core.hpp"

namespace trellis::testing {
namespace {

// A window drawn with the real text system and the raster back end: the entry's
// underline takes the primary colour (its edge shade) while focused and its resting colour after it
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
    EXPECT_EQ(underline_pixel(), theme.primary_edge);
    entry.show_unfocused();
    EXPECT_EQ(underline_pixel(), theme.colors.input_underline);
  }
}

// The entry at scales from Tiny to beyond Huge, focused with its cursor after the
// text: the outline and the caret cover whole pixels (no column of blended colour
// beside them), the caret is at least a pixel wide, and from a scale of one on it
// keeps a column of the field's own colour between it and the last glyph.
TEST(RenderedTest, EntryEdgesAndCaretOnWholePixels) {
  for (float scale : {0.5f, 0.8f, 1.f, 1.3f, 1.8f, 2.f, 2.5f}) {
    SCOPED_TRACE(scale);
    WindowCore core(TextSystem::shared());
    Theme theme = resolve_theme(builtin_theme(), Variant::Light, rgb(33, 150, 243));
    // The outline has a colour of its own, apart from the underline's.
    theme.colors.field_border = rgb(0x50, 0x60, 0x70);
    core.set_theme(theme);
    core.set_size({240.3f, 60});
    // Placed at a fractional position, as layouts often place widgets.
    auto col = std::make_unique<HBox>();
    col->add(std::make_unique<Spacer>(Size{3.3f, 2.7f}));
    auto rows = std::make_unique<VBox>();
    rows->add(std::make_unique<Spacer>(Size{1, 2.7f}));
    auto& entry = rows->add(std::make_unique<Entry>("192.168.1.20"));
    col->add(std::move(rows));
    core.set_content(std::move(col));
    entry.grab_focus();
    core.wait_idle();
    DisplayList list(core.size());
    core.paint(list);
    Image img(int(std::lround(240.3f * scale)), int(std::lround(60 * scale)));
    render_raster(list, scale, TextSystem::shared(), img);
    const Color window = theme.colors.background, border = theme.colors.field_border,
                field = theme.colors.input_background, ink = theme.colors.foreground;

    // Across the left edge at mid-height: window, outline, field; nothing between.
    const Rect r = entry.rect();
    ASSERT_NE(r.x, std::floor(r.x));
    ASSERT_NE(r.y, std::floor(r.y));
    const int y = int((r.y + r.h / 2) * scale);
    const int edge = int(std::lround(r.x * scale));
    EXPECT_EQ(img.at(edge - 1, y), window);
    const int outline = int(stroke_pixels(theme.sizes.separator, scale));
    for (int i = 0; i < outline; ++i) EXPECT_EQ(img.at(edge + i, y), border) << "column " << i;
    EXPECT_EQ(img.at(edge + outline, y), field);

    // The caret: the rightmost columns painted in the text colour at mid-height.
    int right = int((r.right() - 2) * scale);
    while (right > edge && !(img.at(right, y) == ink)) --right;
    int left = right;
    while (left > edge && img.at(left - 1, y) == ink) --left;
    const int width = right - left + 1;
    EXPECT_EQ(width, std::max(1, int(std::lround(theme.sizes.caret_width * scale))));
    EXPECT_EQ(img.at(right + 1, y), field) << "nothing blended after the caret";
    if (scale >= 1) {
      // A column of the field's colour over the caret's whole height, left of it.
      bool clear = true;
      for (int yy = int((r.y + r.h / 2 - 6) * scale); yy < int((r.y + r.h / 2 + 6) * scale); ++yy)
        clear = clear && img.at(left - 1, yy) == field;
      EXPECT_TRUE(clear) << "the caret touches the glyph before it";
    }
    if (::testing::Test::HasFailure()) {
      rendertest::write_png(
          rendertest::picture_dir() + "/entry-pixels-" + std::to_string(scale) + ".png", img);
      return;
    }
  }
}

}  // namespace
}  // namespace trellis::testing
