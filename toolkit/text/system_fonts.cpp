#include "toolkit/text/system_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace trellis {
namespace {

// The blocks of pictographs shown as colour emoji by default (emoticons, symbols and
// pictographs, transport, flags' regional indicators, skin tones): a colour font that
// has one goes before the order fontconfig gives, which puts the symbol fonts of a
// sans family first.
bool emoji_block(char32_t c) {
  return c >= 0x1F000 && c <= 0x1FAFF;
}

}  // namespace

struct SystemFonts::Impl {
  // One installed face that can serve as a fallback.
  struct Candidate {
    FcCharSet* charset = nullptr;  // owned by `set`
    FontFile file;
    bool color = false;
    bool rejected = false;
  };

  std::mutex mutex;  // guards everything below
  std::atomic<bool> started{false};
  FcConfig* config = nullptr;
  FcFontSet* set = nullptr;
  std::vector<Candidate> candidates;  // in fontconfig's order of preference

  ~Impl() {
    if (set) FcFontSetDestroy(set);
    if (config) FcConfigDestroy(config);
  }

  // Loads the configuration and every installed font's description, sorted for a
  // sans-serif UI font. Fonts HarfBuzz cannot shape (not OpenType) and bitmap fonts
  // without colour (fixed sizes that would not stay sharp) are left out.
  void start() {
    started = true;
    config = FcInitLoadConfigAndFonts();
    if (!config) return;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!set) return;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      FcChar8* file = nullptr;
      FcChar8* format = nullptr;
      FcCharSet* charset = nullptr;
      if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
        continue;
      if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
      const char* f = reinterpret_cast<const char*>(format);
      if (std::strcmp(f, "TrueType") != 0 && std::strcmp(f, "CFF") != 0) continue;
      FcBool outline = FcFalse, color = FcFalse;
      FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
      FcPatternGetBool(font, FC_COLOR, 0, &color);
      if (!outline && !color) continue;
      int index = 0;
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      candidates.push_back({charset, {reinterpret_cast<const char*>(file), index}, bool(color)});
    }
  }

  // The first candidate that has `codepoint`: the colour ones first if asked, or only.
  std::optional<FontFile> find(char32_t codepoint, bool colour_first, bool colour_only);
};

SystemFonts::SystemFonts() : impl_(std::make_unique<Impl>()) {}
SystemFonts::~SystemFonts() = default;

std::optional<FontFile> SystemFonts::font_for(char32_t codepoint) {
  return impl_->find(codepoint, emoji_block(codepoint), false);
}

std::optional<FontFile> SystemFonts::colour_font_for(char32_t codepoint) {
  return impl_->find(codepoint, true, true);
}

std::optional<FontFile> SystemFonts::Impl::find(char32_t codepoint, bool colour_first,
                                                bool colour_only) {
  std::lock_guard lock(mutex);
  if (!started) start();
  for (int pass = colour_first ? 0 : 1; pass < (colour_only ? 1 : 2); ++pass) {
    for (const Candidate& c : candidates) {
      if (pass == 0 && !c.color) continue;
      if (!c.rejected && FcCharSetHasChar(c.charset, codepoint)) return c.file;
    }
  }
  return std::nullopt;
}

void SystemFonts::reject(const FontFile& file) {
  std::lock_guard lock(impl_->mutex);
  for (auto& c : impl_->candidates) c.rejected |= c.file == file;
}

bool SystemFonts::started() const {
  return impl_->started;
}

}  // namespace trellis
