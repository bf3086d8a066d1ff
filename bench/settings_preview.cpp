// The work a swatch tap or a theme choice holds the Settings window's handler thread
// for: drawing the preview picture, at the scale factors a window can have.

#include <benchmark/benchmark.h>

#include "appearance/settings_preview.hpp"
#include "toolkit/theme/theme.hpp"

namespace {

void BM_SettingsPreview(benchmark::State& state) {
  const float scale = float(state.range(0)) / 10;
  const vistrel::AppearanceSettings working{"light", 1, "purple"};
  vistrel::draw_settings_preview(trellis::builtin_theme(), working, scale);  // glyphs cached
  for (auto _ : state) {
    auto picture = vistrel::draw_settings_preview(trellis::builtin_theme(), working, scale);
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_SettingsPreview)->Arg(10)->Arg(18)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
