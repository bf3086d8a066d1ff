/*
 * Compares pressed() before and after each pointer event to report press, tap and look changes; an
 * event it ignores returns the empty Result early.
 */
#include "toolkit/widget/press_tracker.hpp"

namespace trellis {

PressTracker::Result PressTracker::follow(const PointerEvent& e, Rect area) {
  using Kind = PointerEvent::Kind;
  const bool was_pressed = pressed();
  Result r;
  switch (e.kind) {
    case Kind::Press:
      if (e.button != PointerButton::Primary) return r;
      down_ = inside_ = r.handled = true;
      break;
    case Kind::Move:
      if (!down_) return r;
      inside_ = area.contains(e.pos);
      r.handled = true;
      break;
    case Kind::Release:
      if (e.button != PointerButton::Primary || !down_) return r;
      down_ = false;
      r.handled = true;
      r.tapped = area.contains(e.pos);
      break;
    // Leaving keeps down_, so moving back over the area shows the pressed look again.
    case Kind::Leave:
      inside_ = false;
      r.handled = down_;
      break;
  }
  r.look_changed = pressed() != was_pressed;
  return r;
}

}  // namespace trellis
