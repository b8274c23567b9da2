/*
 * Turns parsed headers into a nested JSON tree and shapes that tree for output.
 * build_tree_from_nodes nests the nodes by header level on a stack of MutableNode records, and
 * mutable_to_value turns each finished record into an object with its children under "nodes".
 * finalize_skill_structure then numbers the header nodes from 2, puts the frontmatter and preamble
 * nodes (ids 0 and 1) in front, and filters every object down to the seven output keys. The
 * format_structure pair, remove_fields and for_each_node read any structure of this shape, either
 * copying it or working in place on a moved value.
 */
#include "pageindex/tree.hpp"

#include <algorithm>
#include <array>

#include "support/unicode.hpp"

namespace pageindex::tree {

namespace {

using Object = JsonValue::object_t;

// listed searches these lists linearly, so their order has no effect on filtering; "text" is the
// only key the two lists differ by.
constexpr std::array<std::string_view, 7> kOutputKeys = {"chunks", "kind", "line_num", "node_id",
                                                         "nodes",  "text", "title"};
constexpr std::array<std::string_view, 6> kOutputKeysWithoutText = {"chunks", "kind",  "line_num",
                                                                    "node_id", "nodes", "title"};

std::span<const std::string_view> output_keys(const config::PageIndexConfig& config) {
  if (config.if_add_node_text) return kOutputKeys;
  return kOutputKeysWithoutText;
}

bool listed(std::span<const std::string_view> keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// An empty list, or a "nodes" member that is not a list, fails this test and is dropped by both
// format_structure overloads.
bool non_empty_list(const JsonValue& value) { return value.is_array() && !value.empty(); }

// The text trimmed, reusing its buffer when nothing is cut.
std::string trimmed(std::string text) {
  const std::string_view kept = support::unicode::trim(text);
  // Equal sizes mean trim cut nothing, so the argument's buffer is returned as it is; otherwise
  // the kept view is copied before the argument goes away.
  if (kept.size() == text.size()) return text;
  return std::string(kept);
}

}  // namespace

// Works depth first: each child, with its own children, is converted before it joins the parent's
// list. A leaf gets no "nodes" key, and insert_or_assign replaces any "nodes" member the object
// already held.
JsonValue mutable_to_value(MutableNode node) {
  JsonValue value = std::move(node.object);
  if (!node.children.empty() && value.is_object()) {
    JsonValue::array_t children;
    children.reserve(node.children.size());
    for (MutableNode& child : node.children) children.push_back(mutable_to_value(std::move(child)));
    value.get_ref<Object&>().insert_or_assign("nodes", JsonValue(std::move(children)));
  }
  return value;
}

// The stack holds the open path from a root downward, with levels strictly rising. Levels 1, 2, 2,
// 1 run as follows: A is pushed, B is pushed above it, C pops B into A's children, then D pops C
// into A and A into the roots, giving [A{nodes:[B, C]}, D].
JsonValue build_tree_from_nodes(std::vector<parse::ContentNode> nodes) {
  std::vector<MutableNode> roots;
  std::vector<MutableNode> stack;
  const auto pop = [&] {
    MutableNode top = std::move(stack.back());
    stack.pop_back();
    (stack.empty() ? roots : stack.back().children).push_back(std::move(top));
  };
  for (parse::ContentNode& node : nodes) {
    Object object;
    object.emplace("line_num", node.line_num);
    object.emplace("text", std::move(node.text));
    object.emplace("title", std::move(node.title));
    while (!stack.empty() && stack.back().level >= node.level) pop();
    stack.push_back(MutableNode{{}, JsonValue(std::move(object)), node.level});
  }
  while (!stack.empty()) pop();

  JsonValue::array_t tree;
  tree.reserve(roots.size());
  for (MutableNode& root : roots) tree.push_back(mutable_to_value(std::move(root)));
  return JsonValue(std::move(tree));
}

// [A{nodes:[B]}, C] numbered from 2 gives A 2, B 3 and C 4, and returns 5; members other than
// "nodes" are never walked.
std::uint32_t write_node_id(JsonValue& value, std::uint32_t next_id) {
  if (value.is_array()) {
    for (JsonValue& element : value) next_id = write_node_id(element, next_id);
  } else if (value.is_object()) {
    auto& object = value.get_ref<Object&>();
    object.insert_or_assign("node_id", JsonValue(next_id));
    // Ids stop at the largest 32-bit id rather than wrap to the prefix ids.
    if (next_id < UINT32_MAX) ++next_id;
    if (auto nodes = object.find("nodes"); nodes != object.end() && nodes->second.is_array()) {
      next_id = write_node_id(nodes->second, next_id);
    }
  }
  return next_id;
}

JsonValue prefix_node(std::string_view kind, std::uint32_t node_id, std::uint32_t line_num, std::string text) {
  Object object;
  object.emplace("kind", kind);
  object.emplace("line_num", line_num);
  object.emplace("node_id", node_id);
  object.emplace("text", std::move(text));
  return JsonValue(std::move(object));
}

JsonValue finalize_skill_structure(JsonValue tree, std::optional<std::string> frontmatter,
                                   std::optional<std::uint32_t> frontmatter_line, std::optional<std::string> preamble,
                                   std::optional<std::uint32_t> preamble_line, const config::PageIndexConfig& config) {
  // Starting at 2 leaves ids 0 and 1 to the prefix nodes below, which carry those ids even when
  // numbering is off; the returned next id is not used.
  if (config.if_add_node_id) write_node_id(tree, 2);

  JsonValue::array_t structure;
  structure.reserve(2 + (tree.is_array() ? tree.size() : 1));
  if (frontmatter && !support::unicode::is_blank(*frontmatter)) {
    structure.push_back(prefix_node("frontmatter", 0, frontmatter_line.value_or(1), trimmed(std::move(*frontmatter))));
  }
  if (preamble && !support::unicode::is_blank(*preamble)) {
    structure.push_back(prefix_node("preamble", 1, preamble_line.value_or(1), trimmed(std::move(*preamble))));
  }
  // An array tree is spliced in flat after the prefix nodes; any other non-null value goes in as
  // one node, and null adds nothing.
  if (tree.is_array()) {
    for (JsonValue& node : tree.get_ref<JsonValue::array_t&>()) structure.push_back(std::move(node));
  } else if (!tree.is_null()) {
    structure.push_back(std::move(tree));
  }

  // The output filter with node text on, whatever the configuration says.
  return format_structure(JsonValue(std::move(structure)), kOutputKeys);
}

// Copying form: each allowed member is copied whole, objects included, and only "nodes" is
// filtered again.
JsonValue format_structure(const JsonValue& value, std::span<const std::string_view> allowed) {
  if (value.is_array()) {
    JsonValue::array_t out;
    out.reserve(value.size());
    for (const JsonValue& element : value) out.push_back(format_structure(element, allowed));
    return JsonValue(std::move(out));
  }
  if (!value.is_object()) return value;
  Object out;
  for (const auto& [key, member] : value.get_ref<const Object&>()) {
    if (!listed(allowed, key)) continue;
    if (key != "nodes") {
      out.emplace_hint(out.end(), key, member);
    } else if (non_empty_list(member)) {
      out.emplace_hint(out.end(), key, format_structure(member, allowed));
    }
  }
  return JsonValue(std::move(out));
}

// Filters in place a value the caller gives up: disallowed keys and empty or non-list "nodes" are
// erased, and a kept "nodes" list is filtered recursively.
JsonValue format_structure(JsonValue&& value, std::span<const std::string_view> allowed) {
  if (value.is_array()) {
    for (JsonValue& element : value) element = format_structure(std::move(element), allowed);
  } else if (value.is_object()) {
    auto& object = value.get_ref<Object&>();
    for (auto it = object.begin(); it != object.end();) {
      const bool nodes = it->first == "nodes";
      if (!listed(allowed, it->first) || (nodes && !non_empty_list(it->second))) {
        it = object.erase(it);
        continue;
      }
      if (nodes) it->second = format_structure(std::move(it->second), allowed);
      ++it;
    }
  }
  return std::move(value);
}

JsonValue format_structure_for_output(const JsonValue& structure, const config::PageIndexConfig& config) {
  return format_structure(structure, output_keys(config));
}

JsonValue format_structure_for_output(JsonValue&& structure, const config::PageIndexConfig& config) {
  return format_structure(std::move(structure), output_keys(config));
}

// Each copy holds the node's whole subtree, so a parent and each of its descendants are copied
// separately.
void collect_nodes(const JsonValue& value, std::vector<JsonValue>& out) {
  for_each_node(value, [&](const JsonValue& node) { out.push_back(node); });
}

std::vector<JsonValue> structure_to_list(const JsonValue& structure) {
  std::vector<JsonValue> nodes;
  collect_nodes(structure, nodes);
  return nodes;
}

// Unlike format_structure, this walks every member and not only "nodes", so a listed key is
// removed wherever it sits.
JsonValue remove_fields(const JsonValue& value, std::span<const std::string_view> keys) {
  if (value.is_array()) {
    JsonValue::array_t out;
    out.reserve(value.size());
    for (const JsonValue& element : value) out.push_back(remove_fields(element, keys));
    return JsonValue(std::move(out));
  }
  if (!value.is_object()) return value;
  Object out;
  for (const auto& [key, member] : value.get_ref<const Object&>()) {
    if (!listed(keys, key)) out.emplace_hint(out.end(), key, remove_fields(member, keys));
  }
  return JsonValue(std::move(out));
}

}  // namespace pageindex::tree
