#pragma once
// The press and release of a widget that acts on a tap (a button, a swatch): the
// primary pointer button goes down on the widget and comes up over it. A press that
// began elsewhere and was dragged onto it does not count. A plain value: the widget
// feeds it its pointer events and its rectangle, and refreshes and fires handlers
// from what it returns.

#include "toolkit/input/events.hpp"

namespace trellis {

class PressTracker {
 public:
  struct Result {
    bool handled = false;       // what the widget's on_pointer returns
    bool tapped = false;        // released over the widget after a press on it
    bool look_changed = false;  // pressed() is not what it was before the event
  };

  // Follows one pointer event; `area` is the widget's rectangle.
  Result follow(const PointerEvent& e, Rect area);
  // The button is held after a press here and the pointer is over the widget: when
  // the pressed look shows.
  bool pressed() const { return down_ && inside_; }

 private:
  bool down_ = false;  // primary button went down here and is not yet released
  bool inside_ = false;
};

}  // namespace trellis
