/*
 * Reads node ids from spec tokens and from JSON values, using the shared id_spec number rule. In
 * the JSON reading, every unreadable value falls back to 0.
 */
#include "pageindex/node_id.hpp"

#include "pageindex/id_spec.hpp"
#include "support/utf8.hpp"

namespace pageindex::node_id {

support::Result<std::uint32_t> parse_node_id_token(std::string_view token) {
  if (const auto number = id_spec::parse_number(token)) return *number;
  return support::fail("invalid node_id '" + support::utf8::excerpt(token) + "'");
}

std::uint32_t node_id_from_value(const JsonValue* value) {
  if (value == nullptr) return 0;
  // A string goes through the token rule: " 7 " reads as 7, while "x" and "-1" read as 0.
  if (value->is_string()) return parse_node_id_token(value->get_ref<const std::string&>()).value_or(0);
  return id_spec::u32_from_json(*value).value_or(0);
}

}  // namespace pageindex::node_id
