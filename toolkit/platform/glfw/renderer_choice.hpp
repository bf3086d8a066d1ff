#pragma once
// Which presenter the desktop's windows use: the GL presenter where a hardware GL 3.3
// core context can be had, the software presenter (the raster back end's frames put
// into the window by the X server) where GL is missing, too old, indirect or itself a
// software rasteriser, as on most virtual, remote and headless X servers.

#include <functional>
#include <optional>
#include <string>

namespace trellis {

enum class Renderer { Gl, Software };

// What the display tells about its GL without making a context.
struct GlFacts {
  bool has_glx = false;  // the server has the GLX extension
  bool direct = true;    // the display is on this machine (no GLX over the wire)
  // The server can hand this process a GPU (DRI3, DRI2, or NVIDIA's NV-GLX); a
  // server without (Xvfb, most VNC servers) only ever gets a software GL.
  bool gpu_capable = false;
  bool renderer_known = false;  // the GL names its renderer (GLX_MESA_query_renderer)
  bool accelerated = false;     // ... and says it is a GPU
  std::string renderer_name;    // ... and its device name
  int core_version = 0;         // ... and its highest core profile version, as 33 for 3.3
};

struct RendererChoice {
  Renderer renderer = Renderer::Software;
  // Set when the override variable held something it does not understand (it is then
  // ignored).
  std::optional<std::string> override_error;
};

// `override_value`: TRELLIS_RENDERER ("gl" or "software"; unset or empty: choose).
// `read_facts` is called only when the choice depends on them: asking a GL about its
// renderer loads its driver.
RendererChoice choose_renderer(const std::optional<std::string>& override_value,
                               const std::function<GlFacts()>& read_facts);

// Whether the X display named so (DISPLAY) runs on this machine, so that it can map
// this process's shared memory and GL can draw directly: a name without a host (":0",
// "unix:0", a socket path). Over ssh -X the display is a port of the ssh server
// ("localhost:10.0"), where neither holds.
bool display_is_local(const char* display);

// Whether a GL renderer's name is one of the software rasterisers.
bool is_software_rasteriser(const std::string& renderer_name);

}  // namespace trellis
