// The real program on a real accessibility bus, read and driven by a real client of
// it (atspi_client.py, through python3-pyatspi) as a screen reader would: a session
// bus of its own (dbus-run-session), the AT-SPI bus launcher and registry on it, the
// program on the test's X display. Also the program where there is no such bus.
//
// Each run writes the client's dump of every window's tree to
// <build>/a11y-dump-<window>.txt.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "../vistrel_fixture.hpp"
#include "accessibility_bus.hpp"

namespace e2e {
namespace {

using nlohmann::json;
using testsupport::Process;

const std::string kClient = VISTREL_SOURCE_DIR "/tests/e2e/a11y/atspi_client.py";

// Names of the threads of a process.
std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> names;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string comm = testsupport::read_file(dir + "/" + e->d_name + "/comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      names.push_back(comm);
    }
    closedir(d);
  }
  return names;
}

bool has_thread(pid_t pid, const std::string& name) {
  const auto names = thread_names(pid);
  return std::find(names.begin(), names.end(), name) != names.end();
}

class A11yTest : public VistrelTest {
 protected:
  void SetUp() override {
    VistrelTest::SetUp();
    bus_ = std::make_unique<AccessibilityBus>();
  }
  void TearDown() override {
    watcher_.reset();
    keys_.reset();
    program_.reset();
    bus_.reset();
  }

  Process& start_on_bus(Env extra = {}) {
    Env env = bus_->env();
    for (auto& e : extra) env.push_back(std::move(e));
    return start(std::move(env));
  }

  struct Result {
    std::optional<int> status;
    std::string out, err;
  };
  // Runs the client with `args` and waits for it.
  Result client(const std::vector<std::string>& args, int timeout_ms = 30000) {
    std::vector<std::string> argv = {"/usr/bin/python3", kClient};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p({.args = argv, .env = bus_->env()});
    Result r;
    r.status = p.wait_exit(timeout_ms);
    r.out = p.stdout_text();
    r.err = p.stderr_text();
    return r;
  }
  // The main window's Connections button pressed through the bus: the Connections
  // window, or 0 when the press failed or no window came.
  testsupport::XWindow open_connections_on_bus() {
    const Result r =
        client({"action", "vistrel", "Vistrel", "push button", "Connections", "click"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? x_->wait_for_window("Vistrel Connections", program_->pid()) : 0;
  }
  // The program started on the bus, its Connections window opened through the bus and
  // focused: that window, or 0 after a failure.
  testsupport::XWindow start_with_connections_focused() {
    start_on_bus();
    if (main_window() == 0u) {
      ADD_FAILURE() << "no main window: " << program_->stderr_text();
      return 0;
    }
    const testsupport::XWindow c = open_connections_on_bus();
    if (c == 0u || !x_->wait_for_focus(c)) {
      ADD_FAILURE() << "no focused Connections window: " << program_->stderr_text();
      return 0;
    }
    return c;
  }
  json client_json(const std::vector<std::string>& args) {
    const Result r = client(args);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) return json();
    return json::parse(r.out, nullptr, false);
  }
  // The tree of the window titled `title`.
  json window(const std::string& title) {
    json t = client_json({"tree", "vistrel", title});
    if (!t.is_object() || t["windows"].empty()) return json();
    return t["windows"][0];
  }
  // Saves the client's dump of a window for people to read.
  void save_dump(const std::string& title, const std::string& file) {
    const Result r = client({"dump", "vistrel", title});
    EXPECT_EQ(r.status, 0) << r.err;
    std::ofstream(testsupport::output_dir() + "/a11y-dump-" + file + ".txt") << r.out;
  }

  // Starts listening for `events`; returns once the client is ready.
  Process& watch(const std::vector<std::string>& events, int count) {
    std::vector<std::string> argv = {"/usr/bin/python3", kClient, "watch", "vistrel"};
    argv.insert(argv.end(), events.begin(), events.end());
    argv.insert(argv.end(), {"--count", std::to_string(count), "--timeout", "20"});
    watcher_ = std::make_unique<Process>(Process::Options{.args = argv, .env = bus_->env()});
    EXPECT_TRUE(testsupport::eventually(
        [&] { return watcher_->stdout_text().find("ready\n") != std::string::npos; },
        std::chrono::milliseconds(20000)))
        << watcher_->stderr_text();
    return *watcher_;
  }
  // Starts listening to keys as a screen reader does, taking those whose string is
  // `take`; returns once the client is ready.
  Process& listen_to_keys(const std::string& take) {
    keys_ = std::make_unique<Process>(Process::Options{
        .args = {"/usr/bin/python3", kClient, "keys", "--take", take, "--timeout", "30"},
        .env = bus_->env()});
    EXPECT_TRUE(testsupport::eventually(
        [&] { return keys_->stdout_text().find("ready\n") != std::string::npos; },
        std::chrono::milliseconds(20000)))
        << keys_->stderr_text();
    return *keys_;
  }
  // The events the watcher printed so far.
  std::vector<json> events_seen() const {
    std::vector<json> out;
    for (const auto& l : lines_of(watcher_->stdout_text())) {
      if (!l.empty() && l[0] == '{') out.push_back(json::parse(l, nullptr, false));
    }
    return out;
  }

  std::unique_ptr<AccessibilityBus> bus_;
  std::unique_ptr<Process> watcher_, keys_;
};

// Depth first, the nodes that are not fillers: "role name".
void flatten(const json& node, std::vector<std::string>& out) {
  if (node["role"] != "filler")
    out.push_back(node["role"].get<std::string>() + " " + node["name"].get<std::string>());
  for (const auto& c : node["children"]) flatten(c, out);
}

std::vector<std::string> flat(const json& frame) {
  std::vector<std::string> out;
  for (const auto& c : frame["children"]) flatten(c, out);
  return out;
}

// The first node, depth first, with this role and name.
json find_node(const json& node, const std::string& role, const std::string& name) {
  if (node["role"] == role && node["name"] == name) return node;
  for (const auto& c : node["children"]) {
    json hit = find_node(c, role, name);
    if (!hit.is_null()) return hit;
  }
  return json();
}

bool has_state(const json& node, const std::string& state) {
  for (const auto& s : node["states"])
    if (s == state) return true;
  return false;
}

TEST_F(A11yTest, DesktopListsTheProgramWithItsMainWindow) {
  auto& p = start_on_bus();
  ASSERT_NE(main_window(), 0u);
  json tree = client_json({"tree", "vistrel"});
  ASSERT_TRUE(tree.is_object()) << p.stderr_text();
  EXPECT_EQ(tree["role"], "application");
  EXPECT_EQ(tree["toolkit"], "Trellis");
  ASSERT_EQ(tree["windows"].size(), 1u);
  const json& frame = tree["windows"][0];
  EXPECT_EQ(frame["role"], "frame");
  EXPECT_EQ(frame["name"], "Vistrel");
  EXPECT_TRUE(has_state(frame, "active"));
  EXPECT_EQ(flat(frame), (std::vector<std::string>{
                             "label Vistrel - v1.0-dev",
                             "push button Settings",
                             "label Disconnected",
                             "push button Refresh status",
                             "push button Connections",
                             "push button Debug",
                         }));
  const json debug = find_node(frame, "push button", "Debug");
  EXPECT_EQ(debug["actions"], json::array({"click"}));
  for (const char* s : {"enabled", "focusable", "sensitive", "showing", "visible"})
    EXPECT_TRUE(has_state(debug, s)) << s;
  save_dump("Vistrel", "main");
  // The bridge writes nothing of its own.
  EXPECT_EQ(messages(), std::vector<std::string>{"Vistrel v1.0-dev wol=false"});
  EXPECT_TRUE(has_thread(p.pid(), "trellis-a11y"));
}

TEST_F(A11yTest, ClickOnDebugWritesTheReport) {
  start_on_bus();
  ASSERT_NE(main_window(), 0u);
  const Result r = client({"action", "vistrel", "Vistrel", "push button", "Debug", "click"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(wait_for_message(kFirstReport.back()));
  EXPECT_EQ(messages(), start_then_first_report());
}

TEST_F(A11yTest, EntryTextSetOnTheBusIsSubmittedByReturn) {
  start_on_bus();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  auto c = open_connections_on_bus();
  ASSERT_NE(c, 0u);
  x_->wait_for_focus(c);
  x_->focus(c);
  json frame = window("Vistrel Connections");
  EXPECT_EQ(flat(frame), (std::vector<std::string>{
                             "label Tv Ip Address",
                             "push button Help: IP address",
                             "entry Tv Ip Address",
                             "label Tv Mac Address",
                             "push button Help: MAC address",
                             "entry Tv Mac Address",
                             "push button Back",
                         }));
  save_dump("Vistrel Connections", "connections");
  // Each label names the entry below it.
  for (const char* name : {"Tv Ip Address", "Tv Mac Address"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_node(frame, "label", name)["relations"],
              json::array({std::string("label-for entry ") + name}));
    EXPECT_EQ(find_node(frame, "entry", name)["relations"],
              json::array({std::string("labelled-by label ") + name}));
  }

  const Result set =
      client({"settext", "vistrel", "Vistrel Connections", "entry", "Tv Ip Address", "10.0.0.5"});
  ASSERT_EQ(set.status, 0) << set.err;
  json text = client_json({"text", "vistrel", "Vistrel Connections", "entry", "Tv Ip Address"});
  EXPECT_EQ(text["text"], "10.0.0.5");
  EXPECT_EQ(text["caret"], 8);
  EXPECT_EQ(count("TvIp='' Now '10.0.0.5'"), 0u) << "setting the text submits nothing";

  // Tab to the IP entry (after its help button), then a real Return.
  x_->key("Tab");
  x_->key("Tab");
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now '10.0.0.5'")) << program_->stderr_text();
}

// Every key press and release goes to the key listeners (a screen reader) before the
// window has it; one a listener takes goes no further, nor does what it types.
TEST_F(A11yTest, KeysGoToTheListenersFirst) {
  ASSERT_NE(start_with_connections_focused(), 0u);
  Process& keys = listen_to_keys("x");
  // Tab past the help button to the IP entry, type, submit.
  x_->key("Tab");
  x_->key("Tab");
  x_->type_text("1x2");
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now '12'")) << program_->stderr_text();
  std::vector<std::string> seen;
  ASSERT_TRUE(testsupport::eventually([&] {
    seen.clear();
    for (const auto& l : lines_of(keys.stdout_text())) {
      if (l.empty() || l[0] != '{') continue;
      const json e = json::parse(l, nullptr, false);
      seen.push_back(e["type"].get<std::string>() + " " + e["string"].get<std::string>());
    }
    return seen.size() >= 12;
  })) << keys.stdout_text();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"press Tab", "release Tab", "press Tab", "release Tab",
                                      "press 1", "release 1", "press x", "release x", "press 2",
                                      "release 2", "press Return", "release Return"}));
}

// A bus that hangs with a screen reader on it holds the keys for a moment once, then
// they go on as they come.
TEST_F(A11yTest, KeysGoOnWhenTheBusHangs) {
  auto c = start_with_connections_focused();
  ASSERT_NE(c, 0u);
  auto& p = *program_;
  Process& keys = listen_to_keys("x");
  bus_->freeze(true);
  x_->key("Tab");
  x_->key("Tab");
  x_->type_text("1x2");
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now '1x2'")) << p.stderr_text();
  EXPECT_EQ(keys.stdout_text().find("press"), std::string::npos) << "the bus did hang";
  x_->send_delete_window(c);
  x_->send_delete_window(main_window());
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

// A click that comes while a key waits for the screen reader's answer acts after the
// key: typed into the IP entry, then a click on the MAC entry at once, the digit lands
// in the IP entry (the bus hangs, so the key waits its whole time) and the click then
// moves the focus.
TEST_F(A11yTest, AClickWaitsBehindAKeyHeldForTheListeners) {
  ASSERT_NE(start_with_connections_focused(), 0u);
  auto& p = *program_;
  const json mac = find_node(window("Vistrel Connections"), "entry", "Tv Mac Address");
  ASSERT_TRUE(mac["screen"].is_array()) << mac.dump();
  listen_to_keys("x");
  x_->key("Tab");
  x_->key("Tab");
  bus_->freeze(true);
  x_->type_text("5");
  x_->click(mac["screen"][0].get<int>() + mac["screen"][2].get<int>() / 2,
            mac["screen"][1].get<int>() + mac["screen"][3].get<int>() / 2);
  x_->sync();
  bus_->freeze(false);
  // Return in the entry the click focused, then in the IP entry.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  x_->type_text("7");
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvMac='' Now '7'")) << p.stderr_text();
  x_->key("Tab", {"Shift_L"});  // the MAC address's help button
  x_->key("Tab", {"Shift_L"});
  x_->key("Return");
  ASSERT_TRUE(wait_for_message("TvIp='' Now '5'")) << p.stderr_text();
  EXPECT_EQ(count("TvMac='' Now '57'"), 0u) << p.stderr_text();
}

TEST_F(A11yTest, FocusEventsFollowTab) {
  start_on_bus();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  watch({"object:state-changed:focused", "focus:"}, 5);
  x_->focus(main);
  // The accessibility thread tells the focus it finds when it looks: Tabs typed faster
  // than it looks are told as the one widget they end on. Each Tab's events come first.
  x_->key("Tab");
  ASSERT_TRUE(testsupport::eventually([&] { return events_seen().size() >= 2; }))
      << watcher_->stderr_text();
  x_->key("Tab");
  ASSERT_EQ(watcher_->wait_exit(20000), 0) << watcher_->stderr_text();
  std::vector<std::string> states, focus;
  for (const json& e : events_seen()) {
    const std::string what = e["name"].get<std::string>();
    if (e["type"] == "focus:") {
      focus.push_back(what);
    } else {
      states.push_back(what + "=" + std::to_string(e["detail1"].get<int>()));
    }
  }
  EXPECT_EQ(states, (std::vector<std::string>{"Settings=1", "Settings=0", "Refresh status=1"}));
  EXPECT_EQ(focus, (std::vector<std::string>{"Settings", "Refresh status"}));
}

TEST_F(A11yTest, OpeningAndClosingAWindowAddsAndRemovesIt) {
  start_on_bus();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  watch({"object:children-changed", "window:create", "window:destroy"}, 4);
  auto c = open_connections_on_bus();
  ASSERT_NE(c, 0u);
  json tree = client_json({"tree", "vistrel"});
  ASSERT_EQ(tree["windows"].size(), 2u);
  EXPECT_EQ(tree["windows"][1]["name"], "Vistrel Connections");

  ASSERT_EQ(
      client({"action", "vistrel", "Vistrel Connections", "push button", "Back", "click"}).status,
      0);
  ASSERT_TRUE(x_->wait_for_window_gone(c));
  ASSERT_EQ(watcher_->wait_exit(20000), 0) << watcher_->stderr_text();
  // What each event says: its type, its source's role, what it carries and, for a
  // child added or removed, where. The frame that went can no longer be asked for its
  // children, but the events carry its name.
  std::vector<std::string> seen;
  SCOPED_TRACE(watcher_->stdout_text());
  auto text = [](const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
  for (const json& e : events_seen()) {
    seen.push_back(text(e["type"]) + " " + text(e["role"]) + " " + text(e["data"]) + " " +
                   std::to_string(e["detail1"].get<int>()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "object:children-changed:add application frame Vistrel Connections 1",
                      "window:create frame Vistrel Connections 0",
                      "window:destroy frame Vistrel Connections 0",
                      "object:children-changed:remove application  1",
                  }));
  testsupport::eventually([&] { return client_json({"tree", "vistrel"})["windows"].size() == 1; });
  EXPECT_EQ(client_json({"tree", "vistrel"})["windows"].size(), 1u);
}

TEST_F(A11yTest, ActivationFollowsTheDesktopsFocus) {
  start_on_bus();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  watch({"window:activate", "window:deactivate"}, 4);
  auto c = open_connections_on_bus();
  ASSERT_NE(c, 0u);
  ASSERT_TRUE(x_->wait_for_focus(c));
  // The new window comes up active and takes the focus from the main window ...
  ASSERT_TRUE(testsupport::eventually([&] { return events_seen().size() >= 2; }));
  x_->focus(main);  // ... which then takes it back.
  ASSERT_EQ(watcher_->wait_exit(20000), 0) << watcher_->stderr_text();
  std::vector<std::string> seen;
  for (const json& e : events_seen())
    seen.push_back(e["type"].get<std::string>() + " " + e["name"].get<std::string>());
  ASSERT_EQ(seen.size(), 4u);
  std::sort(seen.begin(), seen.begin() + 2);
  std::sort(seen.begin() + 2, seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "window:activate Vistrel Connections",
                      "window:deactivate Vistrel",
                      "window:activate Vistrel",
                      "window:deactivate Vistrel Connections",
                  }));
}

// The ATK bridge of a program that starts while a screen reader listens adds its
// listeners only once the registry has answered that someone listens: a window that is
// shown and active before that is still told to the screen reader. The bus hangs while
// the program starts, so the window is active before the bridge is on the bus.
TEST_F(A11yTest, AWindowActiveBeforeTheBridgeListensIsStillTold) {
  watch({"window:activate"}, 1);
  bus_->freeze(true);
  start_on_bus();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  x_->focus(main);
  ASSERT_TRUE(x_->wait_for_focus(main));
  std::this_thread::sleep_for(std::chrono::milliseconds(
      300));  // for the program to take the focus in, while the bus still hangs
  bus_->freeze(false);
  ASSERT_EQ(watcher_->wait_exit(20000), 0) << watcher_->stderr_text();
  const auto seen = events_seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["name"], "Vistrel");
}

TEST_F(A11yTest, IdleOnTheBusUsesNoCpu) {
  auto& p = start_on_bus();
  ASSERT_NE(main_window(), 0u);
  ASSERT_TRUE(client_json({"tree", "vistrel"}).is_object());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto before = testsupport::read_process_stats(p.pid());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto after = testsupport::read_process_stats(p.pid());
  ASSERT_TRUE(before && after);
  EXPECT_LT(after->cpu_seconds - before->cpu_seconds, 0.05);
}

TEST_F(A11yTest, TheProgramOutlivesTheBus) {
  auto& p = start_on_bus();
  auto main = main_window();
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(client_json({"tree", "vistrel"}).is_object());
  bus_.reset();  // the launcher, the accessibility bus, the registry and the session bus
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(p.running());
  x_->focus(main);
  for (int i = 0; i < 4; ++i) x_->key("Tab");
  x_->key("space");
  ASSERT_TRUE(wait_for_message("TvStatus='Disconnected' TvIp='' TvMac=''"));
  x_->send_delete_window(main);
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  EXPECT_EQ(count("Vistrel v1.0-dev wol=false"), 2u) << p.stderr_text();
}

TEST_F(A11yTest, ExtentsMatchTheWindowAtEveryScale) {
  struct Case {
    const char* scale;
    double factor;
  } cases[] = {{"1", 1.0}, {"1.5", 1.5}};
  std::optional<int> debug_height_at_1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    auto& p = start_on_bus({{"TRELLIS_SCALE", c.scale}});
    auto main = main_window();
    ASSERT_NE(main, 0u);
    const int width = int(400 * c.factor), height = int(600 * c.factor);
    auto g = x_->wait_for_size(main, width, height);
    ASSERT_TRUE(g);
    json frame;
    // The window's place can arrive a moment after its size.
    testsupport::eventually([&] {
      frame = window("Vistrel");
      return frame.is_object() && frame["screen"] == json::array({g->x, g->y, width, height});
    });
    EXPECT_EQ(frame["screen"], json::array({g->x, g->y, g->width, g->height}));
    EXPECT_EQ(frame["window"], json::array({0, 0, g->width, g->height}));
    const json debug = find_node(frame, "push button", "Debug");
    const int margin = int(4 * c.factor);
    EXPECT_EQ(debug["window"][0], margin);
    EXPECT_EQ(debug["window"][2], g->width - 2 * margin);
    EXPECT_EQ(debug["screen"][0], g->x + margin);
    EXPECT_EQ(debug["screen"][1].get<int>(), g->y + debug["window"][1].get<int>());
    const int h = debug["window"][3];
    if (!debug_height_at_1) {
      debug_height_at_1 = h;
    } else {
      EXPECT_NEAR(h, *debug_height_at_1 * c.factor, 1);
    }
    x_->send_delete_window(main);
    EXPECT_EQ(p.wait_exit(), 0);
  }
}

TEST_F(A11yTest, SettingsWindowTree) {
  start_on_bus();
  ASSERT_NE(main_window(), 0u);
  ASSERT_EQ(client({"action", "vistrel", "Vistrel", "push button", "Settings", "click"}).status, 0);
  ASSERT_NE(x_->wait_for_window("Vistrel Settings", program_->pid()), 0u);
  json frame = window("Vistrel Settings");
  std::vector<std::string> f = flat(frame);
  const std::vector<std::string> expected_start = {
      "panel Scale",
      "label A",
      "label A",
      "label A",
      "label A",
      "label A",
      "radio button Tiny",
      "radio button Small",
      "radio button Normal",
      "radio button Large",
      "radio button Huge",
      "panel Appearance",
      "label Main Color",
      "radio button red",
      "radio button orange",
      "radio button yellow",
      "radio button green",
      "radio button blue",
      "radio button purple",
      "radio button brown",
      "radio button gray",
      "label Theme",
      "combo box (Select one)",
      "list ",
      "list item dark",
      "list item light",
      "image Preview",
      "push button Apply",
      "push button Quit",
  };
  EXPECT_EQ(f, expected_start);
  // No settings file: "Normal" is the scale chosen, and no colour.
  EXPECT_TRUE(has_state(find_node(frame, "radio button", "Normal"), "checked"));
  EXPECT_FALSE(has_state(find_node(frame, "radio button", "Tiny"), "checked"));
  EXPECT_TRUE(has_state(find_node(frame, "radio button", "red"), "checkable"));
  EXPECT_FALSE(has_state(find_node(frame, "radio button", "red"), "checked"));
  // The choices are two sets, and the labels name their controls.
  EXPECT_EQ(find_node(frame, "radio button", "Small")["relations"],
            json::array({"member-of radio button Tiny radio button Small radio button Normal "
                         "radio button Large radio button Huge"}));
  EXPECT_EQ(find_node(frame, "radio button", "gray")["relations"],
            json::array({"member-of radio button red radio button orange radio button yellow "
                         "radio button green radio button blue radio button purple "
                         "radio button brown radio button gray"}));
  EXPECT_EQ(find_node(frame, "label", "Theme")["relations"],
            json::array({"label-for combo box (Select one)"}));
  EXPECT_EQ(find_node(frame, "combo box", "(Select one)")["relations"],
            json::array({"labelled-by label Theme"}));
  EXPECT_EQ(find_node(frame, "label", "Main Color")["relations"],
            json::array({"label-for filler "}));
  save_dump("Vistrel Settings", "settings");
}

TEST_F(VistrelTest, WithoutAnAccessibilityBusNothingChanges) {
  // No session bus at all, and one that offers no accessibility bus.
  testsupport::TempDir tmp;
  testsupport::write_file(
      tmp.file("bus.conf"),
      "<busconfig><type>session</type><listen>unix:tmpdir=" + tmp.path() +
          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
          "<allow own=\"*\"/></policy>"
          "</busconfig>");
  Process bare({.args = {"dbus-daemon", "--config-file=" + tmp.file("bus.conf"), "--nofork",
                         "--print-address=1"}});
  ASSERT_TRUE(testsupport::eventually([&] { return !lines_of(bare.stdout_text()).empty(); }));
  const std::string address = lines_of(bare.stdout_text())[0];
  // The ATK bridge leaks two small copies when it finds no accessibility bus; leak
  // checks (scripts/lsan.supp) know them by the bridge's own function, which only the
  // slow unwinder finds past GLib.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0";
  struct Case {
    const char* what;
    Env env;
    bool thread_while_trying;
  } cases[] = {
      {"no session bus",
       {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"AT_SPI_BUS_ADDRESS", std::nullopt},
        {"XDG_RUNTIME_DIR", tmp.path()}},
       false},
      {"a session bus without an accessibility bus",
       {{"DBUS_SESSION_BUS_ADDRESS", address},
        {"AT_SPI_BUS_ADDRESS", std::nullopt},
        {"XDG_RUNTIME_DIR", tmp.path()},
        {"ASAN_OPTIONS", asan_options},
        // The slow unwinder deadlocks in libgcc when the software GL's compiler
        // registers the frames of its code (ASan's malloc unwinds while libgcc holds
        // its lock): this case draws on the CPU, which the bridge does not care about.
        {"TRELLIS_RENDERER", "software"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& p = start(c.env);
    auto main = main_window();
    ASSERT_NE(main, 0u);
    if (!c.thread_while_trying) {
      EXPECT_FALSE(has_thread(p.pid(), "trellis-a11y"));
      // Not even the bridge's libraries are loaded.
      const std::string maps = testsupport::read_file("/proc/" + std::to_string(p.pid()) + "/maps");
      EXPECT_EQ(maps.find("libatk-bridge"), std::string::npos);
      EXPECT_EQ(maps.find("libdbus"), std::string::npos);
    }
    // The thread that tried ends by itself.
    EXPECT_TRUE(testsupport::eventually([&] { return !has_thread(p.pid(), "trellis-a11y"); }));
    x_->key("Tab");
    x_->key("Tab");
    x_->key("Tab");
    x_->key("Tab");
    x_->key("space");
    ASSERT_TRUE(wait_for_message(kFirstReport.back()));
    EXPECT_EQ(messages(), start_then_first_report());
    x_->send_delete_window(main);
    EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
  }
}

}  // namespace
}  // namespace e2e
