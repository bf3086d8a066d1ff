#include "app/program_icon.hpp"

#include <cstddef>
#include <cstring>

#include "toolkit/core/embed_file.hpp"

// The raw pixels (8-bit RGBA, rows top to bottom) are pulled into read-only data by
// the assembler; their paths come from the build, which lists them as dependencies of
// this file.

TRELLIS_EMBED_FILE(vistrel_icon_16, VISTREL_ICON_RGBA_16);
TRELLIS_EMBED_FILE(vistrel_icon_32, VISTREL_ICON_RGBA_32);
TRELLIS_EMBED_FILE(vistrel_icon_48, VISTREL_ICON_RGBA_48);
TRELLIS_EMBED_FILE(vistrel_icon_64, VISTREL_ICON_RGBA_64);
TRELLIS_EMBED_FILE(vistrel_icon_128, VISTREL_ICON_RGBA_128);

extern "C" {
extern const unsigned char vistrel_icon_16_begin[], vistrel_icon_16_end[];
extern const unsigned char vistrel_icon_32_begin[], vistrel_icon_32_end[];
extern const unsigned char vistrel_icon_48_begin[], vistrel_icon_48_end[];
extern const unsigned char vistrel_icon_64_begin[], vistrel_icon_64_end[];
extern const unsigned char vistrel_icon_128_begin[], vistrel_icon_128_end[];
}

namespace vistrel {

std::vector<trellis::Image> program_icon() {
  struct Embedded {
    int side;
    const unsigned char* begin;
    const unsigned char* end;
  };
  const Embedded embedded[] = {
      {16, vistrel_icon_16_begin, vistrel_icon_16_end},
      {32, vistrel_icon_32_begin, vistrel_icon_32_end},
      {48, vistrel_icon_48_begin, vistrel_icon_48_end},
      {64, vistrel_icon_64_begin, vistrel_icon_64_end},
      {128, vistrel_icon_128_begin, vistrel_icon_128_end},
  };
  std::vector<trellis::Image> out;
  for (const Embedded& e : embedded) {
    trellis::Image image(e.side, e.side);
    // The build gives each exactly side × side × 4 bytes; a short one stays clear.
    const size_t bytes = size_t(e.end - e.begin);
    if (bytes == image.pixels.size()) std::memcpy(image.pixels.data(), e.begin, bytes);
    out.push_back(std::move(image));
  }
  return out;
}

}  // namespace vistrel
