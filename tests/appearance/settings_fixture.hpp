#pragma once
// A Settings panel built into a headless window core over a temporary toolkit
// configuration directory, driven by synthetic events.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "appearance/appearance_look.hpp"
#include "appearance/appearance_panel.hpp"
#include "support/support.hpp"
#include "toolkit/paint/raster_backend.hpp"
#include "toolkit/text/text_system.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/color_rect.hpp"
#include "toolkit/widget/image_view.hpp"
#include "toolkit/widget/label.hpp"
#include "toolkit/widget/selector.hpp"
#include "toolkit/widget/widget.hpp"
#include "toolkit/window/window_core.hpp"

namespace settingstest {

// A temporary home for the toolkit configuration directory, which does not exist
// until something creates it.
struct ConfigDir {
  testsupport::TempDir tmp;
  std::string dir = tmp.file("trellis");
  std::string file = dir + "/settings.json";

  void write_settings(const std::string& content) const {
    trellis::make_dirs(dir);
    testsupport::write_file(file, content);
  }
  std::optional<std::string> settings() const {
    if (access(file.c_str(), F_OK) != 0) return std::nullopt;
    return testsupport::read_file(file);
  }
  std::shared_ptr<vistrel::AppearanceLook> look() const {
    return std::make_shared<vistrel::AppearanceLook>(dir);
  }
};

inline trellis::Point centre(const trellis::Rect& r) {
  return {r.x + r.w / 2, r.y + r.h / 2};
}

// The panel as the only content of a window core of 480 by 480 units.
struct PanelWindow {
  explicit PanelWindow(std::shared_ptr<vistrel::AppearanceLook> look, float window_scale = 1)
      : core(trellis::TextSystem::shared()),
        panel(std::make_shared<vistrel::AppearancePanel>(std::move(look))) {
    core.set_size({480, 480});
    core.set_content(
        vistrel::AppearancePanel::build(panel, [window_scale] { return window_scale; }));
    frame();  // laid out, so that pointer positions mean something
  }

  void send(trellis::Event e) {
    core.post(std::move(e));
    core.wait_idle();
  }
  void key(trellis::Key k, unsigned mods = trellis::ModNone) {
    send(trellis::KeyEvent{k, trellis::KeyAction::Press, mods});
  }
  void click(const trellis::Widget* w) {
    ASSERT_NE(w, nullptr);
    const trellis::Point p = centre(w->rect());
    send(trellis::PointerEvent{trellis::PointerEvent::Kind::Press, p});
    send(trellis::PointerEvent{trellis::PointerEvent::Kind::Release, p});
  }
  void scale(size_t i) { click(panel->scale_button(i)); }
  void swatch(size_t i) { click(panel->swatch(i)); }
  // Opens the theme list with the pointer and releases on the option `index`.
  void choose_theme(int index);
  void apply() { click(panel->apply_button()); }

  trellis::DisplayList frame() {
    trellis::DisplayList list(core.size());
    core.paint(list);
    return list;
  }
  // The window drawn into pixels, one unit per pixel times `scale`.
  trellis::Image picture(float scale = 1);

  // Destroyed after the panel pointer, so the content goes while the panel lives.
  trellis::WindowCore core;
  std::shared_ptr<vistrel::AppearancePanel> panel;
};

}  // namespace settingstest
