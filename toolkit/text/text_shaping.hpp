#pragma once
// Inside the text system (not for use elsewhere): a shaped line, the runs a line is
// cut into, and the steps that get there (decoding, grapheme clusters, bidirectional
// levels, itemisation, visual order).

#include <fribidi.h>
#include <hb.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/text/caret_line.hpp"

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

// A line (or a piece of one) shaped as a whole: its glyphs in visual order, left to
// right, and where its graphemes start.
struct WholeShaping {
  std::vector<ShapedGlyph> glyphs;
  std::vector<uint32_t> grapheme_starts;  // byte offsets, ascending, first is 0
  bool rtl = false;  // the paragraph runs right to left (its first strong character does)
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

// What the bidirectional levels of a stretch of a line (a piece of a long line) depend
// on. `local`: it has no explicit embedding, override or isolate, no bracket and no
// paragraph or segment separator, so nothing in it reaches beyond a strong character
// on either side. `first_strong`: the kind of its first strong character (0 none, 1
// left to right, 2 right to left); `starts_strong`: its first character is strong.
struct BidiTraits {
  bool local = true;
  bool starts_strong = false;
  int first_strong = 0;
};
BidiTraits bidi_traits(const Decoded& d);
// The kind of a character, as BidiTraits::first_strong.
int strong_kind(FriBidiChar c);

// Levels of a stretch with BidiTraits::local, in a paragraph whose direction is
// `rtl`, followed in the line by a strong character of kind `next` (0: the line ends
// after it). Put side by side, the levels of the pieces of a line that all have
// `local`, each but the first starting with a strong character, are the line's
// bidi_levels: no rule of the algorithm looks past a strong character, save those
// about brackets and explicit codes, and a strong character's level is its own.
// The white space at the line's end is left to finish_levels.
std::vector<FriBidiLevel> local_levels(const Decoded& d, bool rtl, int next);
// Gives the white space at the end of a line the paragraph's level (rule L1).
void finish_levels(const Decoded& d, bool rtl, std::vector<FriBidiLevel>& levels);

// Cuts the line into runs of one embedding level and one script, in logical order,
// the clusters shown as emoji (`emoji` from grapheme_starts) in runs of their own.
// Characters of no particular script (spaces, digits, punctuation, marks) join the
// script before them, or the one after them at the start of a level's stretch.
std::vector<Run> itemize(const Decoded& d, const std::vector<char32_t>& emoji, size_t length,
                         bool& rtl);
// The same with the line's levels given.
std::vector<Run> itemize(const Decoded& d, const std::vector<char32_t>& emoji, size_t length,
                         const std::vector<FriBidiLevel>& levels);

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

// A piece of a line (or a whole line) laid out: its glyphs in visual order with their
// pens, and its caret stops, in ems from its first byte and from its left end as it
// shows.
struct PieceLayout {
  std::vector<ShapedGlyph> glyphs;
  std::vector<float> pens;  // the pen before each glyph
  float advance = 0;
  float pen_low = 0, pen_high = 0;  // the least and greatest pen
  bool pens_grow = true;            // no advance is negative: the pens never go back
  CaretPiece caret;
  // Its first grapheme has a glyph of its own (else it stands where the one before it
  // ends, which for a piece after the first is in another piece).
  bool first_seen = true;
  // No grapheme after the first starts inside a UTF-8 sequence; the first does.
  bool starts_valid = true;
  bool head_inside = false;
  // The bidirectional levels of its first and last code points.
  FriBidiLevel first_level = 0, last_level = 0;
  // Every code point is white space at the end of a line (rule L1 reaches its start).
  bool all_trailing_blank = false;

  size_t bytes() const {
    return glyphs.size() * (sizeof(ShapedGlyph) + sizeof(float)) +
           caret.starts.size() * (4 + 4 + sizeof(CaretStops::Span)) + caret.rtl.size() / 8;
  }
};

// Lays out the glyphs (in visual order, clusters as byte offsets into `text`) of
// `text`, whose graphemes start at `starts`; `rtl_paragraph` puts a first grapheme
// without a glyph at the right end.
std::shared_ptr<PieceLayout> lay_out(std::vector<ShapedGlyph> glyphs,
                                     const std::vector<uint32_t>& starts, std::string_view text,
                                     bool rtl_paragraph);

}  // namespace trellis::text_detail
