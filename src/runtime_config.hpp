/*
 * Holds the process-wide retrieval defaults in one shared record, which callers read as whole
 * snapshots and replace as a whole through configure.
 */
#pragma once

// Runtime defaults of retrieval (process-wide settings).

#include <cstdint>
#include <string>

#include "support/shared_record.hpp"

namespace runtime_config {

struct RuntimeConfig {
  std::string default_system_policy = "prune_optional";
  std::string default_mcp_policy = "prune_all";
  // Result "json" chunks scoring at or below this fail the score filter; NaN scores pass.
  double decomposed_score = 0.5;
  double enum_score = 0.2;
  double rerank_score = 0.003;
  std::uint64_t empty_optional_fallback_k = 3;
};

namespace config_lock {
inline constinit const support::SharedRecord<RuntimeConfig> CONFIG;
}

RuntimeConfig snapshot();
void configure(RuntimeConfig config);
std::uint64_t empty_optional_fallback_k();

}  // namespace runtime_config
