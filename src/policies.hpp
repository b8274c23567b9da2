#pragma once

// Tool policies and every decision taken with them: the policy context, the
// system/MCP classification of tools and chunks, the rerank filter, catalog
// partition and the required enum values, and description reinstatement.
//
// Nothing here fails or changes its inputs: results are copies, names that do
// not parse and wrongly typed members are ignored. Values are identified by
// their value text (json_util::value_to_string), never by JSON equality.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace policies {

// ---- Policy model ------------------------------------------------------------

enum class ToolPolicy : std::uint8_t {
  always_include = 0,
  prune_optional = 1,
  prune_all = 2,
  prune_optional_descriptions = 3,
  prune_all_descriptions = 4,
};

// Every policy in value order.
inline constexpr std::array<ToolPolicy, 5> kAllPolicies = {
    ToolPolicy::always_include, ToolPolicy::prune_optional, ToolPolicy::prune_all,
    ToolPolicy::prune_optional_descriptions, ToolPolicy::prune_all_descriptions};

// "always_include", "prune_optional", ... : the only text that parses to it.
std::string_view policy_name(ToolPolicy policy);

// Exact bytes only: no case folding, no trimming.
std::optional<ToolPolicy> parse_tool_policy(std::string_view name);

// The description variants fold onto their base policy.
ToolPolicy scoring_policy(ToolPolicy policy);

bool is_description_policy(ToolPolicy policy);

// At least five bytes, the first five "mcp__".
bool is_mcp_id(std::string_view id);

using PerToolPolicies = std::unordered_map<std::string, ToolPolicy>;

// Texts identified by exact bytes; no defined order.
using TextSet = std::unordered_set<std::string>;
using TextSetsByTool = std::unordered_map<std::string, TextSet>;

struct PolicyContext {
  PerToolPolicies per_tool;
  ToolPolicy system_policy = ToolPolicy::prune_optional;
  ToolPolicy mcp_policy = ToolPolicy::prune_all;

  // Empty per-tool map, system and MCP policies from the runtime defaults read
  // now (prune_optional / prune_all where those names do not parse).
  static PolicyContext from_defaults();

  // from_defaults(), then the given policies and the per-tool map as a whole.
  static PolicyContext with_overrides(std::optional<ToolPolicy> system, std::optional<ToolPolicy> mcp,
                                      PerToolPolicies per_tool);
};

// The per-tool entry, else the MCP policy for MCP ids, else the system policy.
ToolPolicy effective_policy(const PolicyContext& context, std::string_view tool_id);

// Whether the system, MCP or any per-tool policy is a description policy.
bool has_description_policy(const PolicyContext& context);

// A context from a settings value ("pruning" / "defaults" members).
PolicyContext policy_context_from_values(const JsonValue& settings);

// True when every named tool (object with a non-empty "name" text) is
// always_include, or when there is no named tool.
bool request_pass_through(const PolicyContext& context, const std::vector<JsonValue>& tools);

// Copies without the tools whose "name" (resp. entries whose "id") is
// always_include.
std::vector<JsonValue> tools_for_catalog(const PolicyContext& context, const std::vector<JsonValue>& tools);
std::vector<JsonValue> entries_for_policy(const PolicyContext& context, const std::vector<JsonValue>& entries);

// ---- Tool and chunk classification ---------------------------------------------

// Value text of "id" when present (even empty), else of "name", else empty.
std::string chunk_tool_id(const JsonValue& chunk);
bool is_system_chunk(const JsonValue& chunk);
bool is_non_system_chunk(const JsonValue& chunk);

// The tool id of the root key of "file_path" when it has one, else the value
// text of "id", else of "name", else empty.
std::string root_tool_id_from_chunk(const JsonValue& chunk);

bool anthropic_tool_is_mcp(const JsonValue& tool);
bool anthropic_tool_is_system(const JsonValue& tool);

// (non-system tools, system tools), each in input order.
std::pair<std::vector<JsonValue>, std::vector<JsonValue>> split_anthropic_tools(const std::vector<JsonValue>& tools);

bool is_decomposed_tool_root_chunk(const JsonValue& chunk);
bool is_decomposed_optional_property_chunk(const JsonValue& chunk);
// An optional-property file directly inside its tool's folder.
bool is_direct_root_optional_property_chunk(const JsonValue& chunk);

// The decomposed key of the "file_path" text, or that text itself; nothing
// without "file_path".
std::optional<std::string> chunk_survivor_key_from_entry(const JsonValue& chunk);

using ToolsByName = std::unordered_map<std::string, JsonValue>;

// One copy per named request tool, in request order, looked up in `second`
// before `first`; names found in neither map are dropped.
std::vector<JsonValue> merge_tools_preserving_order(const std::vector<JsonValue>& tools, const ToolsByName& first,
                                                    const ToolsByName& second);

// ---- Rerank filter ------------------------------------------------------------------

// Whether an optional-property chunk may enter recomposition after a rerank: a
// keep-set entry (exact "file_path" text) wins, else by the scoring policy of
// its root tool (always_include never, prune_all always, prune_optional when
// its numeric "score" is at least the threshold). False for anything else.
bool optional_leaf_survived_rerank(const PolicyContext& context, const JsonValue& chunk,
                                   const std::optional<TextSet>& keep, double threshold);

// Copies, in input order, of the root chunks and the optional leaves that survived.
std::vector<JsonValue> filter_recompose_json_entries(const PolicyContext& context, const std::vector<JsonValue>& chunks,
                                                     const std::optional<TextSet>& keep, double threshold);

// Whether the system or MCP policy, or the effective policy of any tool with a
// "json" chunk in the catalog, is other than always_include.
bool catalog_needs_pruned_recompose(const JsonValue& catalog, const PolicyContext& context);

// ---- Catalog partition and required enum values ----------------------------------

bool catalog_needs_partition(const JsonValue& catalog, const PolicyContext& context);

// (rest, part): the root chunks of prune_optional tools with their enum value
// files go to part, which also lists the required enum values.
std::pair<JsonValue, JsonValue> partition_catalog(const JsonValue& catalog, const PolicyContext& context);

// The base with the partition's lists appended and its required-enum members set.
JsonValue merge_catalog(const JsonValue& base, const JsonValue& part);

// Value texts of every enum element in the chunks' "content".
TextSet collect_enum_values_from_chunks(const std::vector<JsonValue>& chunks);

TextSet system_required_enum_values(const JsonValue& catalog);
TextSet mcp_required_enum_values(const JsonValue& catalog);
TextSetsByTool required_enum_values_by_tool(const JsonValue& catalog);

// ---- Description reinstatement ---------------------------------------------------

// Removes every member named "description" at any depth.
void strip_description_key(JsonValue& value);
// A copy of the value as strip_description_key leaves it, made without
// copying what it removes.
JsonValue without_descriptions(const JsonValue& value);
void strip_descriptions_in_chunk_content(JsonValue& chunk);

// A copy of the catalog's first "json" root chunk of the tool.
std::optional<JsonValue> build_root_chunk_from_catalog(const JsonValue& catalog, std::string_view tool_id);

// The entries completed from the catalog for tools under a description policy.
std::vector<JsonValue> append_description_reinstate_entries(const PolicyContext& context,
                                                            const std::vector<JsonValue>& entries,
                                                            const JsonValue& catalog);

// One chunk of that completion: an entry or a chunk of the catalog (for a
// catalog given as file paths, chunk is null and `file` is the position of
// its path), and whether its content loses its descriptions.
struct ReinstateStep {
  const JsonValue* chunk;
  std::size_t file;
  bool strip;
};

// The completion as steps over its inputs, nothing copied; the entries and
// the catalog must outlive them.
std::vector<ReinstateStep> description_reinstate_steps(const PolicyContext& context,
                                                       const std::vector<JsonValue>& entries,
                                                       const JsonValue& catalog);
// The same with the catalog's "json" chunks given by their file path texts
// alone, in catalog order, each chunk an object: what the completion reads
// of a catalog dict made of a catalog index, without making it.
std::vector<ReinstateStep> description_reinstate_steps(const PolicyContext& context,
                                                       const std::vector<JsonValue>& entries,
                                                       std::span<const std::string> catalog_paths);

}  // namespace policies

// ---- Empty optional property mitigation ------------------------------------------
//
// A tool with only optional properties has a decomposed root without
// properties; retrieved without any of its property chunks it would be sent
// with an empty "properties" object although its schema has some.

namespace build {
struct CatalogIndex;
}

namespace policies {

// The schema is the holder's "inputSchema" when present (whatever its kind),
// else its "input_schema". Empty: no schema, not an object or an empty one, no
// "properties", or "properties" null or an empty object.
bool input_schema_properties_empty(const JsonValue& holder);

// False unless a tool root chunk; then its "content" by the rule above (a
// missing, non-object or empty content counts as empty).
bool root_chunk_properties_empty(const JsonValue& chunk);

// The index's decomposed root file of the tool, parsed (unparsable: null), by
// the rule above; false when the index has no such file.
bool tool_id_has_empty_decomposed_root(const build::CatalogIndex& index, std::string_view tool_id);

// The tool's full schema file, else its "tools" entry; true when neither holds
// an object schema.
bool tool_id_had_empty_original_root_properties(const build::CatalogIndex& index, std::string_view tool_id);

// After an "llm" stage, prune_optional and prune_all tools retrieved with an
// empty root and nothing else are removed; after "bm25" or "rerank" the best
// scored candidates of such tools (runtime fallback count, read per tool) are
// appended. Any other last stage leaves the entries as they are.
std::vector<JsonValue> mitigate_empty_optional_properties(const PolicyContext& context,
                                                          const std::vector<JsonValue>& entries,
                                                          const build::CatalogIndex& index,
                                                          const std::optional<JsonValue>& candidates,
                                                          const std::vector<std::string>& stages);

// Copies without the named prune_optional / prune_all tools recomposed with
// empty properties whose catalog root is empty but whose full schema is not.
std::vector<JsonValue> drop_recomposed_tools_with_empty_properties(const PolicyContext& context,
                                                                   const std::vector<JsonValue>& tools,
                                                                   const build::CatalogIndex& index);

}  // namespace policies
