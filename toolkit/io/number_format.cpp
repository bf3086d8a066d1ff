#include "toolkit/io/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace trellis {
namespace {

// Lays out the significant digits and decimal exponent of a finite, non-zero value
// (as produced by the shortest scientific form "d.ddde±x") in the target form. The
// range test uses the decimal exponent of the shortest digits, so a float whose
// shortest form is 1e-06 counts as 0.000001 even though its binary value is a
// little less.
std::string layout(bool negative, std::string_view digits, int exponent) {
  std::string out;
  if (negative) out += '-';
  const int count = static_cast<int>(digits.size());
  if (exponent >= -6 && exponent <= 20) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else if (exponent >= count - 1) {
      out += digits;
      out.append(static_cast<size_t>(exponent - (count - 1)), '0');
    } else {
      out += digits.substr(0, static_cast<size_t>(exponent) + 1);
      out += '.';
      out += digits.substr(static_cast<size_t>(exponent) + 1);
    }
    return out;
  }
  out += digits.front();
  if (count > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  out += std::to_string(std::abs(exponent));
  return out;
}

template <typename T>
std::string shortest(T value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  if (res.ec != std::errc()) return "nan";  // cannot happen: the buffer is large enough
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  // text is "d[.ddd]e[+-]xx"
  const size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  const bool exp_negative = exp_text.front() == '-';
  if (exp_text.front() == '+' || exp_text.front() == '-') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exp_negative) exponent = -exponent;
  return layout(value < 0, digits, exponent);
}

}  // namespace

std::string shortest_double(double value) {
  return shortest(value);
}
std::string shortest_float(float value) {
  return shortest(value);
}

}  // namespace trellis
