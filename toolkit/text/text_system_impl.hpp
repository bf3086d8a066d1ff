#pragma once
// Inside the text system (not for use elsewhere): its state, shared by the files that
// set up the fonts (text_system.cpp), shape (text_shaping_impl.cpp) and rasterise
// (glyph_raster.cpp).

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "toolkit/text/system_fonts.hpp"
#include "toolkit/text/text_shaping.hpp"
#include "toolkit/text/text_system.hpp"

namespace trellis {
namespace text_detail {

constexpr uint32_t kFontCount = TextSystem::kFirstSystemFont;  // embedded
// Installed fonts found for characters the embedded ones lack take the indices after
// them, up to what a glyph key's font byte holds.
constexpr uint32_t kMaxSystemFonts = 256 - kFontCount;
constexpr uint32_t kNoFont = ~0u;
// Glyph bitmaps are made for pixel sizes in this range; others give empty bitmaps.
constexpr int kMaxPixelSize = 2048;
// Bytes a cache generation holds before the older generation is dropped, so each
// cache stays below twice its budget however long the texts or large the glyphs.
constexpr size_t kShapeCacheBudget = size_t(1) << 20;
// Pieces of lines, shaped once and reused by every line they are part of.
constexpr size_t kPieceCacheBudget = size_t(4) << 20;
constexpr size_t kGlyphCacheBudget = size_t(4) << 20;
constexpr size_t kEntryOverhead = 64;
// Installed font files are mapped only up to this size (the largest CJK collections
// are a few tens of megabytes).
constexpr size_t kMaxFontFileSize = size_t(256) << 20;
// Long lines are shaped in pieces, each cached on its own, so a change to the line
// shapes again only the piece it falls in. A piece ends after a space once it has
// kPieceMin bytes, or failing that at a cluster boundary once it has kPieceMax.
constexpr size_t kPieceMin = 128, kPieceMax = 512;
// Where the piece after the one from `start` starts; 0 when that is the line's last.
// Reads no more of the text than kCutReach bytes from `start` (and its size).
size_t next_cut(std::string_view text, size_t start);
constexpr size_t kCutReach = 1024;

// A cache of two generations: lookups that hit the older one move the entry forward,
// and when the current generation is full the older one is dropped. Entries in use
// survive, the rest go, with no bookkeeping per lookup. `Weigh` gives an entry's
// size in bytes.
template <typename Key, typename Value, typename Weigh>
class GenerationalCache {
 public:
  explicit GenerationalCache(size_t budget) : budget_(budget) {}

  const Value* find(const Key& key) {
    if (auto it = current_.find(key); it != current_.end()) return &it->second;
    auto old = previous_.find(key);
    if (old == previous_.end()) return nullptr;
    Value v = std::move(old->second);
    previous_.erase(old);
    return &insert(key, std::move(v));
  }

  void clear() {
    current_.clear();
    previous_.clear();
    current_weight_ = 0;
  }

  const Value& insert(const Key& key, Value value) {
    const size_t weight = Weigh{}(key, value) + kEntryOverhead;
    if (current_weight_ + weight > budget_ && !current_.empty()) {
      previous_ = std::move(current_);
      current_.clear();
      current_weight_ = 0;
    }
    current_weight_ += weight;
    return current_.insert_or_assign(key, std::move(value)).first->second;
  }

 private:
  size_t budget_;
  size_t current_weight_ = 0;
  std::unordered_map<Key, Value> current_, previous_;
};

// A piece of a line shaped on its own (see TextSystem::Impl::shaped): what its
// characters are, where its graphemes start and, when nothing in it runs right to
// left, its layout in a left-to-right line. Offsets from the piece's start.
struct Piece {
  uint32_t length = 0;  // bytes
  Decoded decoded;
  std::vector<uint32_t> grapheme_starts;
  std::vector<char32_t> emoji;  // as grapheme_starts gives it
  bool rtl = false;             // something in it runs right to left: no plain layout
  std::shared_ptr<const PieceLayout> plain;
  // For a line with right-to-left text: whether its code points may differ from the
  // line's there (a U+FFFD, which an invalid sequence cut at the piece's end could
  // have made), what its bidirectional levels depend on, and its layout by the
  // paragraph's direction, the kind of strong character after it (see
  // text_detail::local_levels) and whether it ends the line, made on first need.
  bool replaced = false;
  BidiTraits bidi;
  mutable std::once_flag laid_out[2][3][2];
  mutable std::shared_ptr<const PieceLayout> layouts[2][3][2];
};

// A shaped line: a short one (or one the bidirectional algorithm orders as a whole)
// laid out whole; a long one as its pieces side by side, in logical order (in a
// right-to-left paragraph they show right to left). What the line needs of each
// piece is kept in the line, side by side, so a line made from another one by an
// edit copies that and looks only at the pieces the edit changed.
struct ShapedLine {
  // Pieces are held by the line in blocks of kBlock, shared with the lines made from
  // it where they hold the same pieces.
  static constexpr size_t kBlock = 64;
  struct Block {
    std::vector<std::shared_ptr<const Piece>> pieces;
  };
  struct Part {
    const Piece* piece = nullptr;
    const PieceLayout* layout = nullptr;  // as laid out in this line
    uint32_t start = 0, length = 0;       // bytes
    uint32_t first = 0, graphemes = 0;    // its first grapheme in the line, and how many
    float before = 0;                     // the advances of the pieces before it
    // Of the layout, at hand.
    float advance = 0, pen_low = 0, pen_high = 0, low = 0, high = 0;
    bool first_seen = true, starts_valid = true, head_inside = false, all_trailing_blank = false;
    FriBidiLevel first_level = 0, last_level = 0;
    // Of the piece, at hand.
    BidiTraits bidi;
    bool rtl = false, replaced = false;
    // The layout's place (see Piece::layouts): the paragraph's direction, the kind of
    // the strong character after it, whether it is last; plain: none.
    bool plain = true;
    bool in_rtl = false, last = false;
    int next = 0;

    void take(const PieceLayout& l) {
      layout = &l;
      graphemes = uint32_t(l.caret.starts.size());
      advance = l.advance;
      pen_low = l.pen_low;
      pen_high = l.pen_high;
      low = l.caret.low;
      high = l.caret.high;
      first_seen = l.first_seen;
      starts_valid = l.starts_valid;
      head_inside = l.head_inside;
      all_trailing_blank = l.all_trailing_blank;
      first_level = l.first_level;
      last_level = l.last_level;
    }
    // Where it shows: its left end, in ems from the line's left end.
    float x(const ShapedLine& line) const {
      return line.rtl ? line.advance - before - advance : before;
    }
  };
  std::vector<Part> parts;  // of a long line, laid out whole or not
  std::vector<std::shared_ptr<const Block>> blocks;
  std::shared_ptr<const PieceLayout> whole;  // when laid out whole
  std::vector<CaretLine::Placed> caret;      // its caret stops' pieces
  size_t length = 0;
  float advance = 0;
  float width = 0;  // the greatest x of a caret stop or a grapheme's span, in ems
  bool rtl = false;
  bool valid = true;  // its caret stops serve the text (see CaretLine::valid)
  // Every pen of a part lies within the part's advance: the parts' pens grow along
  // the line as the parts do.
  bool pens_inside = false;
};

}  // namespace text_detail

struct TextSystem::Impl {
  using ShapedGlyph = text_detail::ShapedGlyph;
  using ShapedLine = text_detail::ShapedLine;
  using PieceLayout = text_detail::PieceLayout;
  using Run = text_detail::Run;
  using Decoded = text_detail::Decoded;
  using Piece = text_detail::Piece;
  template <typename K, typename V, typename W>
  using GenerationalCache = text_detail::GenerationalCache<K, V, W>;
  static constexpr uint32_t kFontCount = text_detail::kFontCount;
  static constexpr uint32_t kMaxSystemFonts = text_detail::kMaxSystemFonts;
  static constexpr uint32_t kNoFont = text_detail::kNoFont;

  struct Font {
    std::span<const unsigned char> data;
    hb_font_t* hb = nullptr;  // immutable after construction: shaping needs no lock
    float em = 1;             // 1 / units per em
    float ascent = 0, descent = 0, line_gap = 0;  // in ems
    hb_blob_t* file = nullptr;                    // an installed font's file, mapped
    // Made on first rasterisation, guarded by `mutex`. The size set on the face: a
    // pixel size, or for a face of bitmap strikes (colour emoji) -1 - the strike.
    FT_Face face = nullptr;
    bool face_failed = false;
    int face_pixel_size = 0;
  };

  std::array<Font, kFontCount> fonts;
  // Installed fonts, made on first need and kept to the end: shaping reads them
  // without a lock once their index is known.
  std::array<std::atomic<Font*>, kMaxSystemFonts> system_fonts{};

  std::mutex fallback_mutex;  // guards the four below
  SystemFonts installed;
  std::vector<std::pair<FontFile, uint32_t>> loaded;      // font files and their indices
  std::unordered_map<char32_t, uint32_t> font_of;         // code point -> font, or kNoFont
  std::unordered_map<char32_t, uint32_t> colour_font_of;  // the same for emoji

  std::mutex mutex;  // guards everything below, and the FreeType faces
  FT_Library library = nullptr;
  bool freetype_failed = false;
  GlyphRendering rendering;
  uint64_t rendering_generation = 0;
  struct WeighShape {
    size_t operator()(const std::string& text,
                      const std::shared_ptr<const ShapedLine>& line) const {
      return text.size() + (line->whole ? line->whole->bytes() : 0);
    }
  };
  struct WeighGlyph {
    size_t operator()(uint64_t, const std::shared_ptr<const GlyphBitmap>& bitmap) const {
      return bitmap->alpha.size() + bitmap->rgba.size() + bitmap->lcd.size();
    }
  };
  GenerationalCache<std::string, std::shared_ptr<const ShapedLine>, WeighShape> shapes{
      text_detail::kShapeCacheBudget};
  GenerationalCache<uint64_t, std::shared_ptr<const GlyphBitmap>, WeighGlyph> glyphs{
      text_detail::kGlyphCacheBudget};

  // Sets up shaping over a face of `blob` (which the font keeps a reference to).
  struct WeighPiece {
    size_t operator()(const std::string& text, const std::shared_ptr<const Piece>& piece) const {
      return text.size() + piece->decoded.codepoints.size() * 8 +
             piece->grapheme_starts.size() * 4 + piece->emoji.size() * 4 +
             (piece->plain ? piece->plain->bytes() : 0) +
             // A piece with right-to-left text gets a layout for each place it takes
             // in lines (see piece_layout): reckon one.
             (piece->rtl ? piece->decoded.codepoints.size() * 64 : 0);
    }
  };
  GenerationalCache<std::string, std::shared_ptr<const Piece>, WeighPiece> pieces{
      text_detail::kPieceCacheBudget};
  // The long lines shaped last, newest first, found by comparing their text; the
  // next line is made from the pieces of the newest where the two texts agree.
  struct Recent {
    std::shared_ptr<const std::string> text;
    TextWeight weight = TextWeight::Regular;
    std::shared_ptr<const ShapedLine> line;
  };
  static constexpr size_t kRecentLines = 8;
  std::array<Recent, kRecentLines> recent;
  // Parts of the runs of long lines that are shaped whole (see shape_runs).
  struct WeighPart {
    size_t operator()(const std::string& key,
                      const std::shared_ptr<const std::vector<ShapedGlyph>>& glyphs) const {
      return key.size() + glyphs->size() * sizeof(ShapedGlyph);
    }
  };
  GenerationalCache<std::string, std::shared_ptr<const std::vector<ShapedGlyph>>, WeighPart>
      shaped_parts{text_detail::kPieceCacheBudget};

  // text_system.cpp: the fonts.
  static void open(Font& f, hb_blob_t* blob, unsigned index);
  Impl();
  ~Impl();
  // A font by index: embedded, or installed and already made (the caller got the
  // index from `fallback_for` or checked it with `has_font`).
  const Font& font(uint32_t i) const {
    return i < kFontCount ? fonts[i]
                          : *system_fonts[i - kFontCount].load(std::memory_order_acquire);
  }
  Font& font(uint32_t i) { return const_cast<Font&>(std::as_const(*this).font(i)); }
  bool has_font(uint32_t i) const {
    return i < kFontCount ||
           (i - kFontCount < kMaxSystemFonts &&
            system_fonts[i - kFontCount].load(std::memory_order_acquire) != nullptr);
  }

  // The installed font for a code point the embedded fonts lack, or with `colour` the
  // installed colour font for an emoji; kNoFont when there is none. Found on the
  // first need (which starts fontconfig) and kept.
  uint32_t fallback_for(char32_t codepoint, bool colour = false);

  // text_shaping_impl.cpp: shaping.
  std::vector<ShapedGlyph> shape_run(std::string_view text, const Run& run, uint32_t end,
                                     uint32_t font) const;
  std::vector<ShapedGlyph> shape_with_fallback(std::string_view text, const Decoded& decoded,
                                               const Run& run, uint32_t start, uint32_t end,
                                               std::span<const uint32_t> chain);
  uint32_t colour_font_for(const Decoded& decoded, const std::vector<char32_t>& emoji,
                           const Run& run);
  std::vector<ShapedGlyph> shape_runs(std::string_view text, const Decoded& decoded,
                                      const std::vector<char32_t>& emoji,
                                      const std::vector<uint32_t>& starts,
                                      const std::vector<Run>& runs, TextWeight weight,
                                      bool cache_parts);
  std::shared_ptr<const Piece> piece(std::string_view text, TextWeight weight);
  text_detail::WholeShaping shape_whole(std::string_view text, TextWeight weight);
  // The layout of a piece in a line with right-to-left text (see Piece::layouts).
  const std::shared_ptr<const PieceLayout>& piece_layout(const Piece& piece, std::string_view text,
                                                         TextWeight weight, bool rtl_paragraph,
                                                         int next, bool last);

  // text_line.cpp: lines from their pieces.
  std::shared_ptr<const ShapedLine> shaped(std::string_view text, TextWeight weight);
  std::shared_ptr<const ShapedLine> shape_line(std::string_view text, TextWeight weight,
                                               const ShapedLine* near, std::string_view near_text);
  std::shared_ptr<const ShapedLine> shape_alone(std::string_view text, TextWeight weight);

  // glyph_raster.cpp: rasterisation. Callers hold `mutex`.
  FT_Face face(uint32_t index);
  GlyphBitmap rasterise(uint32_t index, uint32_t glyph_id, int pixel_size, int phase);
  GlyphBitmap rasterise_strike(FT_Face f, Font& info, uint32_t glyph_id, int pixel_size);
};

}  // namespace trellis
