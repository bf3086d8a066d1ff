// The focus ring as a user sees it under the window manager: it shows once the
// keyboard moves the focus and goes when the pointer is used, while the focus itself
// stays where it was.

#include "desktop_fixture.hpp"

namespace e2e {
namespace {

TEST_F(DesktopTest, FocusRingShowsAfterTabAndGoesAfterAClick) {
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(x_->wait_for_size(main, 400, 600));
  ASSERT_TRUE(wait_for_message("Vistrel v1.0-dev wol=false"));
  const Picture untouched = settled_capture(main);
  ASSERT_FALSE(untouched.empty());

  // The focus on Debug, the full-width button of the third row (units 84 to 120 at
  // scale 1): a ring around it, outside it, and nothing else changes.
  for (int i = 0; i < 4; ++i) x_->key("Tab");  // gear, replay, Connections, Debug
  const Picture ringed = settled_capture(main);
  const PictureDiff ring = compare(ringed, untouched);
  std::cerr << "ring: " << ring << "\n";
  EXPECT_GT(ring.pixels, 0) << "no focus ring after Tab";
  EXPECT_LE(ring.first_row, 84 - 2);
  EXPECT_GE(ring.first_row, 84 - 6);
  EXPECT_GE(ring.last_row, 120 + 1);
  EXPECT_LE(ring.last_row, 120 + 5);
  EXPECT_LE(ring.first_column, 4 - 2);
  EXPECT_GE(ring.last_column, 396 + 1);

  // A click on Debug (it runs, flashes and keeps the focus): the ring goes, and the
  // window looks as it did before any key once the flash is over.
  auto g = x_->geometry(main);
  ASSERT_TRUE(g);
  const size_t reports = count("TvStatus='Disconnected' TvIp='' TvMac=''");
  x_->click(g->x + g->width / 2, g->y + 102);
  x_->move_pointer(0, 0);
  ASSERT_TRUE(wait_for_message("TvStatus='Disconnected' TvIp='' TvMac=''", reports + 1))
      << p.stderr_text();
  sleep_ms(1000);
  const Picture clicked = settled_capture(main);
  const PictureDiff after_click = compare(clicked, untouched);
  EXPECT_EQ(after_click.pixels, 0) << "after the click: " << after_click;

  // The keyboard again: the next Tab shows the ring again.
  x_->key("Tab");
  const Picture again = settled_capture(main);
  EXPECT_GT(compare(again, untouched).pixels, 0) << "no focus ring after Tab following a click";
  if (HasFailure()) {
    save_picture(untouched, "untouched");
    save_picture(ringed, "ringed");
    save_picture(clicked, "clicked");
    save_picture(again, "again");
  }
  EXPECT_EQ(close_program(), 0);
}

}  // namespace
}  // namespace e2e
