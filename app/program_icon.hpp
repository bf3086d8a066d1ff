#pragma once
// The program's icon as windows show it: the pictures rendered from its SVG at build
// time at 16, 32, 48, 64 and 128 pixels, embedded in the binary.

#include <vector>

#include "toolkit/paint/image.hpp"

namespace vistrel {

// One image for each size, smallest first.
std::vector<trellis::Image> program_icon();

}  // namespace vistrel
