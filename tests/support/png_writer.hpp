#pragma once
// A small PNG writer for looking at rendered pictures when a test fails (stored,
// uncompressed deflate blocks: large files, no dependency).

#include <string>

#include "toolkit/paint/image.hpp"

namespace rendertest {

// Writes `image` as an 8-bit RGBA PNG; returns false when the file cannot be written.
bool write_png(const std::string& path, const trellis::Image& image);

// The directory failing tests save pictures into (created on demand).
std::string picture_dir();

}  // namespace rendertest
