#include <gtest/gtest.h>

#include <cstdio>

#include "appearance/appearance_startup.hpp"
#include "support/support.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/window/window_core.hpp"

namespace vistrel {
namespace {

using testsupport::TempDir;

// The look a window has, as far as the settings decide it.
struct Look {
  trellis::Variant variant;
  trellis::Color primary;
  float scale;
  float text_size;
};

Look look_of(trellis::Window& w) {
  const trellis::Theme t = w.core().theme();
  return {t.variant, t.primary, w.scale_factor(), t.sizes.text};
}

bool same(const Look& a, const Look& b) {
  return a.variant == b.variant && a.primary == b.primary && std::abs(a.scale - b.scale) < 1e-4f &&
         a.text_size == b.text_size;
}

// Replaces a file in one step (one event for the watcher).
void replace_file(const TempDir& tmp, const std::string& path, const std::string& content) {
  const std::string staging = tmp.file("staging");
  testsupport::write_file(staging, content);
  ASSERT_EQ(std::rename(staging.c_str(), path.c_str()), 0);
}

// Start-up to live change with the real App (headless): the look read at start is
// the one new windows get, and a change in the directory reaches every open window,
// which keeps its size in units.
TEST(ApplyAppearanceConcurrencyTest, StartAndLiveChangesReachEveryOpenWindow) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/trellis";
  ASSERT_FALSE(trellis::make_dirs(dir));
  testsupport::write_file(dir + "/settings.json",
                          R"({"theme":"light","scale":1.3,"primary_color":"purple"})");

  trellis::App app("appearance-test", trellis::App::Mode::Headless);
  auto look = start_appearance(app, dir);
  std::vector<std::shared_ptr<trellis::Window>> windows;
  for (const char* title : {"one", "two", "three"}) {
    auto w = app.new_window(title);
    w->resize({240, 160});
    w->show();
    windows.push_back(w);
  }
  const float builtin_text = trellis::builtin_theme().sizes.text;
  for (auto& w : windows) {
    EXPECT_TRUE(same(look_of(*w),
                     {trellis::Variant::Light, trellis::rgb(156, 39, 176), 1.3f, builtin_text}))
        << w->title();
  }

  auto watcher = start_appearance_watcher(app, look);
  struct Step {
    const char* file;
    const char* content;
    Look expected;
  } steps[] = {
      {"settings.json",
       R"({"theme":"dark","scale":1.8,"primary_color":"green"})",
       {trellis::Variant::Dark, trellis::rgb(139, 195, 74), 1.8f, builtin_text}},
      {"theme.json",
       R"({"sizes":{"text":20}})",
       {trellis::Variant::Dark, trellis::rgb(139, 195, 74), 1.8f, 20}},
      {"settings.json",
       R"({"scale":0})",
       {trellis::Variant::Dark, trellis::rgb(139, 195, 74), 1, 20}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.content);
    replace_file(tmp, dir + "/" + step.file, step.content);
    for (auto& w : windows) {
      const bool reached = testsupport::eventually([&] {
        app.wait_drawing_idle();
        return same(look_of(*w), step.expected);
      });
      EXPECT_TRUE(reached) << w->title() << " scale " << w->scale_factor();
      EXPECT_EQ(w->core().size(), (trellis::Size{240, 160})) << w->title();
    }
  }
  watcher->stop();
}

}  // namespace
}  // namespace vistrel
