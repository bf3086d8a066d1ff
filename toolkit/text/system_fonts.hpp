#pragma once
// The fonts installed on the machine, for characters the embedded fonts lack (CJK,
// emoji, rarer scripts) and for emoji in colour. Fontconfig is started only when the
// first such character turns up, never before, so a program whose text the embedded
// fonts cover pays nothing for it. Thread-safe.

#include <memory>
#include <optional>
#include <string>

namespace trellis {

// A face in a font file (collections hold several).
struct FontFile {
  std::string path;
  int index = 0;
  friend bool operator==(const FontFile&, const FontFile&) = default;
};

class SystemFonts {
 public:
  SystemFonts();
  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  // The installed font fontconfig likes best for a sans-serif UI among those that
  // have `codepoint` (outline fonts, and colour bitmap fonts such as emoji; for an
  // emoji pictograph a colour font first). The first call starts fontconfig; callers keep the
  // answers they need again. None when there is no such font, or no fontconfig configuration or
  // fonts at all; that is no error.
  std::optional<FontFile> font_for(char32_t codepoint);
  // The installed colour font fontconfig likes best among those that have `codepoint`,
  // for a cluster shown as an emoji; none when no colour font has it.
  std::optional<FontFile> colour_font_for(char32_t codepoint);

  // Marks a font file as unusable (it could not be read): later look-ups pass it by.
  void reject(const FontFile& file);

  // Whether fontconfig has been started (a look-up has happened).
  bool started() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trellis
