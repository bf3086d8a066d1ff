// Text throughput: shaping (cold and cached), caret stops, glyph rasterisation and a
// whole text frame through the raster back end.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/paint/display_list.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"

namespace {

using trellis::TextSystem;

const char* const kLine = "The quick brown fox jumps over the lazy dog, 0123456789";

// Every iteration shapes a line the cache has not seen.
void BM_ShapeUncached(benchmark::State& state) {
  const TextSystem& text = TextSystem::shared();
  long n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.width(std::string(kLine) + std::to_string(n++), 14));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::strlen(kLine) + 6));
}
BENCHMARK(BM_ShapeUncached);

void BM_ShapeCached(benchmark::State& state) {
  const TextSystem& text = TextSystem::shared();
  for (auto _ : state) benchmark::DoNotOptimize(text.width(kLine, 14));
}
BENCHMARK(BM_ShapeCached);

void BM_LayoutLineCached(benchmark::State& state) {
  const TextSystem& text = TextSystem::shared();
  for (auto _ : state) benchmark::DoNotOptimize(text.layout_line(kLine, 25.2f));
}
BENCHMARK(BM_LayoutLineCached);

void BM_CaretStops(benchmark::State& state) {
  const TextSystem& text = TextSystem::shared();
  for (auto _ : state) benchmark::DoNotOptimize(text.caret_stops(kLine, 14));
}
BENCHMARK(BM_CaretStops);

// Glyphs at UI sizes not rasterised before (far more combinations than the cache
// holds), so every call reaches FreeType.
void BM_RasteriseGlyphCold(benchmark::State& state) {
  const TextSystem& text = TextSystem::shared();
  uint32_t id = 1;
  int size = 12;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.glyph(TextSystem::kSansFont, id, size));
    if (++id > 3000) id = 1, size = size >= 40 ? 12 : size + 1;
  }
}
BENCHMARK(BM_RasteriseGlyphCold);

void BM_GlyphCached(benchmark::State& state) {
  const TextSystem& text = TextSystem::shared();
  const uint32_t id = text.layout_line("g", 14)[0].glyph_id;
  for (auto _ : state) benchmark::DoNotOptimize(text.glyph(TextSystem::kSansFont, id, 14));
}
BENCHMARK(BM_GlyphCached);

// Twenty lines of text drawn into a 600 × 500 unit picture at the given scale (÷10).
void BM_RasterTextFrame(benchmark::State& state) {
  const float scale = float(state.range(0)) / 10;
  trellis::DisplayList list({600, 500});
  for (int line = 0; line < 20; ++line)
    list.text({8, 8 + 24.f * line}, kLine, 14, trellis::rgb(240, 240, 240));
  trellis::Image picture(int(600 * scale), int(500 * scale), trellis::rgb(30, 30, 30));
  for (auto _ : state) {
    trellis::render_raster(list, scale, TextSystem::shared(), picture);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RasterTextFrame)->Arg(10)->Arg(18);

}  // namespace

BENCHMARK_MAIN();
