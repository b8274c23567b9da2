#pragma once

// Chunk ids: tokens, specs, the JSON of a structure, and the highest id a
// structure holds.

#include <cstdint>
#include <string_view>
#include <vector>

#include "pageindex/id_spec.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pageindex::chunk_id {

// Trims first: "empty chunk_id" when nothing is left, else the number rule
// failing with "invalid chunk_id '<token>'", the token untrimmed.
support::Result<std::uint32_t> parse_chunk_id_token(std::string_view token);

// A comma list of ids and ranges a-b: ascending, distinct.
support::Result<std::vector<std::uint32_t>> parse_chunk_ids(std::string_view spec);

// The error texts of chunk-id specs, for merging them.
const id_spec::Kind& spec_kind();

// As node_id_from_value, except that a string is not trimmed: " 12 " is 0.
std::uint32_t chunk_id_from_value(const JsonValue* value);

// Raises `highest` to every "chunk_id" of the "chunks" lists in `value` and
// the "nodes" below it, and sets `found` when there is at least one chunk.
void walk_structure(const JsonValue& value, std::uint32_t& highest, bool& found);

}  // namespace pageindex::chunk_id
