#pragma once
// The slot a widget keeps for one program handler (a click, a submit, a change).
//
// The widget sets the slot under its lock (its public setter takes it) and fires it
// from its input methods through Widget::defer, which hands the call to
// WidgetHost::defer: the handler runs on the window's worker once the window's lock
// is released, so it may call any widget's setters. Outside a window it runs at once.

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace trellis {

template <typename... Args>
class Callback {
 public:
  using Handler = std::function<void(Args...)>;

  // Replaces the handler; an empty one clears the slot. Caller holds the widget's
  // lock.
  void set(Handler handler) {
    handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
  }
  explicit operator bool() const { return handler_ != nullptr; }

  // The call of the handler with `args`, to be given to Widget::defer; empty when the
  // slot is. The arguments are copied now, under the lock. The handler object itself
  // runs (not a copy), so state it keeps lasts from one call to the next, and it lives
  // until the call has run even if the slot is set again before that.
  std::function<void()> bind(Args... args) const {
    if (!handler_) return {};
    return [h = handler_, bound = std::make_tuple(std::move(args)...)] { std::apply(*h, bound); };
  }

 private:
  std::shared_ptr<Handler> handler_;
};

}  // namespace trellis
