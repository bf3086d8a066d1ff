#include "toolkit/text/text_system.hpp"

#include <algorithm>
#include <utility>

#include "toolkit/io/file_read.hpp"
#include "toolkit/text/embedded_fonts.hpp"
#include "toolkit/text/text_system_impl.hpp"

namespace trellis {
namespace {

using text_detail::kFontCount;
using text_detail::kMaxFontFileSize;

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

}  // namespace

// Sets up shaping over a face of `blob` (which the font keeps a reference to).
void TextSystem::Impl::open(Font& f, hb_blob_t* blob, unsigned index) {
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

TextSystem::Impl::Impl() {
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

TextSystem::Impl::~Impl() {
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

// The installed font for a code point the embedded fonts lack, or with `colour` the
// installed colour font for an emoji; kNoFont when there is none. Found on the
// first need (which starts fontconfig) and kept.
uint32_t TextSystem::Impl::fallback_for(char32_t codepoint, bool colour) {
  std::lock_guard lock(fallback_mutex);
  auto& known = colour ? colour_font_of : font_of;
  if (auto it = known.find(codepoint); it != known.end()) return it->second;
  uint32_t found = kNoFont;
  const auto next = [&] {
    return colour ? installed.colour_font_for(codepoint) : installed.font_for(codepoint);
  };
  while (const auto file = next()) {
    auto same =
        std::find_if(loaded.begin(), loaded.end(), [&](const auto& l) { return l.first == *file; });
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

TextSystem::TextSystem() : impl_(std::make_unique<Impl>()) {
  // HarfBuzz sets up its language and script tables lazily, on first use, with
  // lock-free publication. Doing that here, before the system is handed out, means
  // every thread that shapes later finds it done.
  hb_language_get_default();
  impl_->shape_whole("A\u0301", TextWeight::Regular);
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

}  // namespace trellis
