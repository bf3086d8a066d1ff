// The pointer's shape over the real program's windows: an I-beam over the entries of
// the Connections window, the arrow elsewhere.

#include <thread>

#include "vistrel_fixture.hpp"

// Xlib after the test headers: its macros (None, Bool) clash with them.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace e2e {
namespace {

// The width and height of the visible part of the pointer's image now.
std::pair<int, int> pointer_extent(Display* dpy) {
  XFixesCursorImage* img = XFixesGetCursorImage(dpy);
  if (!img) return {0, 0};
  int x0 = img->width, y0 = img->height, x1 = -1, y1 = -1;
  for (int y = 0; y < img->height; ++y) {
    for (int x = 0; x < img->width; ++x) {
      if ((img->pixels[size_t(y) * img->width + x] >> 24) == 0) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  XFree(img);
  return x1 < 0 ? std::pair{0, 0} : std::pair{x1 - x0 + 1, y1 - y0 + 1};
}

TEST_F(VistrelTest, PointerIsAnIBeamOverEntriesAndAnArrowElsewhere) {
  auto& p = start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  for (int i = 0; i < 3; ++i) x_->key("Tab");
  x_->key("space");
  auto c = x_->wait_for_window("Vistrel Connections", p.pid());
  ASSERT_NE(c, 0u) << p.stderr_text();
  auto g = x_->wait_for_size(c, 480, 480);
  ASSERT_TRUE(g);
  auto* dpy = static_cast<Display*>(x_->native());
  // Down the middle of the window: its labels and buttons, then the entries.
  int ibeams = 0, arrows = 0;
  for (int y = 4; y < 200; y += 6) {
    x_->move_pointer(g->x + 240, g->y + y);
    // The shape follows once the program has handled the move.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto [w, h] = pointer_extent(dpy);
    if (w > 0 && h >= 2 * w) ++ibeams;  // tall and narrow
    else if (w > 0) ++arrows;
  }
  EXPECT_GE(ibeams, 2) << "no I-beam over the entries";
  EXPECT_GE(arrows, 2) << "no arrow over the rest";
  x_->send_delete_window(c);
  x_->send_delete_window(main);
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

}  // namespace
}  // namespace e2e
