#pragma once
// Which grapheme clusters show as emoji (pictures, in a colour font when one is
// installed) and which as text. The text system shapes the clusters this picks with
// an installed colour font first, even where an embedded font has a plain glyph.

#include <span>

namespace trellis {

// Whether a grapheme cluster (its code points, first to last) shows as an emoji: its
// first character has emoji presentation by default (Emoji_Presentation, flags'
// regional indicators included) and is not followed by the text selector U+FE0E; or
// it asks for emoji with the selector U+FE0F; or it is a keycap (0-9, # or * with
// U+20E3); or it carries a skin tone or joins an emoji with a zero-width joiner.
bool shows_as_emoji(std::span<const char32_t> cluster);

// The character of an emoji cluster a font must have to draw it: the keycap's
// U+20E3, otherwise the first.
char32_t emoji_font_key(std::span<const char32_t> cluster);

// Whether `cp` has emoji presentation by default (Unicode's Emoji_Presentation).
bool emoji_presentation(char32_t cp);

}  // namespace trellis
