// The real program with a real screen reader: Orca on the desktop's accessibility bus,
// under a window manager, speaking through a speech server that says nothing
// (silent_speech_server.py) but writes down what it is given. Each flow is a table of
// steps: the keys a blind user presses and what Orca must say after them, in order.
//
// What Orca says is read from what the speech server was given: Orca's own debug log
// (--debug-file) has the same utterances ("SPEECH OUTPUT"), but Orca writes it through
// a buffer it does not flush, so it lags behind by kilobytes. Each flow writes what
// Orca said to <build>/orca-spoken-<flow>.txt and keeps Orca's debug log beside it
// (<build>/orca-debug-<flow>.log).

#include <unistd.h>

#include <fstream>
#include <regex>

#include "../a11y/accessibility_bus.hpp"
#include "../desktop/desktop_fixture.hpp"

namespace e2e {
namespace {

using testsupport::Process;

const std::string kSpeechServer = VISTREL_SOURCE_DIR "/tests/e2e/orca/silent_speech_server.py";
const std::string kOrca = VISTREL_SOURCE_DIR "/tests/e2e/orca/run_orca.py";

class OrcaTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    if (HasFatalFailure()) return;
    bus_ = std::make_unique<AccessibilityBus>();
    const std::string socket = dir_.file("speech.sock");
    speech_ = std::make_unique<Process>(Process::Options{
        .args = {"/usr/bin/python3", kSpeechServer, socket, dir_.file("speech.log")}});
    ASSERT_TRUE(testsupport::eventually([&] {
      return speech_->stdout_text().find("ready") != std::string::npos;
    })) << speech_->stderr_text();
    // Orca's settings, and whatever else it keeps, in this test's own directories.
    Env env = bus_->env();
    env.push_back({"SPEECHD_ADDRESS", "unix_socket:" + socket});
    env.push_back({"HOME", dir_.path()});
    env.push_back({"XDG_CONFIG_HOME", dir_.file("config")});
    env.push_back({"XDG_DATA_HOME", dir_.file("data")});
    env.push_back({"XDG_CACHE_HOME", dir_.file("cache")});
    env.push_back({"GSETTINGS_BACKEND", "memory"});
    orca_ = std::make_unique<Process>(Process::Options{
        .args = {"/usr/bin/python3", kOrca, "-u", dir_.file("orca"), "--debug-file", log_path()},
        .env = env});
    // Orca takes a few seconds to come up on a loaded machine.
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          const auto s = spoken();
          return std::find(s.begin(), s.end(), "Screen reader on") != s.end();
        },
        std::chrono::milliseconds(60000)))
        << orca_->stderr_text();
  }

  void TearDown() override {
    DesktopTest::TearDown();
    if (orca_) {
      orca_->signal(SIGTERM);
      if (!orca_->wait_exit(5000)) orca_->signal(SIGKILL);
    }
    // A failure keeps what Orca logged (flushed once it has ended) and what it said,
    // one pair of files per test process: copies of the test may run side by side.
    if (HasFailure()) {
      const std::string kept = std::string(VISTREL_BUILD_DIR) + "/orca-failed-" +
                               std::to_string(getpid()) + "-" + std::to_string(++failures_);
      std::ofstream(kept + "-debug.log") << testsupport::read_file(log_path());
      std::ofstream(kept + "-speech.log") << testsupport::read_file(dir_.file("speech.log"));
      std::cerr << "Orca's logs kept as " << kept << "-*.log\n";
    }
    speech_.reset();
    bus_.reset();
  }

  std::string log_path() const { return dir_.file("orca-debug.log"); }

  // What Orca has said so far, one line per utterance, without its speech markup and
  // without the spaces and the full stop around it.
  std::vector<std::string> spoken() const {
    static const std::regex markup("<[^>]*>");
    std::vector<std::string> out;
    for (const auto& l : lines_of(testsupport::read_file(dir_.file("speech.log")))) {
      const size_t space = l.find(' ');
      if (space == std::string::npos) continue;
      std::string s = std::regex_replace(l.substr(space + 1), markup, "");
      for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                      {"&gt;", ">"},
                                      {"&apos;", "'"},
                                      {"&quot;", "\""},
                                      {"&amp;", "&"}}) {
        for (size_t at; (at = s.find(entity)) != std::string::npos;)
          s.replace(at, entity.size(), c);
      }
      while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
      while (!s.empty() && s.front() == ' ') s.erase(0, 1);
      out.push_back(s);
    }
    return out;
  }

  // The program, started with the accessibility bus, its main window shown and
  // announced.
  void start_program() {
    const size_t before = spoken().size();
    start(bus_->env());
    ASSERT_NE(main_window(), 0u);
    ASSERT_TRUE(says(before, {"Vistrel frame"})) << said_since(before);
  }

  // Whether Orca says each of `lines`, in this order, after the first `from` things
  // it said (other things may come between them). A line ending in "..." is the
  // start of what is said.
  bool says(size_t from, const std::vector<std::string>& lines, int timeout_ms = 15000) {
    return testsupport::eventually(
        [&] {
          const auto s = spoken();
          size_t at = from;
          for (const auto& want : lines) {
            const bool start = want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0;
            const std::string_view w(want.data(), start ? want.size() - 3 : want.size());
            auto matches = [&](const std::string& said) {
              return start ? std::string_view(said).substr(0, w.size()) == w : said == w;
            };
            while (at < s.size() && !matches(s[at])) ++at;
            if (at == s.size()) return false;
            ++at;
          }
          return true;
        },
        std::chrono::milliseconds(timeout_ms));
  }

  std::string said_since(size_t from) const {
    std::string out;
    const auto s = spoken();
    for (size_t i = from; i < s.size(); ++i) out += "'" + s[i] + "' ";
    return out;
  }

  // A step of a flow: keys pressed ("type:TEXT" types TEXT, "Insert+h" is h with
  // Insert held), what Orca says after them, and a line the program then logs, if any.
  // A key that moves the focus ends its step, as a listening user waits to hear where
  // the focus went: Orca reads the states of the object when it takes up the event, and
  // a focus event for a button that a key pressed right after has taken out of the
  // active window is no longer a focus to speak.
  struct Step {
    const char* what;
    std::vector<std::string> keys;
    std::vector<std::string> said;
    const char* logged = nullptr;
  };

  void run_flow(const std::string& name, const std::vector<Step>& steps) {
    const size_t start = spoken().size();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      const size_t before = spoken().size();
      for (const auto& k : step.keys) {
        if (k.rfind("type:", 0) == 0) {
          // One key at a time, as a person types: each is echoed.
          for (char c : k.substr(5)) x_->type_text(std::string(1, c));
        } else {
          // "Insert+h": h with Insert held.
          std::vector<std::string> held;
          std::string key = k;
          for (size_t plus; (plus = key.find('+')) != std::string::npos && plus > 0;) {
            held.push_back(key.substr(0, plus));
            key.erase(0, plus + 1);
          }
          x_->key(key, held);
        }
      }
      EXPECT_TRUE(says(before, step.said)) << "Orca said: " << said_since(before);
      if (step.logged) {
        EXPECT_TRUE(wait_for_message(step.logged)) << program_->stderr_text();
      }
    }
    const std::string build = VISTREL_BUILD_DIR;
    std::ofstream(build + "/orca-spoken-" + name + ".txt") << said_since(start) << "\n";
    std::ofstream(build + "/orca-debug-" + name + ".log") << testsupport::read_file(log_path());
  }

  testsupport::TempDir dir_;
  static inline int failures_ = 0;
  std::unique_ptr<AccessibilityBus> bus_;
  std::unique_ptr<Process> speech_, orca_;
};

// The flows, each on the program started anew (Orca keeps running).
TEST_F(OrcaTest, WindowsSpokenAsTheUserGoes) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } flows[] = {
      {"main-connections",
       {
           {"Tab to the gear", {"Tab"}, {"tab", "Settings push button"}},
           {"where am I", {"KP_Enter"}, {"Settings push button"}},
           {"flat review", {"KP_Subtract"}, {"Entering flat review", "Settings"}},
           {"flat review reads the line", {"KP_Up"}, {"Vistrel - v1.0-dev Settings"}},
           {"leaving flat review", {"KP_Subtract"}, {"Leaving flat review"}},
           {"learn mode", {"Insert+h"}, {"Entering learn mode..."}},
           {"leaving learn mode", {"Escape"}, {"escape", "Exiting learn mode"}},
           {"Tab to Connections", {"Tab", "Tab"}, {"Connections push button"}},
           {"opening it", {"space"}, {"Vistrel Connections frame"}},
           {"Tab to the IP entry", {"Tab", "Tab"}, {"Tv Ip Address entry"}},
           {"typing an address is echoed",
            {"type:10.0.0.7"},
            {"1", "0", "dot", "0", "dot", "0", "dot", "7"}},
           {"submitting logs the address", {"Return"}, {"return"}, "TvIp='' Now '10.0.0.7'"},
       }},
      {"settings",
       {
           {"Tab to the gear", {"Tab"}, {"Settings push button"}},
           {"opening Settings", {"space"}, {"Vistrel Settings frame"}},
           {"a scale not chosen", {"Tab"}, {"Scale panel", "Tiny", "not selected radio button"}},
           {"the chosen scale", {"Tab", "Tab"}, {"Normal", "selected radio button"}},
           {"where am I on it",
            {"KP_Enter"},
            {"Scale", "Normal radio button", "selected", "3 of 5"}},
           {"another scale", {"Tab"}, {"Large", "not selected radio button"}},
           {"choosing it", {"space"}, {"selected"}},
           {"the theme list", {"Tab", "Tab"}, {"Theme combo box"}},
           {"opening it", {"space"}, {"Theme combo box expanded", "List with 2 items", "dark"}},
           {"down to the other", {"Down"}, {"light"}},
           {"choosing it", {"Return"}, {"Theme combo box collapsed"}},
       }},
  };
  for (const auto& flow : flows) {
    SCOPED_TRACE(flow.name);
    start_program();
    if (HasFatalFailure()) return;
    run_flow(flow.name, flow.steps);
    EXPECT_EQ(close_program(), 0);
  }
}

}  // namespace
}  // namespace e2e
