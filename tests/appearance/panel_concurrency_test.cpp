#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "settings_fixture.hpp"

namespace settingstest {
namespace {

// Two panels worked at once on their own workers while another thread keeps drawing
// both windows and reading the panels' values: no lock is taken in two orders, the
// handlers never see each other's values, and the file ends holding one panel's three
// values whole.
TEST(SettingsConcurrencyTest, TwoPanelsAtOnce) {
  ConfigDir config;
  PanelWindow first(config.look());
  PanelWindow second(config.look());
  auto post_click = [](PanelWindow& w, trellis::Point p) {
    w.core.post(trellis::PointerEvent{trellis::PointerEvent::Kind::Press, p});
    w.core.post(trellis::PointerEvent{trellis::PointerEvent::Kind::Release, p});
  };
  for (int round = 0; round < 6; ++round) {
    // Positions are read while nothing else lays the windows out.
    const trellis::Widget* targets[] = {
        first.panel->swatch(round % 8), first.panel->scale_button(4),
        first.panel->apply_button(),    second.panel->swatch(7 - round % 8),
        second.panel->scale_button(0),  second.panel->apply_button()};
    std::vector<trellis::Point> at;
    for (const trellis::Widget* t : targets) at.push_back(centre(t->rect()));
    std::atomic<bool> done{false};
    std::thread painter([&] {
      while (!done.load()) {
        for (PanelWindow* w : {&first, &second}) {
          trellis::DisplayList list(w->core.size());
          w->core.paint(list);
          (void)w->panel->working();
        }
      }
    });
    for (size_t i = 0; i < 3; ++i) {
      post_click(first, at[i]);
      post_click(second, at[3 + i]);
    }
    // Apply resizes the letters, which moves what lies below them.
    first.core.wait_idle();
    second.core.wait_idle();
    done = true;
    painter.join();
  }

  EXPECT_EQ(first.panel->working(), (vistrel::AppearanceSettings{"", 1.8f, "purple"}));
  EXPECT_EQ(second.panel->working(), (vistrel::AppearanceSettings{"", 0.5f, "yellow"}));
  const auto written = config.settings();
  EXPECT_TRUE(written == R"({"theme":"","scale":1.8,"primary_color":"purple"})" ||
              written == R"({"theme":"","scale":0.5,"primary_color":"yellow"})")
      << written.value_or("(none)");
}

}  // namespace
}  // namespace settingstest
