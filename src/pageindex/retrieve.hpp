#pragma once

// Content queries over a skills index, and the node-id and line-number specs
// that name what they return.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace pageindex::retrieve {

// ---- Specs -----------------------------------------------------------------
//
// Comma lists of numbers and inclusive ranges a-b, parsed into ascending,
// distinct lists; the merges parse each spec in order and stop at the first
// error.

support::Result<std::vector<std::uint32_t>> parse_node_ids(std::string_view spec);
support::Result<std::vector<std::uint32_t>> parse_line_nums(std::string_view spec);

support::Result<std::vector<std::uint32_t>> merge_node_id_specs(std::span<const std::string> specs);
support::Result<std::vector<std::uint32_t>> merge_chunk_id_specs(std::span<const std::string> specs);
support::Result<std::vector<std::uint32_t>> merge_line_num_specs(std::span<const std::string> specs);

}  // namespace pageindex::retrieve
