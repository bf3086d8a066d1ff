// Typing in the real program, under each presenter: a Connections window opened from the
// main window, Tab twice to its IP entry, then 50 key presses about 100 ms apart (the
// cursor stays on meanwhile, so only the typing redraws). Each is timed from the press
// going out to the X server's first report of drawing into the window (XDamage); Return
// at the end checks, from the program's log, that the entry got every character.
//
//   bench_typing_latency [gl|software]...     (default: both)
//
// Target (software presenter): key press to changed pixels within 5 ms (median).

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness/damage_watch.hpp"
#include "harness/vistrel.hpp"

namespace {

using namespace benchsupport;

constexpr int kPresses = 50;
constexpr auto kSpacing = std::chrono::milliseconds(100);

// Latencies in ms of kPresses key presses into the IP entry; empty on failure.
std::vector<double> measure(const std::string& renderer, DamageWatch& watch,
                            testsupport::XDisplay& x) {
  Vistrel v(renderer, watch, x);
  const auto c = v.open_connections();
  if (!c.window) {
    std::fprintf(stderr, "%s: no Connections window\n", renderer.c_str());
    return {};
  }
  watch.focus(c.window);
  x.key("Tab");                                                 // IP help
  x.key("Tab");                                                 // IP entry
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its focused look drawn

  const char* keys[] = {"1", "0", "period", "0", "period", "0", "period", "5"};
  std::string typed;
  std::vector<double> out;
  for (int i = 0; i < kPresses; ++i) {
    const std::string key = keys[i % 8];
    typed += key == "period" ? '.' : key[0];
    const auto pressed = watch.tap(key);
    const auto drawn = watch.wait_damage(c.window, pressed, 2000);
    if (!drawn) {
      std::fprintf(stderr, "%s: press %d drew nothing; it wrote:\n%s\n", renderer.c_str(), i + 1,
                   v.process().stderr_text().c_str());
      return {};
    }
    out.push_back(ms_between(pressed, *drawn));
    std::this_thread::sleep_until(pressed + kSpacing);
  }
  // Every press reached the entry: submitting logs the whole text.
  x.key("Return");
  const std::string logged = "TvIp='' Now '" + typed + "'";
  if (!v.process().wait_for_stderr(logged, 5000)) {
    std::fprintf(stderr, "%s: the entry did not get \"%s\"; it wrote:\n%s\n", renderer.c_str(),
                 typed.c_str(), v.process().stderr_text().c_str());
    return {};
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> renderers(argv + 1, argv + argc);
  if (renderers.empty()) renderers = {"gl", "software"};
  testsupport::ensure_display();
  DamageWatch watch;
  testsupport::XDisplay x;

  std::printf("%-9s %8s %10s %10s %10s %10s\n", "presenter", "presses", "median ms", "p90 ms",
              "min ms", "max ms");
  std::vector<double> software;
  for (const auto& r : renderers) {
    const auto ms = measure(r, watch, x);
    if (ms.empty()) return 1;
    std::printf("%-9s %8zu %10.2f %10.2f %10.2f %10.2f\n", r.c_str(), ms.size(), median(ms),
                percentile(ms, 90), percentile(ms, 0), percentile(ms, 100));
    if (r == "software") software = ms;
  }
  if (!software.empty()) {
    std::printf("\ntarget, software presenter:\n  %-36s %8.2f ms   <= 5 ms   %s\n",
                "key press -> pixels changed (median)", median(software),
                verdict(median(software) <= 5));
  }
  return 0;
}
