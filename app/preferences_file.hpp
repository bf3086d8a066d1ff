#pragma once
// The preferences file's content: decoding its bytes into the table and encoding the
// table as the file's bytes.
//
// The table is a JSON object: key to any JSON value (text, boolean, number, list,
// object or null).

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "toolkit/core/error_report.hpp"

namespace vistrel {

// The members that the file's bytes set: the first JSON value when it is an object,
// an empty object when it is null. Anything after the first value is ignored. Every
// number, at any depth, is held as a double.
// Fails on an empty or blank file, a syntax error and any other top-level value.
std::variant<nlohmann::json, trellis::Error> decode_preferences(std::string_view bytes);

// Merges decoded members into the table: each sets or replaces the entry with its
// key, except keys for which `keep` says true; entries not among the members stay.
// Returns whether any entry was set.
bool merge_preferences(nlohmann::json& table, nlohmann::json&& members,
                       const std::function<bool(const std::string& key)>& keep);

// The file's bytes for the table: one compact object, members sorted by key, then a
// newline.
std::string encode_preferences(const nlohmann::json& table);

}  // namespace vistrel
