#include "tvlink/connections.hpp"

#include <mutex>
#include <variant>

#include "app/app_state.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/core/log.hpp"
#include "toolkit/core/web_address.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/entry.hpp"
#include "toolkit/widget/label.hpp"

namespace vistrel {
namespace {

constexpr const char* kWikiHost = "en.wikipedia.org";

}  // namespace

// The member pointer lets one routine serve both addresses. With "a" stored, submitting "b" logs
// TvIp='a' Now 'b' and returns true; submitting "b" again returns false without logging.
bool store_address(AppState& state, std::string AppState::*field, const char* label,
                   const std::string& text) {
  std::lock_guard lock(state.mutex);
  std::string& stored = state.*field;
  if (stored == text) return false;  // same length and bytes
  // Must precede the assignment, which overwrites the old value shown here.
  trellis::log_line(std::string(label) + "='" + stored + "' Now '" + text + "'");
  stored = text;
  return true;
}

void open_wiki_article(trellis::App& app, const std::string& article) {
  // The article is appended unchanged, so callers pass it in URL form, such as IP_address.
  auto parsed =
      trellis::parse_web_address(std::string("https://") + kWikiHost + "/wiki/" + article);
  if (auto* err = std::get_if<trellis::Error>(&parsed)) {
    trellis::log_print("Failed sending the user to Wiki=" + article, err->message);
    return;
  }
  // A missing opener is not the user's problem here: the result is dropped.
  (void)app.open_url(std::get<trellis::WebAddress>(parsed));
}

void submit_tv_ip(AppState& state, trellis::Entry& entry, const std::string& text) {
  // The lock is already released when store_address returns, so the redraw runs without it.
  if (store_address(state, &AppState::TvIp, "TvIp", text)) entry.refresh();
  entry.show_unfocused();
}

void submit_tv_mac(AppState& state, trellis::Entry& entry, const std::string& text) {
  if (store_address(state, &AppState::TvMac, "TvMac", text)) entry.refresh();
  entry.show_unfocused();
}

std::shared_ptr<trellis::Window> show_connections(trellis::App& app, AppState& state) {
  using trellis::Button;
  using trellis::Entry;
  using trellis::HBox;
  using trellis::Label;

  auto window = app.new_window("Vistrel Connections");

  // The initial text goes in before the submit handler, so nothing runs while building.
  std::string ip, mac;
  {
    std::lock_guard lock(state.mutex);
    ip = state.TvIp;
    mac = state.TvMac;
  }
  // Screen readers name each entry by the label of the row above it, which says so
  // below.
  auto ip_entry = std::make_unique<Entry>();
  ip_entry->set_accessible_name("Tv Ip Address");
  ip_entry->set_text(ip);
  ip_entry->set_on_submit(
      [&state, e = ip_entry.get()](const std::string& text) { submit_tv_ip(state, *e, text); });
  auto mac_entry = std::make_unique<Entry>();
  mac_entry->set_accessible_name("Tv Mac Address");
  mac_entry->set_text(mac);
  mac_entry->set_on_submit(
      [&state, e = mac_entry.get()](const std::string& text) { submit_tv_mac(state, *e, text); });

  auto ip_row = std::make_unique<HBox>();
  ip_row->add(std::make_unique<Label>("Tv Ip Address")).set_accessible_label_for(*ip_entry);
  ip_row->add(std::make_unique<Button>("", "help", [&app] { open_ip_help(app); }))
      .set_accessible_name("Help: IP address");
  auto mac_row = std::make_unique<HBox>();
  mac_row->add(std::make_unique<Label>("Tv Mac Address")).set_accessible_label_for(*mac_entry);
  mac_row->add(std::make_unique<Button>("", "help", [&app] { open_mac_help(app); }))
      .set_accessible_name("Help: MAC address");

  std::weak_ptr<trellis::Window> weak = window;
  auto back = std::make_unique<Button>("Back", "arrowBack", [weak] {
    if (auto w = weak.lock()) w->close();
  });

  auto content = std::make_unique<trellis::VBox>();
  content->add(std::move(ip_row));
  content->add(std::move(ip_entry));
  content->add(std::move(mac_row));
  content->add(std::move(mac_entry));
  content->add(std::move(back));
  window->set_content(std::move(content));

  window->center_on_screen();
  window->resize({480, 480});
  window->show();
  return window;
}

void open_ip_help(trellis::App& app) {
  open_wiki_article(app, "IP_address");
}
void open_mac_help(trellis::App& app) {
  open_wiki_article(app, "MAC_address");
}

}  // namespace vistrel
