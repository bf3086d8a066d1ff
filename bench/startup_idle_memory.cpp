// Start-up time to the first drawn frame, resident memory and idle CPU of a toolkit
// window, measured side by side with the floor: a bare GLFW + OpenGL window that only
// clears. Both are whole processes on the same X display (Xvfb when DISPLAY is unset).
//
//   bench_startup_idle_memory [rounds]     (default 9 start-ups of each, alternating)
//
// Targets: start-up within 1.3 times the floor's, idle CPU 0.0 % over 10 s, resident
// memory within the floor's + 15 MB.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"
#include "support/support.hpp"

namespace {

using testsupport::Process;
using Clock = std::chrono::steady_clock;

struct Subject {
  const char* name;
  std::vector<std::string> args;
};

const Subject kFloor{"floor", {FLOOR_BINARY, "400", "600"}};
const Subject kToolkit{"toolkit", {TRELLIS_DEMO_BINARY, "--single", "--report-frames"}};
constexpr const char* kFirstFrame = "first frame:";

Process::Options options(const Subject& s) { return {.args = s.args, .env = {{"RESOURCE_NAME", std::nullopt}}}; }

// Milliseconds from starting the process to its first frame on screen; < 0 on failure.
double startup_ms(const Subject& s) {
  Process p(options(s));
  if (!p.wait_for_stderr(kFirstFrame, 30000)) {
    std::fprintf(stderr, "%s: no first frame; it wrote:\n%s\n", s.name, p.stderr_text().c_str());
    return -1;
  }
  const auto seen = p.first_seen(kFirstFrame);
  p.signal(SIGTERM);
  p.wait_exit(10000);
  return std::chrono::duration<double, std::milli>(*seen - p.started_at()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

const char* verdict(bool ok) { return ok ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  testsupport::ensure_display();

  // Start-up: alternate the two so both see the same machine load; one warm-up each.
  startup_ms(kFloor);
  startup_ms(kToolkit);
  std::vector<double> floor_ms, toolkit_ms;
  for (int i = 0; i < rounds; ++i) {
    const double f = startup_ms(kFloor), t = startup_ms(kToolkit);
    if (f < 0 || t < 0) return 1;
    floor_ms.push_back(f);
    toolkit_ms.push_back(t);
  }

  // Memory and idle CPU: both running at once, measured over the same ten seconds.
  Process floor(options(kFloor)), toolkit(options(kToolkit));
  if (!floor.wait_for_stderr(kFirstFrame, 30000) || !toolkit.wait_for_stderr(kFirstFrame, 30000)) {
    std::fprintf(stderr, "a program did not come up\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up work settle
  const auto f0 = testsupport::read_process_stats(floor.pid());
  const auto t0 = testsupport::read_process_stats(toolkit.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const auto f1 = testsupport::read_process_stats(floor.pid());
  const auto t1 = testsupport::read_process_stats(toolkit.pid());
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (!f0 || !t0 || !f1 || !t1) {
    std::fprintf(stderr, "a program ended early\n");
    return 1;
  }

  const double f_start = median(floor_ms), t_start = median(toolkit_ms);
  const double f_cpu = 100 * (f1->cpu_seconds - f0->cpu_seconds) / secs;
  const double t_cpu = 100 * (t1->cpu_seconds - t0->cpu_seconds) / secs;
  const double f_mb = f1->rss_kb / 1024.0, t_mb = t1->rss_kb / 1024.0;

  std::printf("%-34s %10s %10s %14s   %s\n", "", "floor", "toolkit", "toolkit/floor", "target");
  std::printf("%-34s %10.1f %10.1f %13.2fx   <= 1.30x  %s\n", "start-up to first frame, median ms", f_start,
              t_start, t_start / f_start, verdict(t_start <= 1.3 * f_start));
  std::printf("%-34s %10.1f %10.1f %+11.1f MB   <= +15 MB %s\n", "resident memory, MB", f_mb, t_mb, t_mb - f_mb,
              verdict(t_mb - f_mb <= 15));
  std::printf("%-34s %9.2f%% %9.2f%% %14s   0.0%%      %s\n", "idle CPU over 10 s", f_cpu, t_cpu, "",
              verdict(t1->cpu_seconds == t0->cpu_seconds));
  std::printf("(%d start-ups each; toolkit threads: %ld)\n", rounds, t1->threads);
  return 0;
}
