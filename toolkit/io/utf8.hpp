#pragma once
// UTF-8 decoding with replacement: ill-formed input never stops a reader, each
// ill-formed part becomes U+FFFD. Ill-formed means truncated or overlong sequences,
// encoded surrogates (U+D800..U+DFFF), code points above U+10FFFF and stray
// continuation bytes. Each maximal ill-formed subpart (the longest start of a
// sequence that could still have become valid, or else one byte) is replaced by one
// U+FFFD, as the Unicode standard recommends.

#include <cstddef>
#include <string>
#include <string_view>

namespace trellis {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point starting at `pos` (pos < text.size()) and moves `pos` past
// it; an ill-formed subpart gives kReplacementChar and is skipped whole.
char32_t next_code_point(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `cp` (a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed subpart replaced by U+FFFD (unchanged when valid).
std::string to_valid_utf8(std::string_view text);

}  // namespace trellis
