#pragma once

// Options of one page-index operation, read tolerantly from JSON.

#include "bm25_cohesion/config.hpp"
#include "support/json.hpp"

namespace pageindex::config {

struct PageIndexConfig {
  bm25_cohesion::config::Bm25CohesionConfig bm25_cohesion;
  bool if_add_node_id = true;
  bool if_add_node_text = false;
  bool enable_bm25_chunking = true;

  // Never fails. Chunker settings are read from the whole object, and only
  // when it names "bm25_cohesion" or "chunk_size"; otherwise top-level
  // chunker keys are ignored.
  static PageIndexConfig from_value(const JsonValue& value);
};

// A boolean gives itself, a string is true when it reads "1", "yes" or "true"
// after ASCII lower-casing; any other kind gives `fallback`.
bool parse_bool(const JsonValue& value, bool fallback);

}  // namespace pageindex::config
