#pragma once

// Plain-text lines of a JSON Schema for search: one line per level that has a
// string "description".

#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace documents {

// Appends the lines of `value` to `lines`, depth first: an object with a string
// "description" gives "<description>[; Default: <default>][; Options: a, b]",
// then every member value is walked in key order; arrays are walked element by
// element.
void extract_level_info_value(const JsonValue& value, std::vector<std::string>& lines);

// The lines joined with "\n"; nothing when there is no line.
std::optional<std::string> extract_document_text(const JsonValue& value);

}  // namespace documents
