#pragma once

// The header tree of a skill document as JSON: building it from parsed
// headers, numbering its nodes, and the key filters and pre-order listing its
// readers use.

#include <cstdint>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pageindex/config.hpp"
#include "pageindex/parse.hpp"
#include "support/json.hpp"

namespace pageindex::tree {

struct MutableNode {
  std::vector<MutableNode> children;
  JsonValue object = JsonValue::object();
  std::uint8_t level = 1;
};

// Top-level node objects {"line_num", "text", "title"} with their sub-sections
// under "nodes"; a deeper header nests under the one above whatever the gap.
JsonValue build_tree_from_nodes(std::vector<parse::ContentNode> nodes);

// Numbers the header nodes from 2 when node ids are on, puts the frontmatter
// (id 0) and preamble (id 1) nodes first when present and not blank, and
// keeps "text" whatever the configuration says.
JsonValue finalize_skill_structure(JsonValue tree, std::optional<std::string> frontmatter,
                                   std::optional<std::uint32_t> frontmatter_line, std::optional<std::string> preamble,
                                   std::optional<std::uint32_t> preamble_line, const config::PageIndexConfig& config);

// Sets "node_id" on every object in pre-order, walking lists element by
// element and objects through their "nodes" list only; returns the next id.
std::uint32_t write_node_id(JsonValue& value, std::uint32_t next_id);

// {"kind", "line_num", "node_id", "text"}.
JsonValue prefix_node(std::string_view kind, std::uint32_t node_id, std::uint32_t line_num, std::string text);

// The seven node keys, "text" only when node text is on; see format_structure.
JsonValue format_structure_for_output(const JsonValue& structure, const config::PageIndexConfig& config);
JsonValue format_structure_for_output(JsonValue&& structure, const config::PageIndexConfig& config);

// Lists element by element; objects keep only the allowed keys, "nodes" only
// as a non-empty list (filtered in turn); anything else is copied whole.
JsonValue format_structure(const JsonValue& value, std::span<const std::string_view> allowed);
JsonValue format_structure(JsonValue&& value, std::span<const std::string_view> allowed);

// The node's object with its converted children under "nodes" when it has any.
JsonValue mutable_to_value(MutableNode node);

// Calls `visit` on every node object in pre-order: lists element by element,
// an object before the elements of its "nodes" list. A mutable structure
// hands out mutable nodes; `visit` must not change their "nodes" lists.
template <class Json, class Visit>
  requires std::same_as<std::remove_const_t<Json>, JsonValue>
void for_each_node(Json& value, Visit&& visit) {
  if (value.is_array()) {
    for (Json& element : value) for_each_node(element, visit);
  } else if (value.is_object()) {
    visit(value);
    const auto nodes = value.find("nodes");
    if (nodes != value.end() && nodes->is_array()) for_each_node(*nodes, visit);
  }
}

// Appends a copy of every node object (subtree included) in pre-order.
void collect_nodes(const JsonValue& value, std::vector<JsonValue>& out);
std::vector<JsonValue> structure_to_list(const JsonValue& structure);

// A deep copy in which no object, at any depth, has one of `keys`.
JsonValue remove_fields(const JsonValue& value, std::span<const std::string_view> keys);

}  // namespace pageindex::tree
