#pragma once
// Inside the text system (not for use elsewhere): a shaped line, the runs a line is
// cut into, and the steps that get there (decoding, grapheme clusters, bidirectional
// levels, itemisation, visual order).

#include <fribidi.h>
#include <hb.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace trellis::text_detail {

// One glyph of a shaped line, in ems (the font's size is 1), so one shaping serves
// every text size.
struct ShapedGlyph {
  uint32_t font = 0;
  uint32_t glyph_id = 0;
  uint32_t cluster = 0;  // byte offset of the first character the glyph belongs to
  float advance = 0;
  float x_offset = 0, y_offset = 0;  // y up, as fonts have it
  bool rtl = false;                  // from a right-to-left run
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;        // in visual order, left to right
  std::vector<uint32_t> grapheme_starts;  // byte offsets, ascending, first is 0
  std::vector<float> pens;  // the pen before each glyph, in ems from the line's left end
  size_t length = 0;
  float advance = 0;
  bool rtl = false;            // the paragraph runs right to left (its first strong character does)
  bool any_rtl_glyph = false;  // some glyphs are of right-to-left runs

  // Sets pens, advance and any_rtl_glyph from the glyphs.
  void finish() {
    pens.resize(glyphs.size());
    advance = 0;
    any_rtl_glyph = false;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      pens[i] = advance;
      advance += glyphs[i].advance;
      any_rtl_glyph = any_rtl_glyph || glyphs[i].rtl;
    }
  }
};

// A stretch of a line shaped in one go: one direction, one script, emoji or text.
struct Run {
  uint32_t start = 0, end = 0;  // byte offsets
  FriBidiLevel level = 0;       // odd: right to left
  hb_script_t script = HB_SCRIPT_INVALID;
  bool emoji = false;  // of clusters shown as emoji
};

// The code points of a line with the byte offsets they start at. A HarfBuzz buffer
// before shaping gives them exactly as HarfBuzz decodes the UTF-8, invalid bytes
// included, so the runs cut below fall where the shaper's clusters do.
struct Decoded {
  std::vector<FriBidiChar> codepoints;
  std::vector<uint32_t> offsets;
};

Decoded decode(hb_buffer_t* buffer);
// Decodes `text` as HarfBuzz does.
Decoded decode(std::string_view text);

// Where the clusters of the grapheme rule start, ascending from 0; `emoji` gets, for
// every code point of a cluster shown as an emoji, the character a font must have to
// draw that cluster (0 for the code points of the others).
std::vector<uint32_t> grapheme_starts(const Decoded& d, std::vector<char32_t>& emoji);

// Whether any code point of `d` runs right to left.
bool any_rtl(const Decoded& d);

// Bidirectional embedding levels of the line's code points (rules of the Unicode
// bidirectional algorithm up to L1): all 0 when nothing in it runs right to left.
// `rtl` tells the paragraph's direction, from its first strong character.
std::vector<FriBidiLevel> bidi_levels(const Decoded& d, bool& rtl);

// Cuts the line into runs of one embedding level and one script, in logical order,
// the clusters shown as emoji (`emoji` from grapheme_starts) in runs of their own.
// Characters of no particular script (spaces, digits, punctuation, marks) join the
// script before them, or the one after them at the start of a level's stretch.
std::vector<Run> itemize(const Decoded& d, const std::vector<char32_t>& emoji, size_t length,
                         bool& rtl);

// The runs' visual order, left to right: from the highest level down to the lowest
// odd one, every stretch of runs at that level or above is reversed (rule L2).
std::vector<size_t> visual_order(const std::vector<Run>& runs);

// Clusters of glyphs in visual order: the glyphs of one cluster are next to each
// other, and the byte range each covers runs to the next larger cluster offset.
class ClusterEnds {
 public:
  ClusterEnds(const std::vector<ShapedGlyph>& glyphs, uint32_t end) : end_(end) {
    starts_.reserve(glyphs.size());
    for (const ShapedGlyph& g : glyphs) starts_.push_back(g.cluster);
    // Already in order for left-to-right text.
    if (!std::is_sorted(starts_.begin(), starts_.end())) std::sort(starts_.begin(), starts_.end());
    starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
  }
  uint32_t end_of(uint32_t cluster) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), cluster);
    return it == starts_.end() ? end_ : *it;
  }

 private:
  std::vector<uint32_t> starts_;
  uint32_t end_;
};

inline size_t cluster_end(const std::vector<ShapedGlyph>& glyphs, size_t i) {
  size_t end = i;
  while (end < glyphs.size() && glyphs[end].cluster == glyphs[i].cluster) ++end;
  return end;
}

}  // namespace trellis::text_detail
