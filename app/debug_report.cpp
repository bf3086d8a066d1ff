#include "app/debug_report.hpp"

#include <mutex>
#include <string>

#include "app/app_state.hpp"
#include "toolkit/app/app.hpp"
#include "toolkit/core/log.hpp"

namespace vistrel {

std::string version_line(const AppState& state) {
  return "Vistrel v" + state.Version + " wol=" + trellis::bool_text(state.Wol);
}

void debug_report(trellis::App& app, const AppState& state) {
  trellis::log_line(version_line(state));
  std::string ip, mac;
  {
    std::lock_guard lock(state.mutex);
    ip = state.TvIp;
    mac = state.TvMac;
  }
  // Built by concatenation, not printf, so texts holding NUL bytes or '%' print whole.
  trellis::log_line("TvStatus='" + state.TvStatus + "' TvIp='" + ip + "' TvMac='" + mac + "'");
  // The device description is asked anew for each question.
  const bool mobile = app.device().is_mobile;
  const bool keyboard = app.device().has_keyboard;
  const bool browser = app.device().is_browser;
  trellis::log_printf("driver=(mobile:%s, desktop:%s, browser:%s)", trellis::bool_text(mobile),
                      trellis::bool_text(keyboard), trellis::bool_text(browser));
}

}  // namespace vistrel
