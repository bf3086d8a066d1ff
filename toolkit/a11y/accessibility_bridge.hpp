#pragma once
// Puts an App's windows on the desktop's accessibility bus (AT-SPI), where screen
// readers find them: the application (named by the App's identifier) with one frame
// per window on screen, each holding its window's accessibility tree
// (window_mirror.hpp). ATK objects stand for the tree and the ATK bridge (loaded when
// a bus may be there) speaks AT-SPI on D-Bus for them; both run on an accessibility
// thread of their own, which runs GLib's main context and nothing else. Calls from
// the bus reach the widgets only under their window's lock or through their window's
// worker. The keys of the windows are offered to assistive technology's key listeners
// here too (offer_key(); the platform holds them meanwhile, see key_gate.hpp).
//
// Where no accessibility bus can be there (bus_probe.hpp), start() returns nullptr at
// once: no thread is started and nothing is written. Where one may be but cannot be
// reached, the thread finds out, ends, and nothing is written either.
//
// One bridge serves the process at a time (the ATK bridge is one per process); an App
// that starts while another's bridge runs goes without.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace trellis {

class AppWindow;

class AccessibilityBridge {
 public:
  // The loop's thread, once the loop runs. `display_bus_property`: the display's root
  // window names an accessibility bus.
  static std::unique_ptr<AccessibilityBridge> start(const std::string& app_id,
                                                    bool display_bus_property);
  // Takes the windows off the bus and ends the thread. The loop's thread.
  ~AccessibilityBridge();
  AccessibilityBridge(const AccessibilityBridge&) = delete;
  AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

  // A window came up on screen, or is being taken down. The loop's thread.
  void window_shown(const std::shared_ptr<AppWindow>& window);
  void window_removed(const std::shared_ptr<AppWindow>& window);

  // A key press or release as assistive technology's key listeners take it: X's
  // keysym, keycode and modifier state, the text it types or else the keysym's name,
  // and a time in milliseconds.
  struct Key {
    bool press = true;
    uint32_t keysym = 0;
    uint16_t keycode = 0;
    uint32_t state = 0;
    std::string string;
    uint32_t time = 0;
  };
  // Whether assistive technology listens to keys (a screen reader is there). Any
  // thread.
  bool has_key_listeners() const;
  // Offers a key to the key listeners on the accessibility thread, in the order the
  // keys were offered; `answer` is called there, once, with whether one of them took
  // it. Never called when the bridge ends first. Any thread; never blocks.
  void offer_key(Key key, std::function<void(bool taken)> answer);

  struct State;

 private:
  explicit AccessibilityBridge(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace trellis
