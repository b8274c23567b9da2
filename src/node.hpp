/*
 * Declares the JavaScript-facing surface of the catalog, retrieval and policy module as plain C++
 * functions and records, which the binding layer converts to and from JavaScript values. Free
 * functions cover path and runtime settings, catalog building, writing and loading, tool-entry
 * preparation and document text extraction. Two wrapper structs hold a retrieve::DecomposedCatalog
 * and a catalog_builder::CatalogBuilder, and the functions for each take the wrapper as their
 * first argument. The binding::Record specializations pair each C++ field with its camelCase
 * JavaScript property name, ClassTraits give each wrapper its JavaScript and native class names,
 * and CatalogIndexResult alone gets a hand-written Convert.
 */
#pragma once

// The catalog, retrieval and policy API as seen from JavaScript: glue between
// the exported names and the core, in plain C++ values.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/class.hpp"
#include "binding/convert.hpp"
#include "catalog_builder.hpp"
#include "retrieve.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace node {

// The argument record of configurePathConstants; every field is required.
struct PathConfigNapi {
  std::string md_ext;
  std::string json_ext;
  std::string decomposed_prefix;
  std::string decomposed_root;
  std::string catalog_prefix;
  bool builder_memory_only = false;
  std::string default_catalog_dir;
  bool write_catalog_prune = false;
};

void configure_path_constants(PathConfigNapi config);
// The three scores arrive as JavaScript numbers (double), empty_optional_fallback_k as an unsigned
// 32-bit count, and the two policy strings by value.
void configure_runtime_defaults(double decomposed_score, double enum_score, double rerank_score,
                                std::uint32_t empty_optional_fallback_k, std::string system_policy,
                                std::string mcp_policy);

// These getters take no arguments, so what they return comes from state held outside the call
// rather than from a passed record.
bool path_builder_memory_only();
bool path_write_catalog_prune();
double decomposed_score();
double enum_score();
double rerank_score();
std::uint32_t empty_optional_fallback_k();

// ---- Argument and result records ---------------------------------------------

// Enum preserve options of retrieveCore; every field optional.
struct PolicyOptions {
  // Each list is optional, so an absent property and an empty array stay distinct: std::nullopt
  // versus an engaged empty vector.
  std::optional<std::vector<std::string>> prune_optional_tools;
  std::optional<std::vector<std::string>> system_preserve;
  std::optional<std::vector<std::string>> mcp_preserve;
  // These are string-keyed maps whose values are string lists; the whole map is optional, not each
  // entry.
  std::optional<binding::StringMap<std::vector<std::string>>> required_by_tool;
  std::optional<binding::StringMap<std::vector<std::string>>> required_enum_values_by_tool;
};

// The plain-object form of a policy context; every field optional.
struct PolicyContextJs {
  std::optional<std::string> system_policy;
  std::optional<std::string> mcp_policy;
  // per_tool maps strings to single policy strings, unlike the list-valued maps of PolicyOptions.
  std::optional<binding::StringMap<std::string>> per_tool;
};

// `files` holds "tools.json", the JSON writer's pretty text of `tools`, as
// every build leaves it.
struct CatalogIndexResult {
  std::vector<JsonValue> tools;
  std::unordered_map<std::string, std::string> files;
};

// Both lists hold JSON values; on the JavaScript side they are named nonSystem and system.
struct SplitAnthropicToolsResult {
  std::vector<JsonValue> non_system;
  std::vector<JsonValue> system;
};

struct AnthropicCatalogEntriesResult {
  std::vector<JsonValue> entries;
  std::vector<JsonValue> enums;
};

// ---- Catalog build and document functions ------------------------------------

std::optional<std::string> to_decomposed_key(const std::string& path);
std::optional<std::string> get_root_tool_key(const std::string& path);
std::string tool_id_from_decomposed_rel(const std::string& path);
std::vector<JsonValue> collect_enums(const JsonValue& schema);

// Both catalog builders return a Result, so a failure carries an error instead of a
// CatalogIndexResult; build_catalog_from_tools takes its vector by value, so a caller can move the
// list in.
support::Result<CatalogIndexResult> build_catalog_index(const std::vector<JsonValue>& tools,
                                                        const std::vector<JsonValue>& enums);
support::Result<CatalogIndexResult> build_catalog_from_tools(std::vector<JsonValue> tools);

// Refuses a value without a "files" object when pruning is on: read
// tolerantly it would be an empty index and wipe the directory.
support::Status write_catalog_index(const JsonValue& index, const std::optional<std::string>& dir,
                                    std::optional<bool> prune);
// Loading returns a Result for a failed load, and catalog_tool_count can likewise fail instead of
// returning a count.
support::Result<JsonValue> load_catalog(const std::string& dir);
JsonValue catalog_index_to_catalog_dict(const JsonValue& index, const std::optional<std::string>& prefix);
support::Result<std::uint32_t> catalog_tool_count(const JsonValue& catalog);

JsonValue prepare_tool_entry(const std::string& server, const std::string& name, const std::string& description,
                             const JsonValue& input_schema);
std::optional<JsonValue> anthropic_tool_to_catalog_entry(const JsonValue& tool);
AnthropicCatalogEntriesResult anthropic_tools_to_catalog_entries(const std::vector<JsonValue>& tools);
std::string truncate_description(const std::string& text, std::optional<std::uint32_t> budget);

std::optional<std::string> extract_document_text(const JsonValue& value);
std::vector<std::string> extract_level_info(const JsonValue& value);
std::optional<std::string> extract_json_catalog_document(const JsonValue& chunk);
std::optional<std::string> extract_md_catalog_document(const JsonValue& chunk);

// ---- DecomposedCatalog class ---------------------------------------------------

struct DecomposedCatalogNapi {
  // The catalog is held by value, one per JavaScript DecomposedCatalog object.
  retrieve::DecomposedCatalog catalog;
};

// Every property becomes an entry unchanged, values of any JSON kind included.
DecomposedCatalogNapi decomposed_catalog_new(std::optional<binding::StringMap<JsonValue>> files);
DecomposedCatalogNapi decomposed_catalog_from_catalog_dict(const JsonValue& dict);
DecomposedCatalogNapi decomposed_catalog_from_catalog_index(const JsonValue& index);
std::optional<JsonValue> decomposed_catalog_get_json(const DecomposedCatalogNapi& self, const std::string& key);
bool decomposed_catalog_has_json(const DecomposedCatalogNapi& self, const std::string& key);
std::optional<std::string> decomposed_catalog_resolve_key(const DecomposedCatalogNapi& self, const std::string& path);
// Returns a reference to a map, not a copy, so it is valid only while the map it refers to lives.
const retrieve::DecomposedCatalog::Map& decomposed_catalog_to_json_files(const DecomposedCatalogNapi& self);

// ---- CatalogBuilder class --------------------------------------------------------

struct CatalogBuilderNapi {
  catalog_builder::CatalogBuilder builder;
};

// Both arguments may be omitted from JavaScript; an omitted one arrives as std::nullopt.
CatalogBuilderNapi catalog_builder_new(std::optional<bool> memory_only, std::optional<std::string> catalog_dir);
support::Status catalog_builder_add_tool(CatalogBuilderNapi& self, JsonValue entry);
// build_index, to_catalog_dict and write_catalog take the builder non-const, so they may change
// its state; only get_tool_info takes it const.
CatalogIndexResult catalog_builder_build_index(CatalogBuilderNapi& self);
std::optional<JsonValue> catalog_builder_get_tool_info(const CatalogBuilderNapi& self, const std::string& server,
                                                       const std::string& tool);
JsonValue catalog_builder_to_catalog_dict(CatalogBuilderNapi& self, const std::optional<std::string>& prefix);
// Unlike build_index, writing returns a Result and can fail.
support::Result<CatalogIndexResult> catalog_builder_write_catalog(CatalogBuilderNapi& self);

}  // namespace node

// Each ClassTraits pairs the class name seen from JavaScript with the C++ wrapper's name.
template <>
struct binding::ClassTraits<node::DecomposedCatalogNapi> {
  static constexpr std::string_view js_name = "DecomposedCatalog";
  static constexpr std::string_view native_name = "DecomposedCatalogNapi";
};

template <>
struct binding::ClassTraits<node::CatalogBuilderNapi> {
  static constexpr std::string_view js_name = "CatalogBuilder";
  static constexpr std::string_view native_name = "CatalogBuilderNapi";
};

// Field tables of the records, shared by every file of the module that reads
// or returns them.

template <>
struct binding::Record<node::PathConfigNapi> {
  using R = node::PathConfigNapi;
  static constexpr std::string_view name = "PathConfigNapi";
  // Field order follows the struct, and each Field pairs a JavaScript property name with a member
  // pointer, so mdExt reads into md_ext.
  static constexpr auto fields = std::tuple{
      Field{"mdExt", &R::md_ext},
      Field{"jsonExt", &R::json_ext},
      Field{"decomposedPrefix", &R::decomposed_prefix},
      Field{"decomposedRoot", &R::decomposed_root},
      Field{"catalogPrefix", &R::catalog_prefix},
      Field{"builderMemoryOnly", &R::builder_memory_only},
      Field{"defaultCatalogDir", &R::default_catalog_dir},
      Field{"writeCatalogPrune", &R::write_catalog_prune},
  };
};

template <>
struct binding::Record<node::PolicyOptions> {
  using R = node::PolicyOptions;
  static constexpr std::string_view name = "PolicyOptions";
  static constexpr auto fields = std::tuple{
      Field{"pruneOptionalTools", &R::prune_optional_tools},
      Field{"systemPreserve", &R::system_preserve},
      Field{"mcpPreserve", &R::mcp_preserve},
      Field{"requiredByTool", &R::required_by_tool},
      Field{"requiredEnumValuesByTool", &R::required_enum_values_by_tool},
  };
};

template <>
struct binding::Record<node::PolicyContextJs> {
  using R = node::PolicyContextJs;
  static constexpr std::string_view name = "PolicyContextJs";
  static constexpr auto fields = std::tuple{
      Field{"systemPolicy", &R::system_policy},
      Field{"mcpPolicy", &R::mcp_policy},
      Field{"perTool", &R::per_tool},
  };
};

// The record {tools, files}; the entries come out of one JSON.parse of
// "tools.json" where that reads back as them.
template <>
struct binding::Convert<node::CatalogIndexResult> {
  // Written by hand instead of through a field table, and it reports failure through
  // binding::Expect rather than always yielding a value.
  static binding::Expect<napi_value> write(napi_env env, const node::CatalogIndexResult& result);
};

template <>
struct binding::Record<node::SplitAnthropicToolsResult> {
  using R = node::SplitAnthropicToolsResult;
  static constexpr std::string_view name = "SplitAnthropicToolsResult";
  // The JavaScript property nonSystem carries non_system.
  static constexpr auto fields = std::tuple{Field{"nonSystem", &R::non_system}, Field{"system", &R::system}};
};

template <>
struct binding::Record<node::AnthropicCatalogEntriesResult> {
  using R = node::AnthropicCatalogEntriesResult;
  static constexpr std::string_view name = "AnthropicCatalogEntriesResult";
  static constexpr auto fields = std::tuple{Field{"entries", &R::entries}, Field{"enums", &R::enums}};
};
