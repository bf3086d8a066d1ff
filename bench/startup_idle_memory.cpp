// Start-up time to the first drawn frame, resident memory and idle CPU of a toolkit
// window, measured side by side with the floor: a bare GLFW + OpenGL window that only
// clears. Both are whole processes on the same X display (Xvfb when DISPLAY is unset).
//
//   bench_startup_idle_memory [rounds]     (default 9 start-ups of each, alternating)
//
// Targets: start-up within 1.3 times the floor's, idle CPU 0.0 % over 10 s, resident
// memory within the floor's + 15 MB. A second floor that draws one shaded triangle
// shows what the GL driver itself costs any program that draws with shaders (with
// Mesa's software rasteriser, compiling the first shader maps in much of LLVM; the
// "GL driver's code" line shows how much). Each round's times go to standard error;
// start-up is given both as the ratio of medians and as the median of the rounds'
// ratios, as the machine's load moves single start-ups by more than the differences.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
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
const Subject kShaded{"shaded floor", {FLOOR_BINARY, "--shaded", "400", "600"}};
const Subject kToolkit{"toolkit", {TRELLIS_DEMO_BINARY, "--single", "--report-frames"}};
constexpr const char* kFirstFrame = "first frame:";

Process::Options options(const Subject& s) {
  return {.args = s.args, .env = {{"RESOURCE_NAME", std::nullopt}}};
}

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

// Resident kilobytes of the mappings of files whose path contains any of `parts`.
long mapped_rss_kb(pid_t pid, const std::vector<std::string>& parts) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool counted = false;
  long kb = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.find('-') != std::string::npos && first.back() != ':') {  // a mapping's header
      std::string perms, offset, dev, inode, path;
      fields >> perms >> offset >> dev >> inode >> path;
      counted = std::any_of(parts.begin(), parts.end(), [&](const std::string& p) {
        return path.find(p) != std::string::npos;
      });
    } else if (first == "Rss:" && counted) {
      long v = 0;
      fields >> v;
      kb += v;
    }
  }
  return kb;
}

const char* verdict(bool ok) {
  return ok ? "met" : "MISSED";
}

struct Figures {
  double startup_ms = 0, rss_mb = 0, driver_code_mb = 0, idle_cpu_percent = 0;
  bool idle_zero = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  testsupport::ensure_display();
  const std::vector<const Subject*> subjects = {&kFloor, &kShaded, &kToolkit};
  std::vector<Figures> figures(subjects.size());

  // Start-up: take turns so all see the same machine load; one warm-up each.
  std::vector<std::vector<double>> times(subjects.size());
  for (int i = -1; i < rounds; ++i) {
    for (size_t k = 0; k < subjects.size(); ++k) {
      const double ms = startup_ms(*subjects[k]);
      if (ms < 0) return 1;
      if (i >= 0) times[k].push_back(ms);
    }
  }
  for (size_t k = 0; k < subjects.size(); ++k) figures[k].startup_ms = median(times[k]);
  // Start-up times swing with the machine's load by more than the differences being
  // measured; the ratio of each round's neighbouring start-ups is steadier.
  std::vector<double> round_ratio, round_ratio_shaded;
  for (int i = 0; i < rounds; ++i) {
    std::fprintf(stderr, "start-ups, round %d: %.1f %.1f %.1f ms\n", i, times[0][i], times[1][i],
                 times[2][i]);
    round_ratio.push_back(times[2][i] / times[0][i]);
    round_ratio_shaded.push_back(times[2][i] / times[1][i]);
  }

  // Memory and idle CPU: all running at once, measured over the same ten seconds.
  std::vector<std::unique_ptr<Process>> running;
  for (const Subject* s : subjects) {
    running.push_back(std::make_unique<Process>(options(*s)));
    if (!running.back()->wait_for_stderr(kFirstFrame, 30000)) {
      std::fprintf(stderr, "%s did not come up\n", s->name);
      return 1;
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up work settle
  std::vector<testsupport::ProcessStats> before;
  for (const auto& p : running)
    before.push_back(
        testsupport::read_process_stats(p->pid()).value_or(testsupport::ProcessStats{}));
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  long toolkit_threads = 0;
  for (size_t k = 0; k < subjects.size(); ++k) {
    const auto after = testsupport::read_process_stats(running[k]->pid());
    if (!after) {
      std::fprintf(stderr, "%s ended early\n", subjects[k]->name);
      return 1;
    }
    figures[k].rss_mb = after->rss_kb / 1024.0;
    figures[k].driver_code_mb = mapped_rss_kb(running[k]->pid(), {"libLLVM", "/dri/"}) / 1024.0;
    figures[k].idle_cpu_percent = 100 * (after->cpu_seconds - before[k].cpu_seconds) / secs;
    figures[k].idle_zero = after->cpu_seconds == before[k].cpu_seconds;
    if (subjects[k] == &kToolkit) toolkit_threads = after->threads;
  }

  const Figures &f = figures[0], &sh = figures[1], &t = figures[2];
  std::printf("%-36s %10s %13s %10s %15s %15s   %s\n", "", "floor", "shaded floor", "toolkit",
              "toolkit/floor", "toolkit/shaded", "target (against floor)");
  std::printf("%-36s %10.1f %13.1f %10.1f %14.2fx %14.2fx   <= 1.30x   %s\n",
              "start-up to first frame, median ms", f.startup_ms, sh.startup_ms, t.startup_ms,
              t.startup_ms / f.startup_ms, t.startup_ms / sh.startup_ms,
              verdict(t.startup_ms <= 1.3 * f.startup_ms));
  const double paired = median(round_ratio);
  std::printf("%-36s %10s %13s %10s %14.2fx %14.2fx   <= 1.30x   %s\n",
              "  the same, median of each round's ratio", "", "", "", paired,
              median(round_ratio_shaded), verdict(paired <= 1.3));
  std::printf("%-36s %10.1f %13.1f %10.1f %+12.1f MB %+12.1f MB   <= +15 MB  %s\n",
              "resident memory, MB", f.rss_mb, sh.rss_mb, t.rss_mb, t.rss_mb - f.rss_mb,
              t.rss_mb - sh.rss_mb, verdict(t.rss_mb - f.rss_mb <= 15));
  std::printf("%-36s %10.1f %13.1f %10.1f %+12.1f MB %+12.1f MB\n",
              "  of which the GL driver's code, MB", f.driver_code_mb, sh.driver_code_mb,
              t.driver_code_mb, t.driver_code_mb - f.driver_code_mb,
              t.driver_code_mb - sh.driver_code_mb);
  std::printf("%-36s %9.2f%% %12.2f%% %9.2f%% %15s %15s   0.0%%       %s\n", "idle CPU over 10 s",
              f.idle_cpu_percent, sh.idle_cpu_percent, t.idle_cpu_percent, "", "",
              verdict(t.idle_zero));
  std::printf("(%d start-ups each; toolkit threads: %ld)\n", rounds, toolkit_threads);
  return 0;
}
