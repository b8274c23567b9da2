#include "pageindex/retrieve.hpp"

#include "pageindex/chunk_id.hpp"
#include "pageindex/id_spec.hpp"
#include "pageindex/node_id.hpp"
#include "support/unicode.hpp"

namespace pageindex::retrieve {

// ---- Specs -----------------------------------------------------------------

namespace {

// Node ids quote the trimmed side that failed.
support::Result<std::uint32_t> node_side(std::string_view /*item*/, std::string_view text) {
  return node_id::parse_node_id_token(support::unicode::trim(text));
}

constexpr id_spec::Kind kNodeIds{
    .single = &node_id::parse_node_id_token,
    .start = &node_side,
    .end = &node_side,
    .order_prefix = "invalid node_id range '",
};

// Line numbers name the whole item whichever side failed.
support::Result<std::uint32_t> line_single(std::string_view item) {
  if (const auto number = id_spec::parse_number(item)) return *number;
  return support::fail("invalid line_num '" + std::string(item) + "'");
}

support::Result<std::uint32_t> line_start(std::string_view item, std::string_view text) {
  if (const auto number = id_spec::parse_number(text)) return *number;
  return support::fail("invalid line_num range start in '" + std::string(item) + "'");
}

support::Result<std::uint32_t> line_end(std::string_view item, std::string_view text) {
  if (const auto number = id_spec::parse_number(text)) return *number;
  return support::fail("invalid line_num range end in '" + std::string(item) + "'");
}

constexpr id_spec::Kind kLineNums{
    .single = &line_single,
    .start = &line_start,
    .end = &line_end,
    .order_prefix = "invalid range '",
};

}  // namespace

support::Result<std::vector<std::uint32_t>> parse_node_ids(std::string_view spec) {
  return id_spec::parse(spec, kNodeIds);
}

support::Result<std::vector<std::uint32_t>> parse_line_nums(std::string_view spec) {
  return id_spec::parse(spec, kLineNums);
}

support::Result<std::vector<std::uint32_t>> merge_node_id_specs(std::span<const std::string> specs) {
  return id_spec::merge(specs, kNodeIds);
}

support::Result<std::vector<std::uint32_t>> merge_chunk_id_specs(std::span<const std::string> specs) {
  return id_spec::merge(specs, chunk_id::spec_kind());
}

support::Result<std::vector<std::uint32_t>> merge_line_num_specs(std::span<const std::string> specs) {
  return id_spec::merge(specs, kLineNums);
}

}  // namespace pageindex::retrieve
