/*
 * Entry points for the JavaScript host. They set and read path and runtime settings, build, write
 * and read catalog indexes, extract search documents, and wrap DecomposedCatalog and
 * CatalogBuilder as classes. Most functions forward to other modules, adding nesting checks,
 * numeric range limits and defaults taken from the current settings. The export tables at the end
 * register each function and class member under its JavaScript name. The CatalogIndexResult
 * converter turns a built index into a host object {tools, files}.
 */
#include "node.hpp"

#include <algorithm>

#include "binding/export.hpp"
#include "build.hpp"
#include "catalog_io.hpp"
#include "documents.hpp"
#include "json_util.hpp"
#include "paths.hpp"
#include "retrieve.hpp"
#include "runtime_config.hpp"
#include "tool_entries.hpp"

namespace node {

// Replaces every path setting at once; later snapshot() reads see the new values. A builder
// already made keeps the memory-only flag it read when it was created.
void configure_path_constants(PathConfigNapi config) {
  paths::configure(paths::PathConfig{
      .json_ext = std::move(config.json_ext),
      .md_ext = std::move(config.md_ext),
      .decomposed_prefix = std::move(config.decomposed_prefix),
      .decomposed_root = std::move(config.decomposed_root),
      .catalog_prefix = std::move(config.catalog_prefix),
      .default_catalog_dir = std::move(config.default_catalog_dir),
      .builder_memory_only = config.builder_memory_only,
      .write_catalog_prune = config.write_catalog_prune,
  });
}

// Replaces every runtime default at once, the same way the path settings are replaced.
void configure_runtime_defaults(double decomposed_score, double enum_score, double rerank_score,
                                std::uint32_t empty_optional_fallback_k, std::string system_policy,
                                std::string mcp_policy) {
  runtime_config::configure(runtime_config::RuntimeConfig{
      .default_system_policy = std::move(system_policy),
      .default_mcp_policy = std::move(mcp_policy),
      .decomposed_score = decomposed_score,
      .enum_score = enum_score,
      .rerank_score = rerank_score,
      .empty_optional_fallback_k = empty_optional_fallback_k,
  });
}

bool path_builder_memory_only() { return paths::snapshot().builder_memory_only; }
bool path_write_catalog_prune() { return paths::snapshot().write_catalog_prune; }
double decomposed_score() { return runtime_config::snapshot().decomposed_score; }
double enum_score() { return runtime_config::snapshot().enum_score; }
double rerank_score() { return runtime_config::snapshot().rerank_score; }

// The host receives an unsigned 32-bit value, so a larger setting is clamped: 4294967301 is
// reported as 4294967295.
std::uint32_t empty_optional_fallback_k() {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(runtime_config::empty_optional_fallback_k(), UINT32_MAX));
}

// ---- Catalog build and document functions ------------------------------------

namespace {

// Moves the tools and files out of the index, so a freshly built index is handed over without
// copying them.
CatalogIndexResult index_result(build::CatalogIndex index) {
  return CatalogIndexResult{std::move(index.tools), std::move(index.files)};
}

}  // namespace

}  // namespace node

// The files object is written first. Its "tools.json" text can then serve as the tools array, so
// the tools need not be converted one by one.
binding::Expect<napi_value> binding::Convert<node::CatalogIndexResult>::write(napi_env env,
                                                                             const node::CatalogIndexResult& result) {
  auto files = Convert<decltype(result.files)>::write(env, result.files);
  if (!files) return files;
  // The host parses the text it already holds instead of one written anew.
  std::optional<napi_value> tools;
  // Reused only when every tool passes writer_text_reads_back and the property read succeeds;
  // otherwise tools stays empty and the conversion below runs.
  if (result.files.contains("tools.json") && std::ranges::all_of(result.tools, writer_text_reads_back)) {
    napi_value text;
    if (napi_get_named_property(env, *files, "tools.json", &text) == napi_ok) tools = parse_host_json(env, text);
  }
  // Fallback: each tool entry is converted to a host value.
  if (!tools) {
    auto listed = Convert<std::vector<JsonValue>>::write(env, result.tools);
    if (!listed) return listed;
    tools = *listed;
  }
  auto tools_key = make_string(env, "tools");
  if (!tools_key) return tools_key;
  auto files_key = make_string(env, "files");
  if (!files_key) return files_key;
  // The result has exactly two keys, "tools" and "files".
  return make_object(env, {{*tools_key, *tools}, {*files_key, *files}});
}

namespace node {

std::optional<std::string> to_decomposed_key(const std::string& path) { return paths::to_decomposed_key(path); }
std::optional<std::string> get_root_tool_key(const std::string& path) { return paths::get_root_tool_key(path); }
std::string tool_id_from_decomposed_rel(const std::string& path) { return paths::tool_id_from_decomposed_rel(path); }

// Returns only the enum values of this schema, collected into a new vector.
std::vector<JsonValue> collect_enums(const JsonValue& schema) {
  std::vector<JsonValue> out;
  paths::collect_enums_inner(schema, out);
  return out;
}

support::Result<CatalogIndexResult> build_catalog_index(const std::vector<JsonValue>& tools,
                                                        const std::vector<JsonValue>& enums) {
  // The check runs before building, so an over-deep entry fails the call and no index is made.
  if (auto fits = build::check_entry_nesting(tools); !fits) return std::unexpected(std::move(fits.error()));
  return index_result(build::build_catalog_index(tools, enums));
}

support::Result<CatalogIndexResult> build_catalog_from_tools(std::vector<JsonValue> tools) {
  // The index is built first because its tool entries come from the definitions and differ from
  // them, and those entries are the ones whose depth matters.
  build::CatalogIndex index = tool_entries::build_catalog_from_tools(std::move(tools));
  // Checked on the entries made from the definitions, as the index holds them.
  if (auto fits = build::check_entry_nesting(index.tools); !fits) return std::unexpected(std::move(fits.error()));
  return index_result(std::move(index));
}

support::Status write_catalog_index(const JsonValue& index, const std::optional<std::string>& dir,
                                    std::optional<bool> prune) {
  const auto [directory, prune_flag] = catalog_io::resolve_write_catalog_paths(dir, prune);
  // catalog_index_from_value reads any value tolerantly, so a value without a "files" object would
  // give an index with no files. Pruning then removes every non-hidden file in the directory,
  // which is why such a value is refused when pruning. Without pruning, the tolerant read goes
  // ahead.
  if (prune_flag) {
    const JsonValue* files = support::json::find(index, "files");
    if (files == nullptr || !files->is_object()) {
      return support::fail("not a catalog index (no \"files\" object): refusing to prune the catalog directory");
    }
  }
  return catalog_io::write_catalog_index(build::catalog_index_from_value(index), directory, prune_flag);
}

support::Result<JsonValue> load_catalog(const std::string& dir) { return retrieve::load_catalog_from_dir(dir); }

JsonValue catalog_index_to_catalog_dict(const JsonValue& index, const std::optional<std::string>& prefix) {
  // The prefix given is used; when none is given, the configured catalog prefix is used.
  return build::catalog_index_from_value(index).to_catalog_dict_with_prefix(prefix ? *prefix : paths::catalog_prefix());
}

support::Result<std::uint32_t> catalog_tool_count(const JsonValue& catalog) {
  const std::uint64_t count = build::catalog_tool_count(catalog);
  // The count is a uint64; a value such as 4294967296 cannot go to the host as uint32, so the call
  // fails instead of wrapping.
  if (count > UINT32_MAX) {
    return support::fail("catalog tool count " + std::to_string(count) +
                         " exceeds the largest unsigned 32-bit value 4294967295");
  }
  return static_cast<std::uint32_t>(count);
}

JsonValue prepare_tool_entry(const std::string& server, const std::string& name, const std::string& description,
                             const JsonValue& input_schema) {
  return tool_entries::prepare_tool_entry(server, name, description, input_schema);
}

std::optional<JsonValue> anthropic_tool_to_catalog_entry(const JsonValue& tool) {
  return tool_entries::anthropic_tool_to_catalog_entry(tool);
}

// Moves the converted entries and collected enum values into the host result without copying.
AnthropicCatalogEntriesResult anthropic_tools_to_catalog_entries(const std::vector<JsonValue>& tools) {
  auto converted = tool_entries::anthropic_tools_to_catalog_entries(tools);
  return AnthropicCatalogEntriesResult{std::move(converted.entries), std::move(converted.enums)};
}

std::string truncate_description(const std::string& text, std::optional<std::uint32_t> budget) {
  // With no budget given, tool_entries::kSummaryBudget applies.
  return tool_entries::truncate_description(text, budget.value_or(tool_entries::kSummaryBudget));
}

std::optional<std::string> extract_document_text(const JsonValue& value) {
  return documents::extract_document_text(value);
}

std::vector<std::string> extract_level_info(const JsonValue& value) {
  std::vector<std::string> lines;
  documents::extract_level_info_value(value, lines);
  return lines;
}

std::optional<std::string> extract_json_catalog_document(const JsonValue& chunk) {
  // A chunk without "content" gives nothing. Null or scalar content also gives nothing, because it
  // has no object with a description.
  const JsonValue* content = support::json::find(chunk, "content");
  if (content == nullptr) return std::nullopt;
  return documents::extract_document_text(*content);
}

std::optional<std::string> extract_md_catalog_document(const JsonValue& chunk) {
  const JsonValue* content = support::json::find(chunk, "content");
  // Null content gives nothing; a string comes back raw and any other value comes back as compact
  // JSON.
  if (content == nullptr || content->is_null()) return std::nullopt;
  return json_util::value_to_string(*content);
}

// ---- DecomposedCatalog class ---------------------------------------------------

DecomposedCatalogNapi decomposed_catalog_new(std::optional<binding::StringMap<JsonValue>> files) {
  // With no files given, the catalog starts empty.
  DecomposedCatalogNapi out;
  if (files) out.catalog.entries = std::move(*files);
  return out;
}

DecomposedCatalogNapi decomposed_catalog_from_catalog_dict(const JsonValue& dict) {
  return DecomposedCatalogNapi{retrieve::DecomposedCatalog::from_catalog_dict(dict)};
}

DecomposedCatalogNapi decomposed_catalog_from_catalog_index(const JsonValue& index) {
  return DecomposedCatalogNapi{retrieve::DecomposedCatalog::from_catalog_index(build::catalog_index_from_value(index))};
}

// Returns a copy of the stored value, since the host gets its own value.
std::optional<JsonValue> decomposed_catalog_get_json(const DecomposedCatalogNapi& self, const std::string& key) {
  const JsonValue* found = self.catalog.find(key);
  if (found == nullptr) return std::nullopt;
  return *found;
}

bool decomposed_catalog_has_json(const DecomposedCatalogNapi& self, const std::string& key) {
  return self.catalog.find(key) != nullptr;
}

std::optional<std::string> decomposed_catalog_resolve_key(const DecomposedCatalogNapi& self, const std::string& path) {
  return self.catalog.resolve_key(path);
}

const retrieve::DecomposedCatalog::Map& decomposed_catalog_to_json_files(const DecomposedCatalogNapi& self) {
  return self.catalog.entries;
}

// ---- CatalogBuilder class --------------------------------------------------------

CatalogBuilderNapi catalog_builder_new(std::optional<bool> memory_only, std::optional<std::string> catalog_dir) {
  return CatalogBuilderNapi{catalog_builder::CatalogBuilder::new_with_options(memory_only, std::move(catalog_dir))};
}

support::Status catalog_builder_add_tool(CatalogBuilderNapi& self, JsonValue entry) {
  return self.builder.add_tool(std::move(entry));
}

// Copies the tools and files, unlike index_result, so the builder's cached index stays whole for
// later calls.
CatalogIndexResult catalog_builder_build_index(CatalogBuilderNapi& self) {
  const build::CatalogIndex& index = self.builder.index();
  return CatalogIndexResult{index.tools, index.files};
}

std::optional<JsonValue> catalog_builder_get_tool_info(const CatalogBuilderNapi& self, const std::string& server,
                                                       const std::string& tool) {
  const JsonValue* found = self.builder.get_tool_info(server, tool);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// Both paths use the cached index; only the prefix differs, either the one given or the configured
// one.
JsonValue catalog_builder_to_catalog_dict(CatalogBuilderNapi& self, const std::optional<std::string>& prefix) {
  if (!prefix) return self.builder.to_catalog_dict();
  return self.builder.index().to_catalog_dict_with_prefix(*prefix);
}

support::Result<CatalogIndexResult> catalog_builder_write_catalog(CatalogBuilderNapi& self) {
  auto written = self.builder.write_catalog();
  if (!written) return std::unexpected(std::move(written.error()));
  // The pointer points into the builder's cache, so the tools and files are copied rather than
  // moved.
  return CatalogIndexResult{(*written)->tools, (*written)->files};
}

namespace {

using binding::def;

// Settings setters and getters; each getter reads the current snapshot when it is called.
const binding::Exports settings_exports{
    def<&configure_path_constants>("configurePathConstants"),
    def<&configure_runtime_defaults>("configureRuntimeDefaults"),
    def<&paths::md_ext>("mdExt"),
    def<&paths::json_ext>("jsonExt"),
    def<&paths::decomposed_prefix>("decomposedPrefix"),
    def<&paths::decomposed_root>("decomposedRoot"),
    def<&paths::catalog_prefix>("catalogPrefix"),
    def<&paths::default_catalog_dir>("pathDefaultCatalogDir"),
    def<&path_builder_memory_only>("pathBuilderMemoryOnly"),
    def<&path_write_catalog_prune>("pathWriteCatalogPrune"),
    def<&decomposed_score>("decomposedScore"),
    def<&enum_score>("enumScore"),
    def<&rerank_score>("rerankScore"),
    def<&empty_optional_fallback_k>("emptyOptionalFallbackK"),
};

// Catalog and document functions, registered under their camelCase host names.
const binding::Exports catalog_exports{
    def<&to_decomposed_key>("toDecomposedKey"),
    def<&get_root_tool_key>("getRootToolKey"),
    def<&tool_id_from_decomposed_rel>("toolIdFromDecomposedRel"),
    def<&collect_enums>("collectEnums"),
    def<&build_catalog_index>("buildCatalogIndex"),
    def<&build_catalog_from_tools>("buildCatalogFromTools"),
    def<&write_catalog_index>("writeCatalogIndex"),
    def<&load_catalog>("loadCatalog"),
    def<&catalog_index_to_catalog_dict>("catalogIndexToCatalogDict"),
    def<&catalog_tool_count>("catalogToolCount"),
    def<&prepare_tool_entry>("prepareToolEntry"),
    def<&anthropic_tool_to_catalog_entry>("anthropicToolToCatalogEntry"),
    def<&anthropic_tools_to_catalog_entries>("anthropicToolsToCatalogEntries"),
    def<&truncate_description>("truncateDescription"),
    def<&extract_document_text>("extractDocumentText"),
    def<&extract_level_info>("extractLevelInfo"),
    def<&extract_json_catalog_document>("extractJsonCatalogDocument"),
    def<&extract_md_catalog_document>("extractMdCatalogDocument"),
};

// Members in the order the classes define them.
const binding::Exports class_exports{
    binding::def_class<DecomposedCatalogNapi, &decomposed_catalog_new>({
        binding::static_method<&decomposed_catalog_from_catalog_dict>("fromCatalogDict"),
        binding::static_method<&decomposed_catalog_from_catalog_index>("fromCatalogIndex"),
        binding::method<&decomposed_catalog_get_json>("getJson"),
        binding::method<&decomposed_catalog_has_json>("hasJson"),
        binding::method<&decomposed_catalog_resolve_key>("resolveKey"),
        binding::method<&decomposed_catalog_to_json_files>("toJsonFiles"),
    }),
    binding::def_class<CatalogBuilderNapi, &catalog_builder_new>({
        binding::method<&catalog_builder_add_tool>("addTool"),
        binding::method<&catalog_builder_build_index>("buildIndex"),
        binding::method<&catalog_builder_get_tool_info>("getToolInfo"),
        binding::method<&catalog_builder_to_catalog_dict>("toCatalogDict"),
        binding::method<&catalog_builder_write_catalog>("writeCatalog"),
    }),
};

}  // namespace

}  // namespace node
