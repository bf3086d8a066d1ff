// Looks that change with time, watched on screen while real time passes: the caret of
// a focused entry blinks, then stays on once the entry has been left alone for ten
// seconds; a button's tap flash fades and leaves the button as it was.

#include <chrono>

#include "desktop_fixture.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The toolkit's caret stops blinking after this long without input.
constexpr auto kBlinkTimeout = std::chrono::seconds(10);

TEST_F(DesktopTest, FocusedEntryCaretBlinksThenStaysOnWhenIdle) {
  start();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto connections = open_window({"Tab", "Tab", "Tab", "space"}, "Vistrel Connections");
  ASSERT_NE(connections, 0u);
  ASSERT_TRUE(x_->wait_for_size(connections, 480, 480));
  // Nothing focused yet: the entry without caret.
  const Picture unfocused = settled_capture(connections);
  ASSERT_FALSE(unfocused.empty());

  x_->key("Tab");  // the IP help button
  x_->key("Tab");  // the IP entry
  const auto last_input = Clock::now();

  // Blinking: a picture comes back after a different one (moving the focus changes
  // the window too, but only once).
  std::vector<Picture> seen;
  Picture caret_on, caret_off;
  const auto sampling_end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < sampling_end && caret_on.empty()) {
    Picture p = capture(connections);
    ASSERT_FALSE(p.empty());
    if (seen.empty() || !(p == seen.back())) {
      for (size_t i = 0; i + 1 < seen.size(); ++i) {
        if (seen[i] == p) {
          caret_on = p;
          caret_off = seen.back();
          break;
        }
      }
      seen.push_back(std::move(p));
    }
    sleep_ms(40);
  }
  ASSERT_FALSE(caret_on.empty()) << "the focused entry did not blink within 3 s (" << seen.size()
                                 << " different pictures)";
  // Of the two pictures, the one without caret shows, where the caret blinks, what
  // the entry showed before it had the focus.
  const PictureDiff caret = compare(caret_on, caret_off);
  std::cerr << "caret area: " << caret << "\n";
  EXPECT_LE(caret.pixels, 2000) << "more than a caret changes: " << caret;
  if (crop(caret_on, caret) == crop(unfocused, caret)) std::swap(caret_on, caret_off);
  EXPECT_EQ(crop(caret_off, caret), crop(unfocused, caret))
      << "neither picture shows the caret area as it was before the focus came";
  EXPECT_FALSE(crop(caret_on, caret) == crop(unfocused, caret));

  // Left alone past the timeout: no change for a second, the caret on.
  std::this_thread::sleep_until(last_input + kBlinkTimeout + std::chrono::seconds(1));
  const Picture idle = capture(connections);
  const auto idle_end = Clock::now() + std::chrono::seconds(1);
  int changes = 0;
  while (Clock::now() < idle_end) {
    sleep_ms(100);
    changes += !(capture(connections) == idle);
  }
  EXPECT_EQ(changes, 0) << "the caret still blinks " << kBlinkTimeout.count()
                        << " s after the last input";
  EXPECT_EQ(crop(idle, caret), crop(caret_on, caret)) << "the caret is not on when idle";
  if (HasFailure()) {
    save_picture(unfocused, "unfocused");
    save_picture(caret_on, "caret-on");
    save_picture(caret_off, "caret-off");
    save_picture(idle, "idle");
  }
}

// The Debug button's centre: the only widget that reaches the window's right edge.
std::optional<std::pair<int, int>> debug_button_centre(testsupport::XDisplay& x,
                                                       testsupport::XWindow w) {
  auto g = x.geometry(w);
  if (!g) return std::nullopt;
  const int column = g->x + g->width - 8;
  const uint32_t background = x.pixel(column, g->y + 1);
  int top = -1;
  for (int y = g->y + 1; y < g->y + g->height; ++y) {
    const bool differs = x.pixel(column, y) != background;
    if (top < 0 && differs) top = y;
    if (top >= 0 && !differs) return std::make_pair(g->x + g->width / 2, (top + y) / 2);
  }
  return std::nullopt;
}

TEST_F(DesktopTest, TapFlashEndsAndLeavesTheButtonAsItWas) {
  struct Case {
    const char* name;
    bool pointer;  // clicked; else Space with the keyboard focus on it
  } cases[] = {{"Space", false}, {"click", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& p = start();
    auto main = main_window();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(wait_for_message("Vistrel v1.0-dev wol=false"));
    ASSERT_TRUE(poll_until([&] { return drawn(main); }));
    // Space: the keyboard focus on Debug, its focus ring showing. A click: no key first,
    // so no ring before the click and none after it (the ring shows after keys only).
    if (!c.pointer) {
      for (int i = 0; i < 4; ++i) x_->key("Tab");  // gear, replay, Connections, Debug
    }
    const Picture before = settled_capture(main);
    ASSERT_FALSE(before.empty());
    const auto centre = debug_button_centre(*x_, main);
    ASSERT_TRUE(centre);

    const size_t reports = count("TvStatus='Disconnected' TvIp='' TvMac=''");
    if (c.pointer) {
      x_->click(centre->first, centre->second);
      x_->move_pointer(0, 0);
    } else {
      x_->key("space");
    }
    const auto pressed = Clock::now();
    ASSERT_TRUE(wait_for_message("TvStatus='Disconnected' TvIp='' TvMac=''", reports + 1))
        << "Debug was not activated; stderr:\n"
        << p.stderr_text();
    std::this_thread::sleep_until(pressed + std::chrono::seconds(1));
    const Picture after = capture(main);
    const PictureDiff d = compare(after, before);
    EXPECT_EQ(d.pixels, 0) << "1 s after the tap: " << d;
    if (HasFailure()) {
      save_picture(before, std::string(c.name) + "-before");
      save_picture(after, std::string(c.name) + "-after");
    }
    EXPECT_EQ(close_program(), 0);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace e2e
