#pragma once
// Shortest round-trip text for floating-point numbers, in the form JSON files use.
//
// The digits are the fewest significant digits that read back as the same value of
// the given type. Magnitudes from 1e-6 up to but excluding 1e21 are written in plain
// decimal ("1", "1.5", "0.000001", "123456789012345680000"); everything else in
// exponent form with no leading zeros in the exponent and an explicit sign
// ("1e-7", "1e+21", "1.5e+300"). Zero is "0"; negative zero keeps its sign, "-0"
// (JSON allows it and it reads back as negative zero).
//
// Infinities and NaN have no JSON form; these functions give "inf", "-inf" and
// "nan" for them (the text std::to_chars uses). JSON writers must not emit these
// texts as numbers: see json_write.hpp for what the sorted JSON writer does.

#include <string>

namespace trellis {

std::string shortest_double(double value);
std::string shortest_float(float value);

}  // namespace trellis
