#pragma once

// An incremental catalog: tool entries added one at a time, listed or written
// on demand. The index built last is kept until the next entry arrives, so
// listing and writing again do not rebuild it.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "build.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace catalog_builder {

class CatalogBuilder {
 public:
  // An absent memory-only flag takes the configured builder_memory_only, read
  // now and never again. An absent directory means the configured default
  // catalog directory of the moment a write happens.
  static CatalogBuilder new_with_options(std::optional<bool> memory_only, std::optional<std::string> catalog_dir);

  // Appends any JSON value that build::check_entry_nesting lets through, and
  // refuses a deeper one. Recorded under its ("server", "tool") strings
  // (empty when missing or not strings); an earlier entry under the same pair
  // stays in the catalog, only the lookup moves to the new one.
  support::Status add_tool(JsonValue entry);

  // The entry last added under exactly this pair, or nullptr.
  const JsonValue* get_tool_info(std::string_view server, std::string_view tool) const;

  // The cached index, built from the entries and enum values first if needed.
  const build::CatalogIndex& index();

  // The index listed under the configured catalog prefix.
  JsonValue to_catalog_dict();

  // Writes the index into the catalog directory with the configured prune flag
  // (both read now), unless memory-only. The index stays cached on failure.
  support::Result<const build::CatalogIndex*> write_catalog();

  const std::vector<JsonValue>& tools() const { return tools_; }
  const std::vector<JsonValue>& enums() const { return enums_; }
  const std::optional<std::string>& catalog_dir() const { return catalog_dir_; }
  bool memory_only() const { return memory_only_; }
  bool has_cached_index() const { return cached_index_.has_value(); }

 private:
  CatalogBuilder(bool memory_only, std::optional<std::string> catalog_dir)
      : catalog_dir_(std::move(catalog_dir)), memory_only_(memory_only) {}

  std::vector<JsonValue> tools_;
  std::vector<JsonValue> enums_;
  std::optional<build::CatalogIndex> cached_index_;
  std::optional<std::string> catalog_dir_;
  // Byte-wise ordered pairs; every position is below tools_.size().
  std::map<std::pair<std::string, std::string>, std::size_t> tool_positions_;
  bool memory_only_;
};

}  // namespace catalog_builder
