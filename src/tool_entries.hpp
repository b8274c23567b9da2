#pragma once

// Catalog tool entries from tool definitions ({"name", "description", input
// schema under "input_schema" / "inputSchema" / "parameters"}).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build.hpp"
#include "support/json.hpp"

namespace tool_entries {

// Token budget of an entry's "summary".
inline constexpr std::uint64_t kSummaryBudget = 60;

// Entries in input order and the enum values found in their input schemas, in
// collection order with duplicates kept.
struct EntriesWithEnums {
  std::vector<JsonValue> entries;
  std::vector<JsonValue> enums;
};

// {"full_schema": {"description", "id", "inputSchema", "name"}, "id", "server",
//  "summary", "tool"}.
JsonValue prepare_tool_entry(std::string_view server, std::string_view name, std::string_view description,
                             const JsonValue& input_schema);

// The text cut to `budget` approximate tokens, at the last space when there is
// one, followed by "...".
std::string truncate_description(std::string_view text, std::uint64_t budget);

// Nothing when `tool` is not an object or has no non-empty string "name".
std::optional<JsonValue> anthropic_tool_to_catalog_entry(const JsonValue& tool);

// A ready entry: an object with a non-empty string "id" and an object
// "full_schema"; taken as it is wherever definitions and entries mix.
bool is_ready_entry(const JsonValue& value);

// Definitions only; values that are not tools are skipped.
EntriesWithEnums anthropic_tools_to_catalog_entries(const std::vector<JsonValue>& tools);

// Definitions and ready entries mixed; ready entries are copied unchanged.
EntriesWithEnums normalize_tools_for_catalog(const std::vector<JsonValue>& tools);
// The same, taking the ready entries and the definitions' input schemas over
// instead of copying them.
EntriesWithEnums normalize_tools_for_catalog(std::vector<JsonValue>&& tools);

// normalize_tools_for_catalog, then build::build_catalog_index.
build::CatalogIndex build_catalog_from_tools(const std::vector<JsonValue>& tools);
build::CatalogIndex build_catalog_from_tools(std::vector<JsonValue>&& tools);

}  // namespace tool_entries
