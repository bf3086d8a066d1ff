#include "toolkit/a11y/accessibility_bridge.hpp"

#include <atk/atk.h>
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "toolkit/a11y/atk_objects.hpp"
#include "toolkit/a11y/bus_probe.hpp"
#include "toolkit/a11y/window_mirror.hpp"
#include "toolkit/app/app_impl.hpp"
#include "toolkit/core/log.hpp"

namespace trellis {

using a11y::WindowMirror;

namespace {

// An App window as its mirror sees it.
class AppWindowFace final : public a11y::MirroredWindow {
 public:
  explicit AppWindowFace(std::shared_ptr<AppWindow> window) : window_(std::move(window)) {}

  WindowCore& core() override { return window_->core(); }
  std::string title() const override { return window_->title(); }
  float scale() const override { return window_->scale_factor(); }
  Rect screen_rect() const override {
    const PixelSize px = window_->pixel_size();
    return {float(window_->pos_x.load()), float(window_->pos_y.load()), float(px.width),
            float(px.height)};
  }
  bool on_screen() const override { return window_->is_set_up() && !window_->closed(); }

 private:
  const std::shared_ptr<AppWindow> window_;
};

// The ATK bridge is loaded only once a bus may be there: it brings D-Bus, the AT-SPI
// library and theirs, which a program without an accessibility bus never needs. It is
// never unloaded (it registers GLib types).
struct BridgeLibrary {
  int (*init)(int* argc, char*** argv);
  void (*cleanup)();
};

std::optional<BridgeLibrary> load_bridge_library() {
  void* lib = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  BridgeLibrary b{reinterpret_cast<int (*)(int*, char***)>(dlsym(lib, "atk_bridge_adaptor_init")),
                  reinterpret_cast<void (*)()>(dlsym(lib, "atk_bridge_adaptor_cleanup"))};
  if (!b.init || !b.cleanup) return std::nullopt;
  return b;
}

// How long stopping waits for a thread that is still connecting to the bus (a bus that
// does not answer) before leaving it to end by itself.
constexpr auto kStopWait = std::chrono::milliseconds(500);

}  // namespace

struct AccessibilityBridge::State : std::enable_shared_from_this<State> {
  explicit State(std::string id) : app_id(std::move(id)) {}

  const std::string app_id;

  std::mutex mutex;
  std::condition_variable cv;
  enum class Phase { Starting, Running, Over };
  Phase phase = Phase::Starting;  // guarded by mutex, like the two below
  bool stop = false;
  bool thread_done = false;

  // The accessibility thread's own.
  GMainLoop* loop = nullptr;
  AtkObject* root = nullptr;
  struct Shown {
    const AppWindow* id;
    std::unique_ptr<WindowMirror> mirror;
  };
  std::vector<Shown> windows;

  // Keys waiting for the key listeners, in order. A listener's call may run the loop
  // inside it (the bridge waits for the bus that way), which may start the next key:
  // only the outermost call takes keys off the queue, so each key is told in turn.
  struct PendingKey {
    AccessibilityBridge::Key key;
    std::function<void(bool)> answer;
  };
  std::deque<PendingKey> keys;
  bool telling_keys = false;
  void tell_keys();

  // Runs `op` on the accessibility thread once its loop runs; dropped once the bridge
  // is over. Any thread; never blocks on the accessibility thread.
  void post(std::function<void(State&)> op);
  bool over();
  void run();
  void add(const std::shared_ptr<AppWindow>& window);
  void remove(const AppWindow* id);
  void sync(const AppWindow* id);
  void announce_active();
  WindowMirror* mirror(const AppWindow* id);
};

namespace {

// The running bridge's state; read and written on the accessibility thread only.
AccessibilityBridge::State* g_state = nullptr;
// Whether a bridge holds the process's ATK bridge; guarded by g_claim_mutex.
std::mutex g_claim_mutex;
bool g_claimed = false;

struct Op {
  std::weak_ptr<AccessibilityBridge::State> state;
  std::function<void(AccessibilityBridge::State&)> fn;
};

gboolean run_op(gpointer data) {
  auto* op = static_cast<Op*>(data);
  if (auto s = op->state.lock()) {
    if (!s->over()) op->fn(*s);
  }
  return G_SOURCE_REMOVE;
}

void free_op(gpointer data) {
  delete static_cast<Op*>(data);
}

// --- the application object ------------------------------------------------------------

struct AppObject {
  AtkObject parent;
};
struct AppObjectClass {
  AtkObjectClass parent_class;
};

const gchar* app_get_name(AtkObject*) {
  return g_state ? g_state->app_id.c_str() : nullptr;
}

gint app_get_n_children(AtkObject*) {
  return g_state ? gint(g_state->windows.size()) : 0;
}

AtkObject* app_ref_child(AtkObject*, gint i) {
  if (!g_state || i < 0 || size_t(i) >= g_state->windows.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(g_state->windows[size_t(i)].mirror->frame()));
}

AtkObject* app_get_parent(AtkObject*) {
  return nullptr;
}

gint app_get_index_in_parent(AtkObject*) {
  return -1;
}

void app_class_init(gpointer klass, gpointer) {
  auto* c = static_cast<AtkObjectClass*>(klass);
  c->get_name = app_get_name;
  c->get_n_children = app_get_n_children;
  c->ref_child = app_ref_child;
  c->get_parent = app_get_parent;
  c->get_index_in_parent = app_get_index_in_parent;
}

GType app_object_type() {
  static const GType type = [] {
    const GTypeInfo info{
        sizeof(AppObjectClass), nullptr, nullptr, app_class_init, nullptr, nullptr,
        sizeof(AppObject),      0,       nullptr, nullptr,
    };
    return g_type_register_static(ATK_TYPE_OBJECT, "TrellisAccessibleApplication", &info,
                                  GTypeFlags(0));
  }();
  return type;
}

// --- ATK's utility table: the root, the toolkit's name, event listeners -----------------

struct Hook {
  guint signal_id;
  gulong hook_id;
};
// The accessibility thread's tables live as long as the process, never destroyed: a
// thread left waiting for a bus that hangs may still read them while the program
// exits and the destructors of statics run.
template <class T>
T& immortal() {
  static T* const table = new T();
  return *table;
}

std::map<guint, Hook>& g_hooks = immortal<std::map<guint, Hook>>();  // accessibility thread only
guint g_next_hook = 1;

// "Toolkit:Type:signal" or "Toolkit:Type:signal:detail": an emission hook on the
// signal of the type named. The older "window:event" form is refused, so the bridge
// listens to the AtkWindow signals the frames emit.
//
// The ATK bridge adds its listeners only once the registry has told it that a client
// listens, which is after it has registered the application: what the windows emit
// before that reaches no one. So when the first listener comes, the bridge is told
// again which window is active, once all of the set it adds in one go are in.
guint util_add_global_event_listener(GSignalEmissionHook listener, const gchar* event_type) {
  gchar** parts = g_strsplit(event_type, ":", 4);
  const guint n = g_strv_length(parts);
  guint id = 0;
  if (n >= 3) {
    const GType type = g_type_from_name(parts[1]);
    const guint signal_id = type ? g_signal_lookup(parts[2], type) : 0;
    if (signal_id) {
      const GQuark detail = n == 4 ? g_quark_from_string(parts[3]) : 0;
      const gulong hook = g_signal_add_emission_hook(signal_id, detail, listener, nullptr, nullptr);
      if (g_hooks.empty() && g_state)
        g_state->post([](AccessibilityBridge::State& s) { s.announce_active(); });
      id = g_next_hook++;
      g_hooks[id] = {signal_id, hook};
    }
  }
  g_strfreev(parts);
  return id;
}

void util_remove_global_event_listener(guint id) {
  const auto it = g_hooks.find(id);
  if (it == g_hooks.end()) return;
  g_signal_remove_emission_hook(it->second.signal_id, it->second.hook_id);
  g_hooks.erase(it);
}

// Assistive technology's key listeners (the bridge adds one when it starts). The
// accessibility thread only, but for the count.
struct KeyListener {
  AtkKeySnoopFunc fn;
  gpointer data;
};
std::map<guint, KeyListener>& g_key_listeners = immortal<std::map<guint, KeyListener>>();
guint g_next_key_listener = 1;
std::atomic<int> g_key_listener_count{0};

guint util_add_key_event_listener(AtkKeySnoopFunc listener, gpointer data) {
  if (!listener) return 0;
  const guint id = g_next_key_listener++;
  g_key_listeners[id] = {listener, data};
  g_key_listener_count.store(int(g_key_listeners.size()));
  return id;
}

void util_remove_key_event_listener(guint id) {
  g_key_listeners.erase(id);
  g_key_listener_count.store(int(g_key_listeners.size()));
}

// Whether a listener took the key: each is told in turn until one does.
bool tell_key_listeners(const AccessibilityBridge::Key& key) {
  std::string text = key.string;
  AtkKeyEventStruct event{};
  event.type = key.press ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
  event.state = key.state;
  event.keyval = key.keysym;
  event.length = gint(text.size());
  event.string = text.data();
  event.keycode = key.keycode;
  event.timestamp = key.time;
  // A copy: a listener may add or remove listeners while it runs.
  const auto listeners = g_key_listeners;
  for (const auto& [id, l] : listeners) {
    if (!g_key_listeners.count(id)) continue;
    if (l.fn(&event, l.data)) return true;
  }
  return false;
}

AtkObject* util_get_root() {
  return g_state ? g_state->root : nullptr;
}

const gchar* util_get_toolkit_name() {
  return "Trellis";
}

const gchar* util_get_toolkit_version() {
  return "1.0";
}

// GLib's messages: the ATK bridge and the AT-SPI library warn on stderr when no bus
// or registry answers, which is no failure of the program's; what remains is a fault
// of the toolkit's own use of GLib, which goes to the log.
void on_glib_message(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (!(level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))) return;
  log_line(std::string("Accessibility: ") + (domain ? domain : "GLib") + ": " +
           (message ? message : ""));
}

void prepare_atk() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_default_handler(on_glib_message, nullptr);
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->add_global_event_listener = util_add_global_event_listener;
    util->remove_global_event_listener = util_remove_global_event_listener;
    util->add_key_event_listener = util_add_key_event_listener;
    util->remove_key_event_listener = util_remove_key_event_listener;
    util->get_root = util_get_root;
    util->get_toolkit_name = util_get_toolkit_name;
    util->get_toolkit_version = util_get_toolkit_version;
    a11y::register_atk_types();
    g_type_class_ref(app_object_type());
  });
}

}  // namespace

// --- the state -------------------------------------------------------------------------

void AccessibilityBridge::State::post(std::function<void(State&)> op) {
  std::lock_guard lock(mutex);
  if (phase == Phase::Over) return;
  g_idle_add_full(G_PRIORITY_DEFAULT, run_op, new Op{weak_from_this(), std::move(op)}, free_op);
}

bool AccessibilityBridge::State::over() {
  std::lock_guard lock(mutex);
  return phase == Phase::Over;
}

void AccessibilityBridge::State::run() {
  pthread_setname_np(pthread_self(), "trellis-a11y");
  prepare_atk();
  root = ATK_OBJECT(g_object_new(app_object_type(), nullptr));
  root->role = ATK_ROLE_APPLICATION;
  g_state = this;
  // Connects to the accessibility bus and registers the application: blocking, but on
  // this thread only.
  const std::optional<BridgeLibrary> bridge = load_bridge_library();
  const bool up = bridge && bridge->init(nullptr, nullptr) == 0;
  bool go;
  {
    std::lock_guard lock(mutex);
    go = up && !stop;
    phase = go ? Phase::Running : Phase::Over;
  }
  if (go) {
    loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    std::lock_guard lock(mutex);
    phase = Phase::Over;
  }
  // The registry is told that the application and its windows went, then the objects
  // go; what was still queued for this thread is dropped.
  if (up) bridge->cleanup();
  windows.clear();
  for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  g_object_unref(root);
  root = nullptr;
  g_state = nullptr;
  if (loop) g_main_loop_unref(loop);
  loop = nullptr;
  {
    std::lock_guard lock(g_claim_mutex);
    g_claimed = false;
  }
  std::lock_guard lock(mutex);
  thread_done = true;
  cv.notify_all();
}

WindowMirror* AccessibilityBridge::State::mirror(const AppWindow* id) {
  for (auto& w : windows) {
    if (w.id == id) return w.mirror.get();
  }
  return nullptr;
}

void AccessibilityBridge::State::add(const std::shared_ptr<AppWindow>& window) {
  if (mirror(window.get()) || window->closed()) return;
  const AppWindow* id = window.get();
  auto schedule = [weak = weak_from_this(), id] {
    if (auto s = weak.lock()) s->post([id](State& st) { st.sync(id); });
  };
  windows.push_back({id, std::make_unique<WindowMirror>(std::make_shared<AppWindowFace>(window),
                                                        root, std::move(schedule))});
  WindowMirror& m = *windows.back().mirror;
  AtkObject* frame = m.frame();
  g_signal_emit_by_name(root, "children-changed::add", guint(windows.size() - 1), frame);
  g_signal_emit_by_name(frame, "create");
  if (const a11y::Node* n = m.node(a11y::kFrameKey); n && (n->states & a11y::kActive))
    g_signal_emit_by_name(frame, "activate");
}

void AccessibilityBridge::State::remove(const AppWindow* id) {
  const auto it =
      std::find_if(windows.begin(), windows.end(), [id](const Shown& w) { return w.id == id; });
  if (it == windows.end()) return;
  const guint index = guint(it - windows.begin());
  std::unique_ptr<WindowMirror> gone = std::move(it->mirror);
  windows.erase(it);
  AtkObject* frame = gone->frame();
  if (const a11y::Node* n = gone->node(a11y::kFrameKey); n && (n->states & a11y::kActive)) {
    atk_object_notify_state_change(frame, ATK_STATE_ACTIVE, FALSE);
    g_signal_emit_by_name(frame, "deactivate");
  }
  g_signal_emit_by_name(frame, "destroy");
  g_signal_emit_by_name(root, "children-changed::remove", index, frame);
}

// A window that is closing keeps the tree it had until it goes: its content is taken
// down with it, which is no change to tell about.
void AccessibilityBridge::State::sync(const AppWindow* id) {
  if (WindowMirror* m = mirror(id); m && m->stale() && m->on_screen()) m->sync();
}

// The active window's frame, told again to listeners that came after it was shown or
// activated.
void AccessibilityBridge::State::announce_active() {
  for (auto& w : windows) {
    const a11y::Node* n = w.mirror->node(a11y::kFrameKey);
    if (n && (n->states & a11y::kActive)) g_signal_emit_by_name(w.mirror->frame(), "activate");
  }
}

void AccessibilityBridge::State::tell_keys() {
  if (telling_keys) return;  // an outer call is at it, and takes the new key next
  telling_keys = true;
  while (!keys.empty() && !over()) {
    PendingKey k = std::move(keys.front());
    keys.pop_front();
    const bool taken = tell_key_listeners(k.key);
    k.answer(taken);
  }
  telling_keys = false;
}

// --- the bridge ------------------------------------------------------------------------

AccessibilityBridge::AccessibilityBridge(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<AccessibilityBridge> AccessibilityBridge::start(const std::string& app_id,
                                                                bool display_bus_property) {
  if (!a11y::accessibility_bus_possible(a11y::read_bus_environment(display_bus_property)))
    return nullptr;
  {
    std::lock_guard lock(g_claim_mutex);
    if (g_claimed) return nullptr;
    g_claimed = true;
  }
  auto state = std::make_shared<State>(app_id);
  std::unique_ptr<AccessibilityBridge> bridge(new AccessibilityBridge(state));
  // GLib's default context, which the thread runs and the loop's thread posts to, is
  // made here, before the thread starts: made lazily by whichever thread came first,
  // its wake-up descriptor was in use on one thread while the other was still
  // making it.
  g_main_context_default();
  bridge->thread_ = std::thread([state] { state->run(); });
  return bridge;
}

AccessibilityBridge::~AccessibilityBridge() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
  }
  state_->post([](State& s) {
    if (s.loop) g_main_loop_quit(s.loop);
  });
  // A thread still waiting for a bus that does not answer is left to end by itself: it
  // holds nothing of the App's.
  bool done;
  {
    std::unique_lock lock(state_->mutex);
    done = state_->cv.wait_for(lock, kStopWait, [&] { return state_->thread_done; });
  }
  if (done) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool AccessibilityBridge::has_key_listeners() const {
  return g_key_listener_count.load() > 0;
}

void AccessibilityBridge::offer_key(Key key, std::function<void(bool taken)> answer) {
  state_->post([key = std::move(key), answer = std::move(answer)](State& s) mutable {
    s.keys.push_back({std::move(key), std::move(answer)});
    s.tell_keys();
  });
}

void AccessibilityBridge::window_shown(const std::shared_ptr<AppWindow>& window) {
  state_->post([weak = std::weak_ptr<AppWindow>(window)](State& s) {
    if (auto w = weak.lock()) s.add(w);
  });
}

void AccessibilityBridge::window_removed(const std::shared_ptr<AppWindow>& window) {
  state_->post([id = static_cast<const AppWindow*>(window.get())](State& s) { s.remove(id); });
}

}  // namespace trellis
