// The software presenter's work for a Connections window, piece by piece: building the
// window and recording its first frame, drawing that frame whole with the raster back
// end (as a new window's first frame is), drawing only what one typed character
// changed, and the first touch of a fresh shared-memory image of the window's size.

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

#include "app/app_state.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/theme/theme.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/window/window_core.hpp"
#include "tvlink/connections.hpp"

namespace {

using namespace trellis;
constexpr Size kUnits{480, 480};

struct Connections {
  App app{"bench-raster", App::Mode::Headless};
  vistrel::AppState state;
  std::shared_ptr<Window> window = vistrel::show_connections(app, state);

  DisplayList frame() {
    DisplayList list(kUnits);
    window->core().paint(list, kUnits);
    return list;
  }
};

// A window's image in the X server's 32-bit layout.
struct Target {
  int width, height;
  std::vector<uint8_t> bytes;
  Target(float scale)
      : width(int(kUnits.w * scale)),
        height(int(kUnits.h * scale)),
        bytes(size_t(width) * height * 4) {}
  PixelTarget pixels() {
    return {bytes.data(), width, height, size_t(width) * 4, ChannelOrder::Bgra};
  }
};

void fill(const PixelTarget& t, const PixelRect& r, Color c) {
  const uint8_t px[4] = {c.b, c.g, c.r, 255};
  for (int y = r.y0; y < r.y1; ++y) {
    uint8_t* row = t.data + size_t(y) * t.stride + size_t(r.x0) * 4;
    for (int x = r.x0; x < r.x1; ++x, row += 4) std::memcpy(row, px, 4);
  }
}

void BM_BuildAndRecordFirstFrame(benchmark::State& state) {
  App app{"bench-raster", App::Mode::Headless};
  vistrel::AppState app_state;
  for (auto _ : state) {
    auto w = vistrel::show_connections(app, app_state);
    DisplayList list(kUnits);
    w->core().paint(list, kUnits);
    benchmark::DoNotOptimize(list);
    w->close();
  }
}
BENCHMARK(BM_BuildAndRecordFirstFrame)->Unit(benchmark::kMillisecond);

// The first frame of a new window: every pixel filled with the background, then drawn.
void BM_FullFrame(benchmark::State& state) {
  const float scale = float(state.range(0)) / 10;
  Connections c;
  const DisplayList list = c.frame();
  const Color background = c.window->core().theme().colors.background;
  Target t(scale);
  const PixelRect all{0, 0, t.width, t.height};
  render_raster(list, scale, TextSystem::shared(), t.pixels(), all);  // glyphs cached
  for (auto _ : state) {
    fill(t.pixels(), all, background);
    render_raster(list, scale, TextSystem::shared(), t.pixels(), all);
    benchmark::ClobberMemory();
  }
  // Where the time goes: pixels each kind of command touches, against the window's.
  double boxes = 0, glyphs = 0;
  for (const DrawCommand& cmd : list.commands()) {
    const PixelRect r = command_pixels(cmd, scale, TextSystem::shared(), t.width, t.height);
    const double px = r.empty() ? 0 : double(r.x1 - r.x0) * (r.y1 - r.y0);
    const bool box = std::holds_alternative<FillRectCmd>(cmd.op) ||
                     std::holds_alternative<StrokeRectCmd>(cmd.op);
    (box ? boxes : glyphs) += px;
  }
  state.counters["commands"] = double(list.commands().size());
  state.counters["box_px/window"] = boxes / (double(t.width) * t.height);
  state.counters["glyph_px/window"] = glyphs / (double(t.width) * t.height);
}
BENCHMARK(BM_FullFrame)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// Only the fill, to tell it from the drawing.
void BM_FullFrameFillOnly(benchmark::State& state) {
  Target t(1);
  const PixelRect all{0, 0, t.width, t.height};
  for (auto _ : state) {
    fill(t.pixels(), all, {30, 30, 33, 255});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullFrameFillOnly)->Unit(benchmark::kMicrosecond);

// One character typed into the focused IP entry: the damage found between the two
// display lists, then only that drawn.
void BM_TypedCharacter(benchmark::State& state) {
  Connections c;
  WindowCore& core = c.window->core();
  core.post(KeyEvent{Key::Tab, KeyAction::Press, ModNone});
  core.post(KeyEvent{Key::Tab, KeyAction::Press, ModNone});
  core.post(CharEvent{U'1'});
  core.wait_idle();
  const DisplayList before = c.frame();
  core.post(CharEvent{U'0'});
  core.wait_idle();
  const DisplayList after = c.frame();
  const Color background = core.theme().colors.background;
  Target t(1);
  PixelRect damage{};
  for (auto _ : state) {
    damage = damage_between(before, after, 1, TextSystem::shared(), t.width, t.height);
    fill(t.pixels(), damage, background);
    render_raster(after, 1, TextSystem::shared(), t.pixels(), damage);
    benchmark::ClobberMemory();
  }
  state.counters["damage_px"] = double(damage.x1 - damage.x0) * (damage.y1 - damage.y0);
}
BENCHMARK(BM_TypedCharacter)->Unit(benchmark::kMicrosecond);

// A new window's shared-memory image at scale 1: made, every page touched once (the
// first frame writes all of them), let go.
void BM_FreshSharedImage(benchmark::State& state) {
  const size_t bytes = size_t(kUnits.w) * kUnits.h * 4;
  for (auto _ : state) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* p = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);
    std::memset(p, 0x30, bytes);
    benchmark::ClobberMemory();
    shmdt(p);
  }
}
BENCHMARK(BM_FreshSharedImage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
