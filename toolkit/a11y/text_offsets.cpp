/*
 * Converts between byte and character offsets by stepping through the UTF-8 with next_code_point,
 * one call per character, so counts, offsets and decoded text agree. The unit functions decode the
 * whole text and work on indexes into the result. The units before and after an offset are found
 * from the unit at it, by looking up the character that touches its edge.
 */
#include "toolkit/a11y/text_offsets.hpp"

#include <vector>

#include "toolkit/io/utf8.hpp"

namespace trellis::a11y {

namespace {

std::vector<char32_t> decode(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < utf8.size();) out.push_back(next_code_point(utf8, pos));
  return out;
}

// Letters, digits and the underscore; everything past ASCII counts as a letter except
// the spaces and punctuation of the general punctuation block and the ideographic
// space.
bool is_word(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  if (c == 0xA0 || c == 0x3000) return false;
  return !(c >= 0x2000 && c <= 0x206F);
}

bool word_start(const std::vector<char32_t>& cps, size_t i) {
  return i < cps.size() && is_word(cps[i]) && (i == 0 || !is_word(cps[i - 1]));
}

bool word_end(const std::vector<char32_t>& cps, size_t i) {
  // The index is one past the word's last character: "ab cd" has word ends at 2 and 5.
  return i > 0 && is_word(cps[i - 1]) && (i == cps.size() || !is_word(cps[i]));
}

// The span between the boundary at or before `offset` and the first one after it.
template <typename Boundary>
std::pair<size_t, size_t> between(const std::vector<char32_t>& cps, size_t offset, Boundary at) {
  size_t first = 0;
  // Tests and decrements in one step, so the unsigned index gets down to 0 without wrapping. For
  // "ab cd" at offset 2, word starts give {0, 3} and word ends give {2, 5}; where no boundary is
  // found, the text's own ends stand in.
  for (size_t i = offset + 1; i-- > 0;) {
    if (at(cps, i)) {
      first = i;
      break;
    }
  }
  size_t second = cps.size();
  for (size_t i = offset + 1; i < cps.size(); ++i) {
    if (at(cps, i)) {
      second = i;
      break;
    }
  }
  return {first, second};
}

std::pair<size_t, size_t> unit_in(const std::vector<char32_t>& cps, size_t offset, Unit unit) {
  const size_t n = cps.size();
  if (offset >= n) return {n, n};
  switch (unit) {
    case Unit::Char:
      return {offset, offset + 1};
    case Unit::WordStart:
      return between(cps, offset, word_start);
    case Unit::WordEnd:
      return between(cps, offset, word_end);
    case Unit::Line:
      break;
  }
  return {0, n};
}

}  // namespace

size_t char_count(std::string_view utf8) {
  size_t n = 0;
  for (size_t pos = 0; pos < utf8.size(); ++n) next_code_point(utf8, pos);
  return n;
}

size_t char_offset(std::string_view utf8, size_t byte) {
  size_t n = 0;
  // Counts the sequences that start before `byte`: in "aé", byte 2 lies inside the é and gives 2.
  for (size_t pos = 0; pos < utf8.size() && pos < byte; ++n) next_code_point(utf8, pos);
  return n;
}

size_t byte_offset(std::string_view utf8, size_t chars) {
  size_t pos = 0;
  for (size_t n = 0; n < chars && pos < utf8.size(); ++n) next_code_point(utf8, pos);
  return pos;
}

std::string char_substr(std::string_view utf8, size_t from, size_t to) {
  const size_t a = byte_offset(utf8, from);
  const size_t b = byte_offset(utf8, to);
  return b > a ? std::string(utf8.substr(a, b - a)) : std::string();
}

std::pair<size_t, size_t> unit_at(std::string_view utf8, size_t offset, Unit unit) {
  return unit_in(decode(utf8), offset, unit);
}

std::pair<size_t, size_t> unit_before(std::string_view utf8, size_t offset, Unit unit) {
  const auto cps = decode(utf8);
  const auto at = unit_in(cps, offset, unit);
  // Also covers the empty text, whose unit is {0, 0}. An offset past the end gives the last unit:
  // "ab cd" at 5 with word starts gives {3, 5}.
  if (at.first == 0) return {0, 0};
  return unit_in(cps, at.first - 1, unit);
}

std::pair<size_t, size_t> unit_after(std::string_view utf8, size_t offset, Unit unit) {
  const auto cps = decode(utf8);
  const auto at = unit_in(cps, offset, unit);
  if (at.second >= cps.size()) return {cps.size(), cps.size()};
  return unit_in(cps, at.second, unit);
}

}  // namespace trellis::a11y
