#pragma once
// A headless window as the accessibility mirror sees it: a title, a scale and a place
// on the screen that a test sets.

#include "support/headless_window.hpp"
#include "toolkit/a11y/window_mirror.hpp"

namespace trellis::testing {

class FakeWindow final : public a11y::MirroredWindow {
 public:
  explicit FakeWindow(Headless& win) : win_(win) {}
  WindowCore& core() override { return win_.core; }
  std::string title() const override { return "Test window"; }
  float scale() const override { return scale_; }
  Rect screen_rect() const override {
    const Size s = win_.core.size();
    return {origin_.x, origin_.y, s.w * scale_, s.h * scale_};
  }
  bool on_screen() const override { return true; }

  float scale_ = 1;
  Point origin_{0, 0};

 private:
  Headless& win_;
};

}  // namespace trellis::testing
