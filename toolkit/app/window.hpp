#pragma once
// A window handed out by the App. Requests may come from any thread; the platform work
// happens on the loop's thread. Closing twice does nothing more than closing once.
//
// A window's own handlers should refer to it by reference or weak_ptr; even so, once
// the loop has removed a closed window it releases the window's content (on the
// window's worker, after what was already queued), which also frees handlers that
// hold the window.

#include <memory>
#include <string>

#include "toolkit/paint/geometry.hpp"

namespace trellis {

class Widget;
class WindowCore;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& title() const = 0;
  // The content, laid out inside a margin of one spacing unit.
  virtual void set_content(std::unique_ptr<Widget> content) = 0;
  // Placement and size take effect when the window first comes up, in any order:
  // the window opens at the requested size (default 400 by 300 units) times its scale
  // factor, or at its content's minimum size where that is larger. Asked again once
  // the window is up, they take effect at once.
  virtual void center_on_screen() = 0;
  virtual void resize(Size units) = 0;
  // Shown once the event loop runs.
  virtual void show() = 0;
  // Closes the window (the title bar's close button does the same). A second close
  // does nothing.
  virtual void close() = 0;
  virtual bool closed() const = 0;
  // Units to pixels; 1 until the window has been set up on a monitor.
  virtual float scale_factor() const = 0;
  virtual WindowCore& core() = 0;
};

}  // namespace trellis
