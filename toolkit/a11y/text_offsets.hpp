#pragma once
// Assistive technology counts text in characters (Unicode code points); the toolkit
// keeps UTF-8 and byte offsets. These convert between the two and find the
// characters, words and lines a screen reader reads at an offset.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace trellis::a11y {

size_t char_count(std::string_view utf8);
// The characters before byte `byte` (a byte inside a sequence counts with it).
size_t char_offset(std::string_view utf8, size_t byte);
// The byte where character `chars` starts; the text's size past its end.
size_t byte_offset(std::string_view utf8, size_t chars);
// Characters [from, to) of the text (clamped to it).
std::string char_substr(std::string_view utf8, size_t from, size_t to);

enum class Unit {
  Char,
  WordStart,  // from the start of the word at the offset to the start of the next one
  WordEnd,    // from the end of the word before the offset to the end of the word at it
  Line,       // the whole text: an entry is one line
};

// The unit of text at character `offset`, as a character range [first, second).
// Past the end of the text, and in an empty text, it is empty at the end.
std::pair<size_t, size_t> unit_at(std::string_view utf8, size_t offset, Unit unit);
// The unit just before the one at `offset`, and just after it (empty at the text's
// ends).
std::pair<size_t, size_t> unit_before(std::string_view utf8, size_t offset, Unit unit);
std::pair<size_t, size_t> unit_after(std::string_view utf8, size_t offset, Unit unit);

}  // namespace trellis::a11y
