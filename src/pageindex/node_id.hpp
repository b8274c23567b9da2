#pragma once

// Node ids: read from a token and from the JSON of a structure.

#include <cstdint>
#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace pageindex::node_id {

// The number rule; fails with "invalid node_id '<token>'", the token untrimmed.
support::Result<std::uint32_t> parse_node_id_token(std::string_view token);

// An integer from 0 to 4294967295, or a string that parses as a token
// (surrounding White_Space allowed); anything else, absence included, is 0.
std::uint32_t node_id_from_value(const JsonValue* value);

}  // namespace pageindex::node_id
