#pragma once
// For AddressSanitizer builds: shutting GLFW down unloads the GL driver, and the leak
// check at exit then sees the driver's own allocations as coming from an unknown
// module that no suppression can name. Pinning every loaded library (they stay
// mapped after their last dlclose) keeps them named. Does nothing in other builds.
// Call it just before glfwTerminate().

namespace trellis {

void keep_libraries_mapped_for_leak_checks();

}  // namespace trellis
