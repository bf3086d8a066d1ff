#include "toolkit/platform/glfw/renderer_choice.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace trellis {

bool display_is_local(const char* display) {
  if (!display) return false;
  const std::string_view name(display);
  return name.starts_with(":") || name.starts_with("unix:") || name.starts_with("/");
}

bool is_software_rasteriser(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"}) {
    if (lower.find(soft) != std::string::npos) return true;
  }
  return false;
}

RendererChoice choose_renderer(const std::optional<std::string>& override_value,
                               const std::function<GlFacts()>& read_facts) {
  RendererChoice out;
  if (override_value && !override_value->empty()) {
    if (*override_value == "gl") return {Renderer::Gl, std::nullopt};
    if (*override_value == "software") return {Renderer::Software, std::nullopt};
    out.override_error = "'" + *override_value + "' is neither gl nor software";
  }
  // GL only where it runs on a GPU of this machine: a software rasteriser costs every
  // window its compiler, threads and buffers, and GLX over the wire has no 3.3 core.
  const GlFacts facts = read_facts();
  bool gl = facts.has_glx && facts.direct && facts.gpu_capable;
  if (gl && facts.renderer_known) {
    gl = facts.accelerated && !is_software_rasteriser(facts.renderer_name) &&
         facts.core_version >= 33;
  }
  out.renderer = gl ? Renderer::Gl : Renderer::Software;
  return out;
}

}  // namespace trellis
