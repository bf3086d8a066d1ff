// Start-up time to the first drawn frame, resident memory and idle CPU of a toolkit
// window under each presenter (TRELLIS_RENDERER=gl and =software), measured side by
// side with floors: a bare GLFW + OpenGL window that only clears, one that also draws a
// shaded triangle, and GTK 3 and FLTK windows with a label (those that were built). All are whole
// processes on the same X display (Xvfb when DISPLAY is unset).
//
//   bench_startup_idle_memory [rounds]     (default 9 start-ups of each, taking turns)
//
// With STARTUP_BENCH_COMPARE set to another build of trellis_demo, that build is
// measured too, under both presenters, in the same rounds (before and after a change).
//
// Targets. Either presenter against the GLFW floor: start-up within 1.3 times the
// floor's, resident memory within the floor's + 15 MB. The software presenter against
// GTK hello: first frame no later, resident memory within its + 8 MB; against FLTK
// hello: first frame no later. Idle CPU 0.0 %
// over 10 s. The shaded floor shows what the GL driver itself costs any program that
// draws with shaders (with Mesa's software rasteriser, compiling the first shader maps
// in much of LLVM; the "GL driver's code" column shows how much). Each round's times
// go to standard error; start-up is given both as the ratio of medians and as the
// median of the rounds' ratios, as the machine's load moves single start-ups by more
// than the differences.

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
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Subject {
  std::string name;
  std::vector<std::string> args;
  Env env;
};

Env toolkit_env(const char* renderer) {
  return {{"TRELLIS_RENDERER", renderer}, {"TRELLIS_SCALE", std::nullopt}};
}

std::vector<Subject> subjects() {
  std::vector<Subject> s = {
      {"floor", {FLOOR_BINARY, "400", "600"}, {}},
      {"shaded floor", {FLOOR_BINARY, "--shaded", "400", "600"}, {}},
#ifdef GTK_HELLO_BINARY
      // Without a session bus the accessibility bridge would only look for one.
      {"GTK hello", {GTK_HELLO_BINARY, "400", "600"}, {{"NO_AT_BRIDGE", "1"}}},
#endif
#ifdef FLTK_HELLO_BINARY
      {"FLTK hello", {FLTK_HELLO_BINARY, "400", "600"}, {}},
#endif
      {"toolkit, GL", {TRELLIS_DEMO_BINARY, "--single", "--report-frames"}, toolkit_env("gl")},
      {"toolkit, software",
       {TRELLIS_DEMO_BINARY, "--single", "--report-frames"},
       toolkit_env("software")},
  };
  // Another build of the toolkit's program (an older one, say) measured in the same
  // run, taking turns with the rest.
  if (const char* other = std::getenv("STARTUP_BENCH_COMPARE"); other && *other) {
    s.push_back({"compared, GL", {other, "--single", "--report-frames"}, toolkit_env("gl")});
    s.push_back(
        {"compared, software", {other, "--single", "--report-frames"}, toolkit_env("software")});
  }
  for (auto& subject : s) subject.env.push_back({"RESOURCE_NAME", std::nullopt});
  return s;
}
constexpr const char* kFirstFrame = "first frame:";

Process::Options options(const Subject& s) {
  return {.args = s.args, .env = s.env};
}

// Milliseconds from starting the process to its first frame on screen; < 0 on failure.
double startup_ms(const Subject& s) {
  Process p(options(s));
  if (!p.wait_for_stderr(kFirstFrame, 30000)) {
    std::fprintf(stderr, "%s: no first frame; it wrote:\n%s\n", s.name.c_str(),
                 p.stderr_text().c_str());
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
  return ok ? "MET" : "MISSED";
}

struct Figures {
  std::vector<double> startups;
  double startup_ms = 0, rss_mb = 0, driver_code_mb = 0, idle_cpu_percent = 0;
  bool idle_zero = false;
  long threads = 0;
};

// Start-up of `a` against `b`: the ratio of the medians, and the median of each round's
// ratio (neighbouring start-ups see the same machine load).
struct Ratio {
  double of_medians, paired;
};
Ratio ratio(const Figures& a, const Figures& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.startups.size(); ++i) r.push_back(a.startups[i] / b.startups[i]);
  return {a.startup_ms / b.startup_ms, median(r)};
}

void print_startup_target(const std::string& what, Ratio r, double limit) {
  std::printf("  %-52s %7.2fx   <= %.2fx   %s\n", (what + ", ratio of medians").c_str(),
              r.of_medians, limit, verdict(r.of_medians <= limit));
  std::printf("  %-52s %7.2fx   <= %.2fx   %s\n", "  the same, median of each round's ratio",
              r.paired, limit, verdict(r.paired <= limit));
}

void print_memory_target(const std::string& what, double delta, double limit) {
  std::printf("  %-52s %+6.1f MB  <= %+.0f MB   %s\n", what.c_str(), delta, limit,
              verdict(delta <= limit));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  testsupport::ensure_display();
  const std::vector<Subject> all = subjects();
  std::vector<Figures> figures(all.size());

  // Start-up: take turns so all see the same machine load; one warm-up each.
  for (int i = -1; i < rounds; ++i) {
    std::string line;
    for (size_t k = 0; k < all.size(); ++k) {
      const double ms = startup_ms(all[k]);
      if (ms < 0) return 1;
      if (i >= 0) figures[k].startups.push_back(ms);
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.1f", ms);
      line += buf;
    }
    if (i >= 0) std::fprintf(stderr, "start-ups, round %d:%s ms\n", i, line.c_str());
  }
  for (auto& f : figures) f.startup_ms = median(f.startups);

  // Memory and idle CPU: all running at once, measured over the same ten seconds.
  std::vector<std::unique_ptr<Process>> running;
  for (const Subject& s : all) {
    running.push_back(std::make_unique<Process>(options(s)));
    if (!running.back()->wait_for_stderr(kFirstFrame, 30000)) {
      std::fprintf(stderr, "%s did not come up\n", s.name.c_str());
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
  for (size_t k = 0; k < all.size(); ++k) {
    const auto after = testsupport::read_process_stats(running[k]->pid());
    if (!after) {
      std::fprintf(stderr, "%s ended early\n", all[k].name.c_str());
      return 1;
    }
    Figures& f = figures[k];
    f.rss_mb = double(after->rss_kb) / 1024;
    f.driver_code_mb = double(mapped_rss_kb(running[k]->pid(), {"libLLVM", "/dri/"})) / 1024;
    f.idle_cpu_percent = 100 * (after->cpu_seconds - before[k].cpu_seconds) / secs;
    f.idle_zero = after->cpu_seconds == before[k].cpu_seconds;
    f.threads = after->threads;
  }

  std::printf("%-20s %24s %10s %18s %18s %8s\n", "", "start-up to first frame", "RSS",
              "of which GL driver", "idle CPU over 10 s", "threads");
  for (size_t k = 0; k < all.size(); ++k) {
    const Figures& f = figures[k];
    std::printf("%-20s %21.1f ms %7.1f MB %15.1f MB %17.2f%% %8ld\n", all[k].name.c_str(),
                f.startup_ms, f.rss_mb, f.driver_code_mb, f.idle_cpu_percent, f.threads);
  }
  std::printf("(median of %d start-ups each)\n", rounds);

  auto find = [&](const std::string& name) -> const Figures* {
    for (size_t k = 0; k < all.size(); ++k)
      if (all[k].name == name) return &figures[k];
    return nullptr;
  };
  const Figures& floor = *find("floor");
  for (const char* name :
       {"toolkit, GL", "toolkit, software", "compared, GL", "compared, software"}) {
    if (!find(name)) continue;
    const Figures& t = *find(name);
    std::printf("\ntargets, %s:\n", name);
    print_startup_target("start-up against the floor", ratio(t, floor), 1.3);
    print_memory_target("resident memory against the floor", t.rss_mb - floor.rss_mb, 15);
    if (const Figures* gtk = find("GTK hello"); gtk && std::string(name).ends_with("software")) {
      print_startup_target("first frame against GTK hello", ratio(t, *gtk), 1.0);
      print_memory_target("resident memory against GTK hello", t.rss_mb - gtk->rss_mb, 8);
      // The first GTK 3 program on an X server maps the GL driver to choose its visuals
      // (later ones read the choice from a root window property the server keeps).
      print_memory_target("  the same, both without the GL driver's code",
                          (t.rss_mb - t.driver_code_mb) - (gtk->rss_mb - gtk->driver_code_mb), 8);
    }
    if (const Figures* fltk = find("FLTK hello"); fltk && std::string(name).ends_with("software"))
      print_startup_target("first frame against FLTK hello", ratio(t, *fltk), 1.0);
    std::printf("  %-52s %7.2f%%   0.0%%       %s\n", "idle CPU over 10 s", t.idle_cpu_percent,
                verdict(t.idle_zero));
  }
  if (!find("GTK hello")) std::printf("\n(GTK hello not built: no gtk+-3.0 at configure time)\n");
  if (!find("FLTK hello"))
    std::printf("\n(FLTK hello not built: no fltk-config at configure time)\n");
  return 0;
}
