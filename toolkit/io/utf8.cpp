/*
 * Decodes, encodes and repairs UTF-8 around one strict decoder. Validation and repair both walk
 * the text by calling next_code_point until pos reaches the end, so they agree on what is
 * ill-formed. The decoder returns kReplacementChar for a genuine U+FFFD as well, so validation
 * compares the consumed bytes to tell the two apart.
 */
#include "toolkit/io/utf8.hpp"

namespace trellis {

// Reads the byte at pos without a bounds check, so pos must lie inside text. Each path moves pos
// on by at least one byte, which is what ends the callers' loops.
char32_t next_code_point(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  size_t length;
  char32_t cp;
  // The accepted range of the second byte depends on the lead byte: it rules out
  // overlong forms, surrogates and values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    // After E0, a second byte of 80..9F would encode a value below U+0800, which has a shorter
    // form.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++pos;  // stray continuation byte, C0, C1 or F5..FF
    return kReplacementChar;
  }
  size_t i = pos + 1;
  for (size_t k = 1; k < length; ++k, ++i) {
    if (i >= text.size()) {
      pos = i;
      return kReplacementChar;
    }
    const unsigned char b = byte(i);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      // For E2 82 41, pos stops at 41: one U+FFFD stands for E2 82 and the letter A survives.
      pos = i;  // the offending byte starts the next sequence
      return kReplacementChar;
    }
    // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    if (next_code_point(text, pos) == kReplacementChar) {
      // A genuine U+FFFD in the input is three bytes EF BF BD.
      if (text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  // A replacement takes three bytes where one may have been consumed, so the result can outgrow
  // the input.
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    if (cp == kReplacementChar) {
      append_utf8(out, cp);
    } else {
      out.append(text, start, pos - start);
    }
  }
  return out;
}

}  // namespace trellis
