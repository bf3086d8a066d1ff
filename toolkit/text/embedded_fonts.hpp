#pragma once
// The font files built into the program, so it never depends on the fonts a user has
// installed: the UI sans, its semibold face for headings, a fallback for glyphs the
// sans lacks, and the icon font.

#include <cstddef>
#include <cstdint>
#include <span>

namespace trellis {

enum class EmbeddedFont : uint32_t { Sans = 0, Fallback = 1, Icons = 2, SansHeading = 3 };

// The bytes of one embedded font file; valid for the life of the program.
std::span<const unsigned char> embedded_font(EmbeddedFont font);

}  // namespace trellis
