#include "toolkit/text/text_system.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "toolkit/core/error_report.hpp"
#include "toolkit/io/file_read.hpp"
#include "toolkit/text/embedded_fonts.hpp"
#include "toolkit/text/emoji.hpp"
#include "toolkit/text/grapheme.hpp"
#include "toolkit/text/system_fonts.hpp"

namespace trellis {
namespace {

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
constexpr size_t kGlyphCacheBudget = size_t(4) << 20;
constexpr size_t kEntryOverhead = 64;
// Installed font files are mapped only up to this size (the largest CJK collections
// are a few tens of megabytes).
constexpr size_t kMaxFontFileSize = size_t(256) << 20;

// An installed font file mapped in place as a HarfBuzz blob; nullptr when what stands
// at the path is not a regular file within the bound (a FIFO never waits for a writer).
hb_blob_t* map_font_file(const std::string& path) {
  auto mapped = map_whole_file(path, kMaxFontFileSize);
  auto* file = std::get_if<MappedFile>(&mapped);
  if (!file || file->size() == 0) return nullptr;
  auto* owner = new MappedFile(std::move(*file));
  return hb_blob_create_or_fail(owner->data(), static_cast<unsigned>(owner->size()),
                                HB_MEMORY_MODE_READONLY, owner,
                                [](void* p) { delete static_cast<MappedFile*>(p); });
}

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
  size_t length = 0;
  float advance = 0;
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

Decoded decode(hb_buffer_t* buffer) {
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  Decoded d;
  d.codepoints.resize(count);
  d.offsets.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    d.codepoints[i] = info[i].codepoint;
    d.offsets[i] = info[i].cluster;
  }
  return d;
}

// Where the clusters of the grapheme rule start, ascending from 0; `emoji` gets, for
// every code point of a cluster shown as an emoji, the character a font must have to
// draw that cluster (0 for the code points of the others).
std::vector<uint32_t> grapheme_starts(const Decoded& d, std::vector<char32_t>& emoji) {
  std::vector<uint32_t> starts;
  const size_t n = d.codepoints.size();
  emoji.assign(n, 0);
  GraphemeBreaker breaker;
  size_t cluster = 0;  // index of the first code point of the cluster being read
  std::vector<char32_t> cps;
  const auto close = [&](size_t end) {
    if (end == cluster) return;
    cps.assign(d.codepoints.begin() + ptrdiff_t(cluster), d.codepoints.begin() + ptrdiff_t(end));
    if (shows_as_emoji(cps))
      std::fill_n(emoji.begin() + ptrdiff_t(cluster), end - cluster, emoji_font_key(cps));
  };
  for (size_t i = 0; i < n; ++i) {
    if (!breaker.starts_cluster(d.codepoints[i])) continue;
    starts.push_back(d.offsets[i]);
    close(i);
    cluster = i;
  }
  close(n);
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  return starts;
}

bool weak_script(hb_script_t s) {
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// Bidirectional embedding levels of the line's code points (rules of the Unicode
// bidirectional algorithm up to L1): all 0 when nothing in it runs right to left.
// `rtl` tells the paragraph's direction, from its first strong character.
std::vector<FriBidiLevel> bidi_levels(const Decoded& d, bool& rtl) {
  const size_t n = d.codepoints.size();
  std::vector<FriBidiLevel> levels(n, 0);
  rtl = false;
  const bool any_rtl = std::any_of(d.codepoints.begin(), d.codepoints.end(), [](FriBidiChar c) {
    return FRIBIDI_IS_RTL(fribidi_get_bidi_type(c));
  });
  if (!any_rtl) return levels;
  const auto len = static_cast<FriBidiStrIndex>(n);
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  fribidi_get_bidi_types(d.codepoints.data(), len, types.data());
  fribidi_get_bracket_types(d.codepoints.data(), len, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base,
                                          levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), 0);  // out of memory: left to right
    return levels;
  }
  rtl = FRIBIDI_IS_RTL(base);
  // White space and isolate marks at the end of the line take the paragraph's level,
  // so trailing spaces stay at the end the paragraph runs to (rule L1).
  for (size_t i = n; i-- > 0;) {
    if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i]) && !FRIBIDI_IS_ISOLATE(types[i])) break;
    levels[i] = rtl ? 1 : 0;
  }
  return levels;
}

// Cuts the line into runs of one embedding level and one script, in logical order,
// the clusters shown as emoji (`emoji` from grapheme_starts) in runs of their own.
// Characters of no particular script (spaces, digits, punctuation, marks) join the
// script before them, or the one after them at the start of a level's stretch.
std::vector<Run> itemize(const Decoded& d, const std::vector<char32_t>& emoji, size_t length,
                         bool& rtl) {
  const std::vector<FriBidiLevel> levels = bidi_levels(d, rtl);
  const size_t n = d.codepoints.size();
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(n);
  for (size_t i = 0; i < n;) {
    size_t end = i;
    while (end < n && levels[end] == levels[i]) ++end;
    hb_script_t current = HB_SCRIPT_INVALID;
    for (size_t k = i; k < end; ++k) {
      const hb_script_t s = hb_unicode_script(unicode, d.codepoints[k]);
      if (!weak_script(s)) current = s;
      scripts[k] = current;
    }
    for (size_t k = end; k-- > i;) {  // the leading weak ones take the first real script
      if (scripts[k] != HB_SCRIPT_INVALID) current = scripts[k];
      else scripts[k] = current;
    }
    i = end;
  }
  std::vector<Run> runs;
  for (size_t i = 0; i < n; ++i) {
    if (runs.empty() || levels[i] != runs.back().level || scripts[i] != runs.back().script ||
        (emoji[i] != 0) != runs.back().emoji) {
      if (!runs.empty()) runs.back().end = d.offsets[i];
      runs.push_back({d.offsets[i], 0, levels[i], scripts[i], emoji[i] != 0});
    }
  }
  if (!runs.empty()) runs.back().end = static_cast<uint32_t>(length);
  return runs;
}

// The runs' visual order, left to right: from the highest level down to the lowest
// odd one, every stretch of runs at that level or above is reversed (rule L2).
std::vector<size_t> visual_order(const std::vector<Run>& runs) {
  std::vector<size_t> order(runs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  int highest = 0, lowest_odd = FRIBIDI_BIDI_MAX_EXPLICIT_LEVEL + 2;
  for (const Run& r : runs) {
    highest = std::max<int>(highest, r.level);
    if (r.level % 2) lowest_odd = std::min<int>(lowest_odd, r.level);
  }
  for (int level = highest; level >= lowest_odd; --level) {
    for (size_t i = 0; i < order.size();) {
      if (runs[order[i]].level < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < order.size() && runs[order[end]].level >= level) ++end;
      std::reverse(order.begin() + ptrdiff_t(i), order.begin() + ptrdiff_t(end));
      i = end;
    }
  }
  return order;
}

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

size_t cluster_end(const std::vector<ShapedGlyph>& glyphs, size_t i) {
  size_t end = i;
  while (end < glyphs.size() && glyphs[end].cluster == glyphs[i].cluster) ++end;
  return end;
}

}  // namespace

struct TextSystem::Impl {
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
  struct WeighShape {
    size_t operator()(const std::string& text,
                      const std::shared_ptr<const ShapedLine>& line) const {
      return text.size() + line->glyphs.size() * sizeof(ShapedGlyph) +
             line->grapheme_starts.size() * sizeof(uint32_t);
    }
  };
  struct WeighGlyph {
    size_t operator()(uint64_t, const std::shared_ptr<const GlyphBitmap>& bitmap) const {
      return bitmap->alpha.size() + bitmap->rgba.size();
    }
  };
  GenerationalCache<std::string, std::shared_ptr<const ShapedLine>, WeighShape> shapes{
      kShapeCacheBudget};
  GenerationalCache<uint64_t, std::shared_ptr<const GlyphBitmap>, WeighGlyph> glyphs{
      kGlyphCacheBudget};

  // Sets up shaping over a face of `blob` (which the font keeps a reference to).
  static void open(Font& f, hb_blob_t* blob, unsigned index) {
    unsigned size = 0;
    const char* data = hb_blob_get_data(blob, &size);
    f.data = {reinterpret_cast<const unsigned char*>(data), size};
    hb_face_t* face = hb_face_create(blob, index);
    f.hb = hb_font_create(face);
    const unsigned upem = std::max(1u, hb_face_get_upem(face));
    hb_face_destroy(face);
    // Unhinted outlines in font units: measurements do not depend on any pixel size.
    hb_font_set_scale(f.hb, static_cast<int>(upem), static_cast<int>(upem));
    hb_font_make_immutable(f.hb);
    f.em = 1.0f / static_cast<float>(upem);
    hb_font_extents_t ext{};
    hb_font_get_h_extents(f.hb, &ext);
    f.ascent = static_cast<float>(ext.ascender) * f.em;
    f.descent = static_cast<float>(-ext.descender) * f.em;
    f.line_gap = static_cast<float>(ext.line_gap) * f.em;
  }

  Impl() {
    const EmbeddedFont which[kFontCount] = {EmbeddedFont::Sans, EmbeddedFont::Fallback,
                                            EmbeddedFont::Icons, EmbeddedFont::SansHeading};
    for (uint32_t i = 0; i < kFontCount; ++i) {
      const auto bytes = embedded_font(which[i]);
      hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                       static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                       nullptr, nullptr);
      open(fonts[i], blob, 0);
      hb_blob_destroy(blob);
    }
  }

  ~Impl() {
    auto close = [](Font& f) {
      if (f.face) FT_Done_Face(f.face);
      hb_font_destroy(f.hb);
      hb_blob_destroy(f.file);
    };
    for (Font& f : fonts) close(f);
    for (auto& slot : system_fonts) {
      if (Font* f = slot.load()) {
        close(*f);
        delete f;
      }
    }
    if (library) FT_Done_FreeType(library);
  }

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
  uint32_t fallback_for(char32_t codepoint, bool colour = false) {
    std::lock_guard lock(fallback_mutex);
    auto& known = colour ? colour_font_of : font_of;
    if (auto it = known.find(codepoint); it != known.end()) return it->second;
    uint32_t found = kNoFont;
    const auto next = [&] {
      return colour ? installed.colour_font_for(codepoint) : installed.font_for(codepoint);
    };
    while (const auto file = next()) {
      auto same = std::find_if(loaded.begin(), loaded.end(),
                               [&](const auto& l) { return l.first == *file; });
      if (same != loaded.end()) {
        found = same->second;
        break;
      }
      if (loaded.size() == kMaxSystemFonts) break;
      hb_blob_t* blob = map_font_file(file->path);
      hb_face_t* face = blob ? hb_face_create(blob, static_cast<unsigned>(file->index)) : nullptr;
      const bool usable = face && hb_face_get_glyph_count(face) > 0;
      hb_face_destroy(face);
      if (!usable) {  // unreadable: try the next font that has the character
        hb_blob_destroy(blob);
        installed.reject(*file);
        continue;
      }
      auto* f = new Font;
      open(*f, blob, static_cast<unsigned>(file->index));
      f->file = blob;
      found = kFontCount + static_cast<uint32_t>(loaded.size());
      system_fonts[found - kFontCount].store(f, std::memory_order_release);
      loaded.emplace_back(*file, found);
      break;
    }
    known.emplace(codepoint, found);
    return found;
  }

  std::shared_ptr<const ShapedLine> shaped(std::string_view text, TextWeight weight) {
    // The weight leads the key, so a text in both weights has two entries.
    std::string key(1, char(weight));
    key += text;
    {
      std::lock_guard lock(mutex);
      if (auto* hit = shapes.find(key)) return *hit;
    }
    // Shaping itself needs no lock: the HarfBuzz fonts are immutable.
    auto line = std::make_shared<const ShapedLine>(shape(text, weight));
    std::lock_guard lock(mutex);
    return shapes.insert(key, std::move(line));
  }

  // Shapes `text[run.start, end)` with one font, the rest of the text as context.
  // The glyphs come in visual order, left to right.
  std::vector<ShapedGlyph> shape_run(std::string_view text, const Run& run, uint32_t end,
                                     uint32_t font) const {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), run.start,
                       static_cast<int>(end - run.start));
    const bool rtl = run.level % 2;
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (run.script != HB_SCRIPT_INVALID) hb_buffer_set_script(buffer, run.script);
    hb_buffer_guess_segment_properties(buffer);  // the rest: language
    hb_shape(this->font(font).hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    const float em = this->font(font).em;
    std::vector<ShapedGlyph> out(count);
    for (unsigned i = 0; i < count; ++i) {
      out[i] = {font,
                info[i].codepoint,
                info[i].cluster,
                static_cast<float>(pos[i].x_advance) * em,
                static_cast<float>(pos[i].x_offset) * em,
                static_cast<float>(pos[i].y_offset) * em,
                rtl};
    }
    hb_buffer_destroy(buffer);
    return out;
  }

  // Shapes a run with the first font of `chain`, then reshapes every stretch of
  // clusters that has a glyph that font lacks with the rest of the chain, and after
  // the last with the installed font for the stretch's characters. A cluster moves
  // as a whole, so combining marks stay with their base character. What no font has
  // stays the last embedded font's missing-glyph box; an installed font at the end of
  // the chain ends it (what it lacks shows as its own box). An installed colour font
  // may lead a chain of emoji, the embedded fonts behind it.
  std::vector<ShapedGlyph> shape_with_fallback(std::string_view text, const Decoded& decoded,
                                               const Run& run, uint32_t start, uint32_t end,
                                               std::span<const uint32_t> chain) {
    Run part = run;
    part.start = start;
    std::vector<ShapedGlyph> shaped_run = shape_run(text, part, end, chain.front());
    const auto missing_in = [&](size_t from, size_t to) {
      return std::any_of(shaped_run.begin() + ptrdiff_t(from), shaped_run.begin() + ptrdiff_t(to),
                         [](const ShapedGlyph& g) { return g.glyph_id == 0; });
    };
    if ((chain.front() >= kFontCount && chain.size() == 1) || !missing_in(0, shaped_run.size()))
      return shaped_run;
    // The font a stretch goes to: the chain's next, or the installed font for the
    // character a cluster starts with.
    const bool last = chain.size() == 1;
    const auto next_font = [&](size_t glyph) {
      if (!last) return chain[1];
      const uint32_t at = shaped_run[glyph].cluster;
      const auto it = std::lower_bound(decoded.offsets.begin(), decoded.offsets.end(), at);
      if (it == decoded.offsets.end() || *it != at) return kNoFont;
      return fallback_for(decoded.codepoints[size_t(it - decoded.offsets.begin())]);
    };
    const ClusterEnds ends(shaped_run, end);
    std::vector<ShapedGlyph> out;
    out.reserve(shaped_run.size());
    for (size_t i = 0; i < shaped_run.size();) {
      size_t stop = cluster_end(shaped_run, i);
      if (!missing_in(i, stop)) {
        out.insert(out.end(), shaped_run.begin() + ptrdiff_t(i),
                   shaped_run.begin() + ptrdiff_t(stop));
        i = stop;
        continue;
      }
      // Extend over the following clusters that lack glyphs too and go to the same
      // font. Clusters run up in a left-to-right run and down in a right-to-left
      // one; the stretch's bytes are from its lowest cluster to the end of its
      // highest.
      const uint32_t font = next_font(i);
      for (;;) {
        const size_t next = cluster_end(shaped_run, stop);
        if (next == stop || !missing_in(stop, next) || next_font(stop) != font) break;
        stop = next;
      }
      if (font == kNoFont) {
        out.insert(out.end(), shaped_run.begin() + ptrdiff_t(i),
                   shaped_run.begin() + ptrdiff_t(stop));
        i = stop;
        continue;
      }
      uint32_t low = shaped_run[i].cluster, high = shaped_run[i].cluster;
      for (size_t k = i; k < stop; ++k) {
        low = std::min(low, shaped_run[k].cluster);
        high = std::max(high, shaped_run[k].cluster);
      }
      const uint32_t rest[] = {font};
      const std::vector<ShapedGlyph> fallback = shape_with_fallback(
          text, decoded, run, low, ends.end_of(high), last ? std::span(rest) : chain.subspan(1));
      out.insert(out.end(), fallback.begin(), fallback.end());
      i = stop;
    }
    return out;
  }

  // The installed colour font for a run of emoji: the one for the first of its
  // clusters that one has (`emoji` as grapheme_starts gives it), or kNoFont.
  uint32_t colour_font_for(const Decoded& decoded, const std::vector<char32_t>& emoji,
                           const Run& run) {
    const auto& offsets = decoded.offsets;
    const size_t first =
        size_t(std::lower_bound(offsets.begin(), offsets.end(), run.start) - offsets.begin());
    char32_t tried = 0;
    for (size_t i = first; i < offsets.size() && offsets[i] < run.end; ++i) {
      if (emoji[i] == 0 || emoji[i] == tried) continue;
      tried = emoji[i];
      if (const uint32_t font = fallback_for(tried, true); font != kNoFont) return font;
    }
    return kNoFont;
  }

  // Shapes a line: bidirectional runs, each shaped in its direction with the sans
  // font of the weight, the fallback font and the installed fonts behind it, set
  // side by side in visual order. Runs of emoji go to an installed colour font
  // first, where there is one that has them.
  ShapedLine shape(std::string_view text, TextWeight weight) {
    ShapedLine line;
    line.length = text.size();
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0,
                       static_cast<int>(text.size()));
    const Decoded decoded = decode(buffer);
    hb_buffer_destroy(buffer);
    std::vector<char32_t> emoji;
    line.grapheme_starts = grapheme_starts(decoded, emoji);
    const std::vector<Run> runs = itemize(decoded, emoji, text.size(), line.rtl);
    const uint32_t sans = weight == TextWeight::Heading ? kHeadingFont : kSansFont;
    const uint32_t text_chain[] = {sans, kFallbackFont};
    for (size_t r : visual_order(runs)) {
      const Run& run = runs[r];
      const uint32_t colour = run.emoji ? colour_font_for(decoded, emoji, run) : kNoFont;
      const uint32_t emoji_chain[] = {colour, sans, kFallbackFont};
      const std::span<const uint32_t> chain =
          colour != kNoFont ? std::span<const uint32_t>(emoji_chain) : text_chain;
      const std::vector<ShapedGlyph> shaped_run =
          shape_with_fallback(text, decoded, run, run.start, run.end, chain);
      line.glyphs.insert(line.glyphs.end(), shaped_run.begin(), shaped_run.end());
    }
    for (const ShapedGlyph& g : line.glyphs) line.advance += g.advance;
    return line;
  }

  // FreeType setup on the first rasterisation. Caller holds `mutex`.
  // An installed font FreeType cannot read draws nothing, without a report.
  FT_Face face(uint32_t index) {
    Font& f = font(index);
    if (f.face || f.face_failed || freetype_failed) return f.face;
    if (!library && FT_Init_FreeType(&library) != 0) {
      freetype_failed = true;
      report_error("Font error", std::optional<std::string>("FreeType could not start"));
      return nullptr;
    }
    const FT_Long face_index = index < kFontCount ? 0 : hb_face_get_index(hb_font_get_face(f.hb));
    if (FT_New_Memory_Face(library, f.data.data(), static_cast<FT_Long>(f.data.size()), face_index,
                           &f.face) != 0) {
      f.face = nullptr;
      f.face_failed = true;
      if (index < kFontCount) {
        freetype_failed = true;
        report_error("Font error",
                     std::optional<std::string>("an embedded font could not be read"));
      }
    }
    return f.face;
  }

  GlyphBitmap rasterise(uint32_t index, uint32_t glyph_id, int pixel_size) {
    GlyphBitmap out;
    FT_Face f = face(index);
    if (!f) return out;
    Font& info = font(index);
    if (!FT_IS_SCALABLE(f)) return rasterise_strike(f, info, glyph_id, pixel_size);
    if (info.face_pixel_size != pixel_size) {
      if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixel_size)) != 0) return out;
      info.face_pixel_size = pixel_size;
    }
    // Light hinting fits stems vertically only, so glyphs stay crisp without moving
    // away from the unhinted advances the layout uses. A colour font's layered glyphs
    // come in colour.
    FT_Int32 flags = FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER;
    if (FT_HAS_COLOR(f)) flags |= FT_LOAD_COLOR;
    if (FT_Load_Glyph(f, glyph_id, flags) != 0) return out;
    const FT_GlyphSlot slot = f->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const bool colour = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
    if (!colour && (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.num_grays != 256)) return out;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    if (colour) {
      out.rgba.resize(size_t(out.width) * out.height * 4);
      for (int y = 0; y < out.height; ++y) {
        const unsigned char* row = bitmap_row(bm, y);
        uint8_t* to = &out.rgba[size_t(y) * out.width * 4];
        for (int x = 0; x < out.width; ++x, row += 4, to += 4)
          straighten(row[2], row[1], row[0], row[3], to);
      }
      return out;
    }
    out.alpha.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
      std::memcpy(&out.alpha[size_t(y) * out.width], bitmap_row(bm, y), size_t(out.width));
    return out;
  }

  // Row `y` of a FreeType bitmap, counted from the top whichever way it is stored.
  static const unsigned char* bitmap_row(const FT_Bitmap& bm, int y) {
    return bm.pitch >= 0 ? bm.buffer + ptrdiff_t(y) * bm.pitch
                         : bm.buffer + ptrdiff_t(int(bm.rows) - 1 - y) * -bm.pitch;
  }

  // A premultiplied colour (0..255 a channel) as the straight RGBA bytes of a colour
  // glyph, which both back ends blend like any other straight-alpha colour.
  static void straighten(float r, float g, float b, float a, uint8_t* to) {
    if (a < 0.5f) {
      to[0] = to[1] = to[2] = to[3] = 0;
      return;
    }
    const float k = 255.f / a;
    const auto byte = [](float v) { return uint8_t(std::clamp(v + 0.5f, 0.f, 255.f)); };
    to[0] = byte(r * k);
    to[1] = byte(g * k);
    to[2] = byte(b * k);
    to[3] = byte(a);
  }

  // A glyph of a font made of bitmaps at fixed sizes (colour emoji): the strike at
  // or just above the pixel size (the largest if none is), scaled to it.
  GlyphBitmap rasterise_strike(FT_Face f, Font& info, uint32_t glyph_id, int pixel_size) {
    GlyphBitmap out;
    if (f->num_fixed_sizes <= 0) return out;
    int strike = 0;
    for (int i = 1; i < f->num_fixed_sizes; ++i) {
      const FT_Pos have = f->available_sizes[strike].y_ppem, cand = f->available_sizes[i].y_ppem;
      const FT_Pos want = FT_Pos(pixel_size) * 64;
      const bool better = have < want ? cand > have : (cand >= want && cand < have);
      if (better) strike = i;
    }
    if (info.face_pixel_size != -1 - strike) {
      if (FT_Select_Size(f, strike) != 0) return out;
      info.face_pixel_size = -1 - strike;
    }
    if (FT_Load_Glyph(f, glyph_id, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) return out;
    const FT_GlyphSlot slot = f->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    if (w <= 0 || h <= 0) return out;
    // The strike's pixels, top row first: premultiplied RGBA for a colour glyph (the
    // filter below averages colours weighted by their coverage, as it must), coverage
    // for one without colour.
    const bool colour = bm.pixel_mode == FT_PIXEL_MODE_BGRA;
    const int channels = colour ? 4 : 1;
    std::vector<float> source(size_t(w) * h * channels);
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = bitmap_row(bm, y);
      float* to = &source[size_t(y) * w * channels];
      for (int x = 0; x < w; ++x) {
        switch (bm.pixel_mode) {
          case FT_PIXEL_MODE_BGRA:
            to[4 * x] = row[4 * x + 2];
            to[4 * x + 1] = row[4 * x + 1];
            to[4 * x + 2] = row[4 * x];
            to[4 * x + 3] = row[4 * x + 3];
            break;
          case FT_PIXEL_MODE_GRAY:
            to[x] = row[x] * 255.f / float(std::max<unsigned short>(1, bm.num_grays - 1));
            break;
          case FT_PIXEL_MODE_MONO:
            to[x] = ((row[x / 8] >> (7 - x % 8)) & 1) * 255.f;
            break;
          default:
            return out;
        }
      }
    }
    const float scale = float(pixel_size) * 64.f / float(f->available_sizes[strike].y_ppem);
    out.width = std::max(1, int(std::lround(w * scale)));
    out.height = std::max(1, int(std::lround(h * scale)));
    out.left = int(std::lround(slot->bitmap_left * scale));
    out.top = int(std::lround(slot->bitmap_top * scale));
    if (colour) out.rgba.resize(size_t(out.width) * out.height * 4);
    else out.alpha.resize(size_t(out.width) * out.height);
    resample(source, w, h, channels, out.width, out.height, [&](int y, const float* row) {
      for (int x = 0; x < out.width; ++x) {
        if (colour) {
          const float* p = row + 4 * x;
          straighten(p[0], p[1], p[2], p[3], &out.rgba[(size_t(y) * out.width + x) * 4]);
        } else {
          out.alpha[size_t(y) * out.width + x] = uint8_t(std::clamp(row[x] + 0.5f, 0.f, 255.f));
        }
      }
    });
    return out;
  }

  // The source pixels, with their weights, that each of `to` pixels along one axis
  // is made of when `from` pixels are scaled to `to`. Shrinking, a pixel averages
  // the source pixels it covers by the area it covers of each (a box filter: no
  // detail is skipped, so edges neither alias nor blur past a pixel); enlarging, it
  // mixes the two source pixels nearest its centre linearly.
  using Taps = std::vector<std::vector<std::pair<int, float>>>;
  static Taps resample_taps(int from, int to) {
    Taps taps(static_cast<size_t>(to));
    const double step = double(from) / double(to);
    for (int i = 0; i < to; ++i) {
      auto& t = taps[size_t(i)];
      if (step >= 1) {
        const double lo = i * step, hi = lo + step;
        for (int j = int(lo); j < std::min(from, int(std::ceil(hi))); ++j) {
          const double cover = std::min(hi, j + 1.0) - std::max(lo, double(j));
          if (cover > 0) t.emplace_back(j, float(cover / step));
        }
      } else {
        const double centre = (i + 0.5) * step - 0.5;
        const int j = int(std::floor(centre));
        const float f = float(centre - j);
        t.emplace_back(std::clamp(j, 0, from - 1), 1 - f);
        t.emplace_back(std::clamp(j + 1, 0, from - 1), f);
      }
    }
    return taps;
  }

  // Scales a w × h picture of `channels` floats a pixel to tw × th, across then
  // down, handing each finished row to `emit(y, row)`.
  template <typename Emit>
  static void resample(const std::vector<float>& source, int w, int h, int channels, int tw, int th,
                       Emit&& emit) {
    const Taps across = resample_taps(w, tw), down = resample_taps(h, th);
    const size_t row_floats = size_t(tw) * channels;
    std::vector<float> narrow(size_t(h) * row_floats, 0.f);
    for (int y = 0; y < h; ++y) {
      const float* in = &source[size_t(y) * w * channels];
      float* out = &narrow[size_t(y) * row_floats];
      for (int x = 0; x < tw; ++x)
        for (const auto& [j, weight] : across[size_t(x)])
          for (int c = 0; c < channels; ++c) out[x * channels + c] += in[j * channels + c] * weight;
    }
    std::vector<float> row(row_floats);
    for (int y = 0; y < th; ++y) {
      std::fill(row.begin(), row.end(), 0.f);
      for (const auto& [j, weight] : down[size_t(y)]) {
        const float* in = &narrow[size_t(j) * row_floats];
        for (size_t k = 0; k < row_floats; ++k) row[k] += in[k] * weight;
      }
      emit(y, row.data());
    }
  }
};

TextSystem::TextSystem() : impl_(std::make_unique<Impl>()) {
  // HarfBuzz sets up its language and script tables lazily, on first use, with
  // lock-free publication. Doing that here, before the system is handed out, means
  // every thread that shapes later finds it done.
  hb_language_get_default();
  impl_->shape("A\u0301", TextWeight::Regular);
}
TextSystem::~TextSystem() = default;

TextSystem& TextSystem::shared() {
  static TextSystem* system = new TextSystem();  // lives to the end: threads may still draw
  return *system;
}

LineMetrics TextSystem::line_metrics(float size) const {
  const auto& f = impl_->fonts[kSansFont];
  return {f.ascent * size, f.descent * size, (f.ascent + f.descent + f.line_gap) * size};
}

float TextSystem::width(std::string_view utf8, float size, TextWeight weight) const {
  if (utf8.empty()) return 0;
  return impl_->shaped(utf8, weight)->advance * size;
}

CaretStops TextSystem::caret_stops(std::string_view utf8, float size, TextWeight weight) const {
  if (utf8.empty()) return {{0}, {0.f}, {}};
  auto line = impl_->shaped(utf8, weight);
  const auto& glyphs = line->glyphs;
  const auto& starts = line->grapheme_starts;
  // Where each grapheme shows, from the clusters in visual order: a cluster spans
  // the bytes up to the next cluster's first byte and the advances of its glyphs.
  // Graphemes starting inside one cluster (a ligature) share its width evenly, in
  // the cluster's direction; a grapheme of several clusters spans all of them.
  struct Extent {
    float left = 0, right = 0;
    bool rtl = false, seen = false;
  };
  std::vector<Extent> extents(starts.size());
  const ClusterEnds ends(glyphs, static_cast<uint32_t>(line->length));
  float x = 0;
  for (size_t g = 0; g < glyphs.size();) {
    const size_t stop = cluster_end(glyphs, g);
    float advance = 0;
    for (size_t k = g; k < stop; ++k) advance += glyphs[k].advance;
    const uint32_t cluster = glyphs[g].cluster;
    const bool rtl = glyphs[g].rtl;
    auto first = std::lower_bound(starts.begin(), starts.end(), cluster);
    auto last = std::lower_bound(first, starts.end(), ends.end_of(cluster));
    if (first == last) {  // the cluster continues a grapheme that started before it
      first = std::prev(std::upper_bound(starts.begin(), starts.end(), cluster));
      last = std::next(first);
    }
    const float inside = static_cast<float>(last - first);
    for (auto it = first; it != last; ++it) {
      const float k = static_cast<float>(it - first);
      float a = x + advance * (k / inside), b = x + advance * ((k + 1) / inside);
      if (rtl) std::tie(a, b) = std::pair(x + advance - (b - x), x + advance - (a - x));
      Extent& e = extents[size_t(it - starts.begin())];
      if (e.seen) {
        e.left = std::min(e.left, a);
        e.right = std::max(e.right, b);
      } else {
        e = {a, b, rtl, true};
      }
    }
    x += advance;
    g = stop;
  }
  // A grapheme with no glyph of its own sits where the one before it ends.
  for (size_t i = 0; i < extents.size(); ++i) {
    if (extents[i].seen) continue;
    const float at = i == 0 ? (line->rtl ? x : 0)
                            : (extents[i - 1].rtl ? extents[i - 1].left : extents[i - 1].right);
    extents[i] = {at, at, i > 0 ? extents[i - 1].rtl : line->rtl, true};
  }
  // A caret stands at the end of the grapheme before it, in that grapheme's
  // direction, so a caret moves by logical graphemes and the one after a typed
  // character shows beside it; the first stands where the paragraph starts.
  CaretStops stops;
  stops.offsets.reserve(starts.size() + 1);
  stops.x.reserve(starts.size() + 1);
  stops.spans.reserve(starts.size());
  stops.rtl.reserve(starts.size());
  stops.rtl_paragraph = line->rtl;
  for (size_t i = 0; i <= starts.size(); ++i) {
    stops.offsets.push_back(i < starts.size() ? starts[i] : utf8.size());
    float at = 0;
    if (i == 0) {
      at = line->rtl ? x : 0;
    } else {
      const Extent& e = extents[i - 1];
      at = e.rtl ? e.left : e.right;
    }
    stops.x.push_back(at * size);
    if (i < starts.size()) {
      stops.spans.push_back({extents[i].left * size, extents[i].right * size});
      stops.rtl.push_back(extents[i].rtl);
    }
  }
  return stops;
}

std::vector<PlacedGlyph> TextSystem::layout_line(std::string_view utf8, float pixel_size,
                                                 TextWeight weight) const {
  std::vector<PlacedGlyph> out;
  if (utf8.empty()) return out;
  auto line = impl_->shaped(utf8, weight);
  out.reserve(line->glyphs.size());
  float pen = 0;
  for (const ShapedGlyph& g : line->glyphs) {
    out.push_back({g.font, g.glyph_id, (pen + g.x_offset) * pixel_size, -g.y_offset * pixel_size});
    pen += g.advance;
  }
  return out;
}

PlacedGlyph TextSystem::icon_glyph(char32_t codepoint, float pixel_size) const {
  const auto& f = impl_->fonts[kIconFont];
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(f.hb, codepoint, &glyph)) glyph = 0;
  // The icon font's em square is the icon's square, its ascent the top edge.
  return {kIconFont, glyph, 0, f.ascent * pixel_size};
}

bool TextSystem::system_fonts_started() const {
  return impl_->installed.started();
}

float TextSystem::ascent_px(float pixel_size) const {
  return impl_->fonts[kSansFont].ascent * pixel_size;
}

std::shared_ptr<const GlyphBitmap> TextSystem::glyph(uint32_t font, uint32_t glyph_id,
                                                     int pixel_size) const {
  static const auto empty = std::make_shared<const GlyphBitmap>();
  if (!impl_->has_font(font) || pixel_size <= 0 || pixel_size > kMaxPixelSize) return empty;
  const uint64_t key = glyph_key(font, glyph_id, pixel_size);
  std::lock_guard lock(impl_->mutex);
  if (auto* hit = impl_->glyphs.find(key)) return *hit;
  return impl_->glyphs.insert(
      key, std::make_shared<const GlyphBitmap>(impl_->rasterise(font, glyph_id, pixel_size)));
}

}  // namespace trellis
