#pragma once
// Whether a window's colours can be shown as drawn: the report both presenters give
// for a display they cannot draw on. Loop thread.

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

struct GLFWwindow;

namespace trellis {

// A window's visual and colour map, as the window system made the window. Read once
// when the window is made, for the checks here and for the software presenter, which
// draws with them.
struct WindowVisual {
  XWindowAttributes attributes{};
};

// The window's visual, or null where the window system does not tell it.
std::shared_ptr<const WindowVisual> read_window_visual(GLFWwindow* window);

// Why a visual of this class (Xlib's StaticGray .. DirectColor) and depth cannot be
// drawn on, for the error report.
std::string unsupported_visual(int visual_class, int depth);

// Why a GL window's frames would not show in their colours, or nullopt when they do.
// The GL picks a true-colour visual of its own even where the screen has only grey
// scales, and the server then shows the window through the screen's grey visual:
// a screen (or window) of a grey scale is refused, as the software presenter refuses it.
std::optional<std::string> gl_visual_problem(const WindowVisual* visual);

}  // namespace trellis
