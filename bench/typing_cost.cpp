// The cost of one keystroke in an entry that already holds a long text, in process:
// the key handled on the window's worker, the frame recorded, the pixels it changes
// found and drawn through the raster back end at scale 1. Texts of 1k to 64k
// characters of ASCII (kind 0), of CJK ideographs (1), of one letter with that many
// combining marks (2: the worst case for shaping, a pile that grows with every key)
// and of Hebrew words (3). The key adds one more character of the same kind at the
// end of the text (BM_Keystroke), or at its start, where everything after it moves
// along (BM_KeystrokeAtStart: Home pressed first).
//
//   bench_typing_cost [--benchmark_filter=...]
//
// Target: the median per key at most 2 ms at 64k characters of any kind, and within 2×
// of the figure at 1k.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "toolkit/input/clipboard.hpp"
#include "toolkit/io/utf8.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/window/window_core.hpp"

namespace {

using namespace trellis;

enum Kind { kAscii, kCjk, kMarks, kHebrew };

std::string text_of(Kind kind, long chars) {
  std::string out;
  for (long i = 0; i < chars; ++i) {
    switch (kind) {
      case kAscii:
        out += char(i % 7 == 6 ? ' ' : 'a' + i % 26);
        break;
      case kCjk:
        append_utf8(out, char32_t(0x4E00 + i % 500));
        break;
      case kMarks:
        append_utf8(out, i == 0 ? U'e' : U'\u0301');
        break;
      case kHebrew:
        append_utf8(out, i % 7 == 6 ? U' ' : char32_t(0x5D0 + i % 27));
        break;
    }
  }
  return out;
}

void keystrokes(benchmark::State& state, bool at_start) {
  const auto kind = Kind(state.range(0));
  const long chars = state.range(1);
  const TextSystem& text = TextSystem::shared();
  WindowCore core(text);
  core.set_size({480, 120});
  auto owned = std::make_unique<Entry>();
  Entry* entry = owned.get();
  core.set_content(std::move(owned));
  core.post(KeyEvent{Key::Tab});
  entry->set_text(text_of(kind, chars));
  if (at_start) core.post(KeyEvent{Key::Home});
  core.wait_idle();
  const Size size = core.size();
  Image picture(int(size.w), int(size.h), rgb(30, 30, 30));
  auto frame = std::make_unique<DisplayList>(size);
  core.paint(*frame);
  render_raster(*frame, 1, text, picture);
  const char32_t key = kind == kAscii   ? U'x'
                       : kind == kCjk   ? U'\u4E2D'
                       : kind == kMarks ? U'\u0301'
                                        : U'\u05D0';
  for (auto _ : state) {
    core.post(CharEvent{key});
    core.wait_idle();
    auto next = std::make_unique<DisplayList>(size);
    core.paint(*next);
    const PixelRect damage = damage_between(*frame, *next, 1, text, picture.width, picture.height);
    const PixelTarget target{picture.pixels.data(), picture.width, picture.height,
                             size_t(picture.width) * 4};
    render_raster(*next, 1, text, target, damage);
    frame = std::move(next);
    benchmark::ClobberMemory();
  }
}

void BM_Keystroke(benchmark::State& state) {
  keystrokes(state, false);
}
void BM_KeystrokeAtStart(benchmark::State& state) {
  keystrokes(state, true);
}
BENCHMARK(BM_Keystroke)
    ->ArgNames({"kind", "chars"})
    ->ArgsProduct({{kAscii, kCjk, kMarks, kHebrew}, {1 << 10, 1 << 12, 1 << 14, 1 << 16}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.3);
BENCHMARK(BM_KeystrokeAtStart)
    ->ArgNames({"kind", "chars"})
    ->ArgsProduct({{kAscii, kCjk, kMarks, kHebrew}, {1 << 10, 1 << 16}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.3);

// Resident memory in MB, now and at its peak.
double resident_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * 4096 / (1 << 20);
}
double peak_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024;
}

// A paste of 1 or 4 MB of text into an empty entry, shown: the memory it adds (the
// entry keeps at most Entry::kMaxLength bytes of it). Run on its own for the peak:
//   bench_typing_cost --benchmark_filter=Paste/1
void BM_LargePaste(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) << 20;
  const TextSystem& text = TextSystem::shared();
  for (auto _ : state) {
    WindowCore core(text);
    core.set_size({480, 120});
    auto clipboard = std::make_shared<MemoryClipboard>();
    core.set_clipboard(clipboard);
    auto owned = std::make_unique<Entry>();
    core.set_content(std::move(owned));
    core.post(KeyEvent{Key::Tab});
    std::string pasted = text_of(kAscii, long(bytes));
    clipboard->set(pasted);
    pasted = {};
    core.wait_idle();
    DisplayList before(core.size());
    core.paint(before);
    const double start = resident_mb();
    core.post(KeyEvent{Key::V, KeyAction::Press, ModCtrl});
    core.wait_idle();
    core.wait_idle();  // the paste runs after the key, off the window's lock
    DisplayList frame(core.size());
    core.paint(frame);
    Image picture(480, 120, rgb(30, 30, 30));
    render_raster(frame, 1, text, picture);
    state.counters["added_MB"] = resident_mb() - start;
    state.counters["peak_MB"] = peak_mb();
  }
}
BENCHMARK(BM_LargePaste)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
