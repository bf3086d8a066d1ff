#pragma once
// The Connections window: the TV's IP and MAC address for the run, the two help
// articles, and Back.

#include <memory>
#include <string>

namespace trellis {
class App;
class Entry;
class Window;
}  // namespace trellis

namespace vistrel {

struct AppState;

// Builds and shows a new Connections window. Bound to the application object; the
// window is returned for callers that want to follow it (the button drops it).
std::shared_ptr<trellis::Window> show_connections(trellis::App& app, AppState& state);

// The entries' submit handlers: compare with the stored address and, when it differs,
// log the change and store it, as one step under the state's lock; then redraw the
// entry and give it its unfocused look (also when nothing changed).
void submit_tv_ip(AppState& state, trellis::Entry& entry, const std::string& text);
void submit_tv_mac(AppState& state, trellis::Entry& entry, const std::string& text);

// The help buttons: open the English Wikipedia article on IP / MAC addresses.
void open_ip_help(trellis::App& app);
void open_mac_help(trellis::App& app);

// The part of a submit that touches the state: returns whether the text was new.
// `label` is "TvIp" or "TvMac"; `field` the matching member.
bool store_address(AppState& state, std::string AppState::*field, const char* label,
                   const std::string& text);

// Opens https://<host>/wiki/<article>; a parse failure logs
// "Failed sending the user to Wiki=<article> <error>". A failure to start the opener
// is silent.
void open_wiki_article(trellis::App& app, const std::string& article);

}  // namespace vistrel
