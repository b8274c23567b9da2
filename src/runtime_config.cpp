/*
 * Reads and replaces the process-wide retrieval settings through the shared record, always as a
 * whole.
 */
#include "runtime_config.hpp"

namespace runtime_config {

RuntimeConfig snapshot() { return config_lock::CONFIG.snapshot(); }

void configure(RuntimeConfig config) { config_lock::CONFIG.replace(std::move(config)); }

std::uint64_t empty_optional_fallback_k() { return snapshot().empty_optional_fallback_k; }

}  // namespace runtime_config
