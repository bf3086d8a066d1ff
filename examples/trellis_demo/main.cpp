// A small program of the toolkit: a window with labels and buttons and a second
// window, each closable on its own; the program ends when the last one is closed.
//
//   trellis_demo [--light] [--scale F] [--single] [--report-frames]
//
//   --light          start with the light variant (the gear button switches it)
//   --scale F        user scale factor
//   --single         open only the first window
//   --report-frames  write "frame: <title>" to standard error after each frame
//                    ("first frame: <title>" for a window's first)

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "toolkit/app/app.hpp"
#include "toolkit/app/window.hpp"
#include "toolkit/core/log.hpp"
#include "toolkit/core/standard_streams.hpp"
#include "toolkit/layout/box.hpp"
#include "toolkit/widget/button.hpp"
#include "toolkit/widget/label.hpp"

namespace {

using namespace trellis;

class DemoLook final : public LookSource {
 public:
  DemoLook(Variant v, float scale) : variant_(v), scale_(scale) {}
  ThemeSpec theme_spec() override { return builtin_theme(); }
  Variant variant() override { return variant_.load(); }
  Color primary() override { return kDefaultPrimary; }
  float user_scale() override { return scale_; }
  void toggle() { variant_ = variant_.load() == Variant::Dark ? Variant::Light : Variant::Dark; }

 private:
  std::atomic<Variant> variant_;
  const float scale_;
};

void open_second(App& app) {
  std::shared_ptr<Window> w = app.new_window("Trellis Demo Two");
  Window& self = *w;
  auto box = std::make_unique<VBox>();
  box->add(std::make_unique<Label>("A second window"));
  box->add(std::make_unique<Button>("Close", "arrowBack", [&self] { self.close(); }));
  w->set_content(std::move(box));
  w->center_on_screen();
  w->resize({360, 240});
  w->show();
}

void open_main(App& app, DemoLook& look) {
  std::shared_ptr<Window> w = app.new_window("Trellis Demo");
  Window& self = *w;
  auto box = std::make_unique<VBox>();
  auto& row1 = box->add(std::make_unique<HBox>());
  row1.add(std::make_unique<Label>("Trellis demo"));
  row1.add(std::make_unique<Button>("", "settings", [&app, &look] {
    look.toggle();
    app.apply_look();
  }));
  auto& row2 = box->add(std::make_unique<HBox>());
  row2.add(std::make_unique<Label>("Windows come and go"));
  row2.add(std::make_unique<Button>("", "mediaReplay", [] { log_line("replay pressed"); }));
  row2.add(std::make_unique<Button>("Open", "computer", [&app] { open_second(app); }));
  auto& close = box->add(std::make_unique<Button>("Close", "", [&self] { self.close(); }));
  close.set_importance(Button::Importance::High);
  // The same requests as a program makes, in the order it makes them.
  w->center_on_screen();
  w->resize({400, 600});
  w->set_content(std::move(box));
  w->show();
}

}  // namespace

int main(int argc, char** argv) {
  prepare_standard_streams();
  Variant variant = Variant::Dark;
  float scale = 1;
  bool single = false, report_frames = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--light")) variant = Variant::Light;
    else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc)
      scale = std::strtof(argv[++i], nullptr);
    else if (!std::strcmp(argv[i], "--single")) single = true;
    else if (!std::strcmp(argv[i], "--report-frames")) report_frames = true;
  }

  App app("trellis-demo");
  auto look = std::make_shared<DemoLook>(variant, scale);
  app.set_look_source(look);
  if (report_frames) {
    auto seen = std::make_shared<std::pair<std::mutex, std::set<const Window*>>>();
    app.set_frame_listener([seen](Window& w) {
      bool first;
      {
        std::lock_guard lock(seen->first);
        first = seen->second.insert(&w).second;
      }
      log_line((first ? "first frame: " : "frame: ") + w.title());
    });
  }
  open_main(app, *look);
  if (!single) open_second(app);
  return app.run();
}
