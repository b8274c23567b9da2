/*
 * Reads page-index options from JSON, keeping each default when a key is absent or unusable.
 */
#include "pageindex/config.hpp"

#include "support/unicode.hpp"

namespace pageindex::config {

bool parse_bool(const JsonValue& value, bool fallback) {
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string()) return fallback;
  // Any other string, including "no", "false" or "", gives false rather than the fallback; only
  // kinds that are neither boolean nor string fall back.
  const std::string text = support::unicode::ascii_lower(value.get_ref<const std::string&>());
  return text == "1" || text == "yes" || text == "true";
}

PageIndexConfig PageIndexConfig::from_value(const JsonValue& value) {
  PageIndexConfig config;
  if (!value.is_object()) return config;
  const auto read = [&](std::string_view key, bool& field) {
    // The field's current value is the fallback, so a number such as "if_add_node_text": 5 leaves
    // the default false.
    if (const JsonValue* v = support::json::find(value, key)) field = parse_bool(*v, field);
  };
  read("if_add_node_id", config.if_add_node_id);
  read("if_add_node_text", config.if_add_node_text);
  read("enable_bm25_chunking", config.enable_bm25_chunking);
  // A null counts as present: the key alone switches the chunker settings on.
  if (support::json::find(value, "bm25_cohesion") != nullptr || support::json::find(value, "chunk_size") != nullptr) {
    config.bm25_cohesion = bm25_cohesion::config::Bm25CohesionConfig::from_partial(value);
  }
  return config;
}

}  // namespace pageindex::config
