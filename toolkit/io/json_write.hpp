#pragma once
// The compact, sorted JSON form of files written by the toolkit's key-value stores.
//
// - No white space anywhere; object members in ascending byte order of their keys,
//   at every level; arrays in their order.
// - Strings: `"` and `\` escaped, \b \f \n \r \t in their short forms, other control
//   characters (below U+0020) and additionally `<`, `>`, `&`, U+2028 and U+2029 as
//   six-character escapes with lower-case hex ("\u003c"); every other character as
//   UTF-8; ill-formed UTF-8 as U+FFFD.
// - Numbers, integers included, as doubles in the shortest round-trip form of
//   shortest_double ("1", "0.000001", "1e-7", "1e+21"). Values that are not finite
//   have no JSON form and are written as null (they never come from a parsed file).
// - true, false and null as themselves; a binary value (never produced by parsing
//   JSON) as null.
// Any thread; no shared state. The caller adds a final newline where a file wants one.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace trellis {

// The whole value in the form above.
std::string write_sorted_json(const nlohmann::json& value);

// Appends `text` as a JSON string (quotes included) with the escaping above.
void append_json_string(std::string& out, std::string_view text);

// Appends a number in the form above (null when not finite).
void append_json_number(std::string& out, double value);

}  // namespace trellis
