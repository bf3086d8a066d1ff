/*
 * Checks the choice between GL and software rendering, and the test for a local display that
 * stands beside it. Each row hands choose_renderer an optional override and a callback returning
 * fixed facts, so no real GL is needed. The callback counts its calls, because when the facts are
 * asked for matters as much as the renderer chosen.
 */
#include "toolkit/platform/glfw/renderer_choice.hpp"

#include <gtest/gtest.h>

namespace trellis {
namespace {

// Builds the facts of a direct, GPU-capable display that names its renderer. The core version is
// ten times the major number plus the minor: 46 is 4.6, and 32 falls just short of the required
// 33. The row with GL 2.1 only passes 0.
GlFacts gpu(std::string name, bool accelerated = true, int core = 46) {
  return {.has_glx = true,
          .direct = true,
          .gpu_capable = true,
          .renderer_known = true,
          .accelerated = accelerated,
          .renderer_name = std::move(name),
          .core_version = core};
}

TEST(RendererChoiceTest, GlOnlyWhereAGpuOfThisMachineOffersThreePointThreeCore) {
  // GPU capability is left true here, so the lack of GLX alone must rule GL out.
  const GlFacts no_glx{.has_glx = false, .direct = true, .gpu_capable = true};
  const GlFacts xvfb{.has_glx = true, .direct = true, .gpu_capable = false};
  const GlFacts over_ssh{.has_glx = true, .direct = false, .gpu_capable = true};
  // A server with a GPU whose GL does not name its renderer (not Mesa): its own GL.
  const GlFacts vendor{.has_glx = true, .direct = true, .gpu_capable = true};
  struct Case {
    const char* name;
    // Unset and empty both mean an automatic choice.
    std::optional<std::string> variable;
    GlFacts facts;
    Renderer expected;
    // An unknown value sets the error but still gets the automatic choice: "vulkan" on a GPU gives
    // Gl, "GL" on Xvfb gives Software. The latter also shows that case matters, as "gl" would have
    // forced Gl.
    bool error;
  } cases[] = {
      {"a GPU", std::nullopt, gpu("AMD Radeon RX 6600 (radeonsi, navi23)"), Renderer::Gl, false},
      {"vendor GL", std::nullopt, vendor, Renderer::Gl, false},
      {"llvmpipe", std::nullopt, gpu("llvmpipe (LLVM 15.0.6, 256 bits)", false), Renderer::Software,
       false},
      {"llvmpipe claiming a GPU", std::nullopt, gpu("llvmpipe (LLVM 15.0.6, 256 bits)"),
       Renderer::Software, false},
      {"softpipe", std::nullopt, gpu("softpipe", false), Renderer::Software, false},
      {"swrast", std::nullopt, gpu("Software Rasterizer"), Renderer::Software, false},
      {"GL 2.1 only", std::nullopt, gpu("Mesa Intel(R) HD Graphics (ILK)", true, 0),
       Renderer::Software, false},
      {"GL 3.2 core", std::nullopt, gpu("old GPU", true, 32), Renderer::Software, false},
      {"no GLX", std::nullopt, no_glx, Renderer::Software, false},
      {"no DRI (Xvfb, VNC)", std::nullopt, xvfb, Renderer::Software, false},
      {"indirect (ssh -X)", std::nullopt, over_ssh, Renderer::Software, false},
      {"empty variable", "", gpu("GPU"), Renderer::Gl, false},
      {"gl asked for on llvmpipe", "gl", gpu("llvmpipe", false), Renderer::Gl, false},
      {"gl asked for without GLX", "gl", no_glx, Renderer::Gl, false},
      {"software asked for on a GPU", "software", gpu("GPU"), Renderer::Software, false},
      {"unknown value, GPU", "vulkan", gpu("GPU"), Renderer::Gl, true},
      {"unknown value, Xvfb", "GL", xvfb, Renderer::Software, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    const RendererChoice choice = choose_renderer(c.variable, [&] {
      ++asked;
      return c.facts;
    });
    EXPECT_EQ(choice.renderer, c.expected);
    EXPECT_EQ(choice.override_error.has_value(), c.error);
    // A valid override never asks the GL (asking loads its driver).
    const bool valid_override = c.variable && !c.variable->empty() && !c.error;
    // Without a valid override the facts are fetched exactly once, also after an unknown value.
    EXPECT_EQ(asked, valid_override ? 0 : 1);
  }
}

// A display counts as local when it is reached without a network host: a bare number, the "unix"
// prefix or a socket path. "localhost:10.0" is not local, since ssh forwarding uses names of that
// form.
TEST(RendererChoiceTest, LocalDisplays) {
  struct Case {
    const char* display;
    bool local;
  } cases[] = {
      {":0", true},
      {":1.0", true},
      {"unix:0", true},
      {"/tmp/.X11-unix/X0", true},
      {"localhost:10.0", false},
      {"remote.example:0", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_is_local(c.display), c.local) << (c.display ? c.display : "(unset)");
  }
}

}  // namespace
}  // namespace trellis
