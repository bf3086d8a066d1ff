/*
 * In AddressSanitizer builds, walks the loaded objects and reopens each named one with RTLD_NOLOAD
 * and RTLD_NODELETE, pinning it without loading anything new.
 */
#include "toolkit/platform/glfw/leak_checks.hpp"

#include <dlfcn.h>
#include <link.h>

namespace trellis {

void keep_libraries_mapped_for_leak_checks() {
#if defined(__SANITIZE_ADDRESS__)
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && *info->dlpi_name) {
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
#endif
}

}  // namespace trellis
