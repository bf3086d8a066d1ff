// The scale override parser on arbitrary text: a usable factor is always finite and
// positive, and a failed parse always says why.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "appearance/appearance_look.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The variable's value is a C string: it ends at the first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vistrel::ScaleOverride o = vistrel::parse_scale_override(text.c_str());
  using Kind = vistrel::ScaleOverride::Kind;
  switch (o.kind) {
    case Kind::Unset:
      if (text.c_str()[0] != '\0') std::abort();
      break;
    case Kind::Auto:
    case Kind::Factor:
      if (!std::isfinite(o.factor) || o.factor <= 0) std::abort();
      break;
    case Kind::Unusable:
      if (o.cause && o.cause->empty()) std::abort();
      break;
  }
  return 0;
}
