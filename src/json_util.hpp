#pragma once

// Value text: the one rule that turns a JSON value into a name, id, file path,
// map key or enum file content.

#include <string>

#include "support/json.hpp"

namespace json_util {

// A string's characters as they are (no quotes, no escaping), "true"/"false",
// a number as the JSON writer writes it, compact JSON for null, arrays and
// objects. Different values can share one text ("1" and 1, "null" and null);
// every map or set keyed by a JSON value keys by this text.
std::string value_to_string(const JsonValue& value);

// Appends the value text to `out`.
void append_value_text(std::string& out, const JsonValue& value);

}  // namespace json_util
