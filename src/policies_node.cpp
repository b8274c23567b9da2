/*
 * Exposes the policy and retrieval core to JavaScript through N-API. JavaScript values are
 * converted into policies::PolicyContext, CatalogArgument and JSON arguments, passed to the
 * policies, retrieve and build functions, and the results are converted back. A PolicyContext
 * class is exported whose three accessors show policies as names and accept names, ignoring names
 * that do not parse. A catalog argument is taken either as plain JSON or, when the object carries
 * both tools and files, as an index that holds only the file texts retrieval reads. Most policy
 * functions are exported straight from the core, with wrappers only where argument order, names or
 * defaults differ.
 */
#include "policies_node.hpp"

#include "binding/export.hpp"
#include "paths.hpp"
#include "runtime_config.hpp"
#include "support/utf8.hpp"

namespace node {

namespace {

// Turns a tool-id-to-name map into parsed policies. An entry whose name does not parse is dropped
// silently rather than failing, so {a: valid, b: unparseable} yields a map holding only a.
policies::PerToolPolicies parse_per_tool(const binding::StringMap<std::string>& names) {
  policies::PerToolPolicies out;
  for (const auto& [tool_id, name] : names) {
    if (const auto policy = policies::parse_tool_policy(name)) out.insert_or_assign(tool_id, *policy);
  }
  return out;
}

// An absent name and an unparseable name both give nullopt, so the caller cannot tell them apart;
// either way with_overrides receives no override for that field.
std::optional<policies::ToolPolicy> parse_optional(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  return policies::parse_tool_policy(*name);
}

}  // namespace

// Builds a context from the JS-object form. A missing perTool becomes an empty map, and each
// missing or unknown policy reaches with_overrides as nullopt, leaving that field to
// with_overrides.
policies::PolicyContext ctx_from_js_object(const PolicyContextJs& js) {
  return policies::PolicyContext::with_overrides(parse_optional(js.system_policy), parse_optional(js.mcp_policy),
                                                 js.per_tool ? parse_per_tool(*js.per_tool) : policies::PerToolPolicies{});
}

// With no context argument, policy_context_from_values is given an empty JSON object, so the
// defaults come from that function rather than from with_overrides.
policies::PolicyContext ctx_from_any(const OptionalPolicyContext& context) {
  if (!context.given) return policies::policy_context_from_values(JsonValue::object());
  return ctx_from_js_object(*context.given);
}

// Constructor of the exported PolicyContext class. Per-tool policies always start empty and can
// only be filled later through the perTool accessor.
policies::PolicyContext make_policy_context(std::optional<std::string> system_policy,
                                            std::optional<std::string> mcp_policy) {
  return policies::PolicyContext::with_overrides(parse_optional(system_policy), parse_optional(mcp_policy), {});
}

std::string policy_context_system_policy(const policies::PolicyContext& context) {
  return std::string(policies::policy_name(context.system_policy));
}

// Each setter keeps the current policy when the name does not parse and raises no error, so
// assigning an unknown name from JavaScript changes nothing.
void set_policy_context_system_policy(policies::PolicyContext& context, std::string name) {
  if (const auto policy = policies::parse_tool_policy(name)) context.system_policy = *policy;
}

std::string policy_context_mcp_policy(const policies::PolicyContext& context) {
  return std::string(policies::policy_name(context.mcp_policy));
}

void set_policy_context_mcp_policy(policies::PolicyContext& context, std::string name) {
  if (const auto policy = policies::parse_tool_policy(name)) context.mcp_policy = *policy;
}

// Returns a freshly built map of names, so changing the returned object in JavaScript does not
// touch the context; only assigning perTool does.
binding::StringMap<std::string> policy_context_per_tool(const policies::PolicyContext& context) {
  binding::StringMap<std::string> out;
  for (const auto& [tool_id, policy] : context.per_tool) out.emplace(tool_id, policies::policy_name(policy));
  return out;
}

// Replaces the whole per-tool map rather than merging into it, and drops unparseable entries, so
// assigning {x: unparseable} clears every earlier per-tool policy.
void set_policy_context_per_tool(policies::PolicyContext& context, binding::StringMap<std::string> per_tool) {
  context.per_tool = parse_per_tool(per_tool);
}

namespace {

// Registers the class with make_policy_context as its constructor; each string is the JavaScript
// property name of that accessor pair.
const binding::Exports policy_context_class{
    binding::def_class<policies::PolicyContext, &make_policy_context>({
        binding::accessor<&policy_context_mcp_policy, &set_policy_context_mcp_policy>("mcpPolicy"),
        binding::accessor<&policy_context_per_tool, &set_policy_context_per_tool>("perTool"),
        binding::accessor<&policy_context_system_policy, &set_policy_context_system_policy>("systemPolicy"),
    }),
};

// ---- Retrieval functions -----------------------------------------------------------

std::vector<JsonValue> retrieve_tools(const JsonValue& results, const CatalogArgument& catalog,
                                      std::optional<bool> score_filter,
                                      const std::optional<std::vector<std::string>>& system_enum_values,
                                      const OptionalPolicyContext& context) {
  // Converted once and shared by both retrieval paths below.
  const policies::PolicyContext policy_context = ctx_from_any(context);
  // Results that are not an object name no files.
  const JsonValue empty = JsonValue::object();
  const JsonValue& used = results.is_object() ? results : empty;
  // An omitted scoreFilter means false on both paths.
  const bool filter = score_filter.value_or(false);
  // A catalog read as an index skips catalog splitting; its files map is passed on as it was read.
  if (catalog.index) {
    return retrieve::retrieve_tools_from_index(policy_context, used, *catalog.index, system_enum_values, filter);
  }
  // retrieval_catalogs derives the catalog dictionary and its decomposed form from the JSON
  // catalog and the results. The options are built from those first and score_filter is set
  // afterwards, so the value set here replaces whatever the builder put there.
  const auto [catalog_dict, decomposed] = retrieve::retrieval_catalogs(catalog.value, used);
  retrieve::RetrieveOptions options =
      retrieve::build_process_groups_options(policy_context, catalog_dict, decomposed, system_enum_values);
  options.score_filter = filter;
  return retrieve::retrieve_tools_from_catalog(policy_context, used, catalog_dict, decomposed, options);
}

// The chunks of a map argument, each built when retrieval first looks it up.
class ArgumentChunks final : public retrieve::ChunkSource {
 public:
  // Holds only a reference, so the map must outlive the adapter; retrieve_core keeps this true by
  // passing temporaries that last for one call.
  explicit ArgumentChunks(const binding::JsonMapArgument& map) : map_(map) {}
  // Both lookups forward to the map, which builds a chunk on first lookup. A build error is not
  // thrown here; retrieve_core reads it afterwards through failure().
  const JsonValue* find(std::string_view key) const override { return map_.find(key); }
  bool has(std::string_view key) const override { return map_.has(key); }

 private:
  const binding::JsonMapArgument& map_;
};

// The arguments after the results are converted here, in order, because the
// results decide which chunks of the two maps are kept for building; every
// value of both is checked all the same.
binding::Expect<std::vector<JsonValue>> retrieve_core(const JsonValue& results, const binding::RawArgument& catalog_arg,
                                                      const binding::RawArgument& overrides_arg,
                                                      const binding::RawArgument& score_filter_arg,
                                                      const binding::RawArgument& options_arg) {
  // keys_read_for lists which keys the results make retrieval read, and both maps are read with
  // this one list.
  const auto keys = retrieve::keys_read_for(results);
  // Arguments are converted in JavaScript order and the first failure returns at once, so a bad
  // catalog hides any error in the later arguments.
  auto catalog = binding::JsonMapArgument::read(catalog_arg, keys);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  auto overrides = binding::JsonMapArgument::read(overrides_arg, keys);
  if (!overrides) return std::unexpected(std::move(overrides.error()));
  auto score_filter = score_filter_arg.as<std::optional<bool>>();
  if (!score_filter) return std::unexpected(std::move(score_filter.error()));
  auto given = options_arg.as<std::optional<PolicyOptions>>();
  if (!given) return std::unexpected(std::move(given.error()));

  // Without options, every process-group option keeps its default-constructed value; score_filter
  // is set in both cases.
  retrieve::RetrieveOptions options;
  if (*given) {
    const PolicyOptions& fields = **given;
    options = retrieve::process_groups_options_from_fields(fields.required_by_tool, fields.required_enum_values_by_tool,
                                                           fields.system_preserve, fields.mcp_preserve,
                                                           fields.prune_optional_tools);
  }
  options.score_filter = score_filter->value_or(false);
  // The two adapters are temporaries bound for this call only, which matches their reference to
  // catalog and overrides.
  auto out = retrieve::retrieve_core(results, ArgumentChunks(*catalog), ArgumentChunks(*overrides), options);
  // A chunk that failed to build during retrieval leaves its error in its map. That error replaces
  // the whole result, and the catalog's error is reported before the overrides'.
  for (const binding::JsonMapArgument* map : {&*catalog, &*overrides}) {
    if (map->failure()) return std::unexpected(*map->failure());
  }
  return out;
}

// score_filter defaults to false here as well.
JsonValue removed_chunks(const JsonValue& catalog, const JsonValue& results, std::optional<bool> score_filter) {
  return retrieve::removed_chunks(catalog, results, score_filter.value_or(false));
}

std::optional<std::string> chunk_survivor_key(const JsonValue& chunk, const std::string& kind) {
  return retrieve::chunk_survivor_key(chunk, kind);
}

// JavaScript names of the retrieval exports. retrieveCore takes raw arguments so it can convert
// them itself, in the order its results require.
const binding::Exports retrieval_functions{
    binding::def<&retrieve_tools>("retrieveTools"),
    binding::def<&retrieve_core>("retrieveCore"),
    binding::def<&removed_chunks>("removedChunks"),
    binding::def<&chunk_survivor_key>("chunkSurvivorKey"),
};

}  // namespace

}  // namespace node

// Reads the catalog argument in one of three forms. Anything other than a plain non-array object
// is converted as one whole JSON value. An object lacking tools or files is rebuilt member by
// member as a JSON object. An object with both becomes an index of file texts and carries no JSON
// value.
binding::Expect<node::CatalogArgument> binding::Convert<node::CatalogArgument>::read(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  bool array = false;
  // A failed napi query counts as "not a plain object" and falls back to whole-value conversion,
  // which reports its own error if that conversion also fails.
  if (napi_typeof(env, value, &type) != napi_ok || type != napi_object || napi_is_array(env, value, &array) != napi_ok ||
      array) {
    auto whole = Convert<JsonValue>::read(env, value);
    if (!whole) return std::unexpected(std::move(whole.error()));
    return node::CatalogArgument{std::nullopt, std::move(*whole)};
  }
  // The top level is read as a JSON object is: every property value first,
  // then each value in order, one level down.
  auto properties = read_properties(env, value);
  if (!properties) return std::unexpected(std::move(properties.error()));
  // Undefined properties are dropped first, so {tools: undefined, files: {...}} does not count
  // tools as present and is read as plain JSON.
  std::erase_if(*properties, [&](const auto& property) { return is_undefined(env, property.second); });
  const auto present = [&](std::string_view name) {
    return std::any_of(properties->begin(), properties->end(), [&](const auto& p) { return p.first == name; });
  };
  JsonTape tape(env);
  // Both keys must be present for the index form; for example, a catalog with only files is taken
  // as plain JSON.
  if (!(present("tools") && present("files"))) {
    std::vector<JsonTape::Pos> members;
    for (const auto& [name, member] : *properties) {
      // Every member is recorded at depth 1 before any is built, in the order the comment above
      // describes.
      auto pos = tape.record(member, 1);
      if (!pos) return std::unexpected(std::move(pos.error()));
      members.push_back(*pos);
    }
    JsonValue object = JsonValue::object();
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto built = tape.build(members[i]);
      if (!built) return std::unexpected(std::move(built.error()));
      // members and properties share one index, which holds because members was filled in the
      // order of properties with no entries skipped.
      object[(*properties)[i].first] = std::move(*built);
    }
    return node::CatalogArgument{std::nullopt, std::move(object)};
  }

  build::CatalogIndex index;
  // The path configuration is taken once, so every file key below is judged against the same
  // settings.
  const paths::PathConfig config = paths::snapshot();
  HandleBatch batch(env, 64);
  for (const auto& [name, member] : *properties) {
    // Only a non-array object under files is read as file texts. Every other member, tools
    // included, and a files value that is not such an object, is only checked through the tape and
    // then discarded.
    bool files_object = false;
    if (name == "files" && napi_typeof(env, member, &type) == napi_ok && type == napi_object &&
        napi_is_array(env, member, &array) == napi_ok && !array) {
      files_object = true;
    }
    if (!files_object) {
      // check validates the member without keeping a built value; a failure aborts the whole
      // conversion.
      if (auto failure = tape.check(member, 1)) return std::unexpected(std::move(*failure));
      continue;
    }
    // The string members are the index's files; only those retrieval reads are read.
    auto files = read_properties(env, member);
    if (!files) return std::unexpected(std::move(files.error()));
    for (auto& [key, file] : *files) {
      // An undefined file is skipped, just as an undefined top-level property is; a failed type
      // query is skipped the same way.
      if (napi_typeof(env, file, &type) != napi_ok || type == napi_undefined) continue;
      // A non-string file is still validated two levels down, with batch.step() run before each
      // one, but it is never stored in the index.
      if (type != napi_string) {
        if (auto failure = batch.step()) return std::unexpected(std::move(*failure));
        if (auto failure = tape.check_unscoped(file, 2)) return std::unexpected(std::move(*failure));
        continue;
      }
      // A string whose key fails road_reads_index_file is dropped before its text is converted.
      if (!retrieve::road_reads_index_file(key, config)) continue;
      auto text = Convert<std::string>::read(env, file);
      if (!text) return std::unexpected(std::move(text.error()));
      index.files.insert_or_assign(std::move(key), std::move(*text));
    }
  }
  // The index form carries a default JsonValue, so callers must test index first, as
  // retrieve_tools does.
  return node::CatalogArgument{std::move(index), JsonValue()};
}

binding::Expect<node::OptionalPolicyContext> binding::Convert<node::OptionalPolicyContext>::read(napi_env env,
                                                                                                  napi_value value) {
  // Null and undefined give a context with nothing given, which ctx_from_any turns into defaults.
  if (is_nullish(env, value)) return node::OptionalPolicyContext{};
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) == napi_ok && type == napi_object) {
    // Only the object form can succeed. A conversion failure is not returned as it is; control
    // falls through to the generic type error below.
    if (auto js = Convert<node::PolicyContextJs>::read(env, value)) return node::OptionalPolicyContext{std::move(*js)};
    // A host exception raised while reading (a throwing getter) still wins
    // when the error is thrown; the field's own message is not shown.
  }
  // Non-object values, and objects whose fields fail to convert, end here with napi_invalid_arg.
  return error(napi_invalid_arg, "Value is none of these types `PolicyContextNapi`, `PolicyContextJs`, ");
}

// ---- Policy functions ------------------------------------------------------------
//
// Glue only where the argument shapes differ from the core's or the rule is
// evaluated here; every other function is exported straight from the core.

namespace node {

namespace {

using policies::ToolPolicy;

// Policy names in kAllPolicies order.
std::vector<std::string> tool_policies() {
  std::vector<std::string> out;
  for (const ToolPolicy policy : policies::kAllPolicies) out.emplace_back(policies::policy_name(policy));
  return out;
}

// An unknown name fails with a message holding an excerpt of that name. A valid name maps to the
// name of its scoring policy, which may differ from the input.
support::Result<std::string> scoring_policy_name(const std::string& name) {
  const auto policy = policies::parse_tool_policy(name);
  if (!policy) return support::fail("invalid policy: " + support::utf8::excerpt(name));
  return std::string(policies::policy_name(policies::scoring_policy(*policy)));
}

// An unknown name gives false rather than an error, unlike scoringPolicy.
bool is_description_policy_name(const std::string& name) {
  const auto policy = policies::parse_tool_policy(name);
  return policy && policies::is_description_policy(*policy);
}

// The two id tests are exact complements decided by is_mcp_id alone, so every id is exactly one of
// system or non-system.
bool is_system_tool_id(const std::string& id) { return !policies::is_mcp_id(id); }
bool is_non_system_tool_id(const std::string& id) { return policies::is_mcp_id(id); }

// Both of these go through the core's effective_policy for the given tool id; tool_pass_through is
// true only when that yields always_include.
std::string effective_policy_name(const policies::PolicyContext& context, const std::string& tool_id) {
  return std::string(policies::policy_name(policies::effective_policy(context, tool_id)));
}

bool tool_pass_through(const policies::PolicyContext& context, const std::string& tool_id) {
  return policies::effective_policy(context, tool_id) == ToolPolicy::always_include;
}

// The context rules read the system and MCP policies only.
bool full_pass_through(const policies::PolicyContext& context) {
  return context.system_policy == ToolPolicy::always_include && context.mcp_policy == ToolPolicy::always_include;
}

bool system_tools_pass_through(const policies::PolicyContext& context) {
  return context.system_policy == ToolPolicy::always_include;
}

bool mcp_tools_pass_through(const policies::PolicyContext& context) {
  return context.mcp_policy == ToolPolicy::always_include;
}

// True whenever either group is not always_include; for example, system always_include with MCP
// set to anything else gives true.
bool needs_pruned_recompose(const policies::PolicyContext& context) { return !full_pass_through(context); }

// Compares scoring policies rather than the stored policies, so any policy whose scoring_policy is
// prune_optional, in either group, makes this true.
bool needs_partition(const policies::PolicyContext& context) {
  return policies::scoring_policy(context.system_policy) == ToolPolicy::prune_optional ||
         policies::scoring_policy(context.mcp_policy) == ToolPolicy::prune_optional;
}

// Each of the four chunk tests below combines a system or non-system test with a root or
// optional-property test, and both must hold.
bool is_system_root_chunk(const JsonValue& chunk) {
  return policies::is_system_chunk(chunk) && policies::is_decomposed_tool_root_chunk(chunk);
}

bool is_mcp_root_chunk(const JsonValue& chunk) {
  return policies::is_non_system_chunk(chunk) && policies::is_decomposed_tool_root_chunk(chunk);
}

bool is_system_optional_chunk(const JsonValue& chunk) {
  return policies::is_system_chunk(chunk) && policies::is_decomposed_optional_property_chunk(chunk);
}

bool is_mcp_optional_chunk(const JsonValue& chunk) {
  return policies::is_non_system_chunk(chunk) && policies::is_decomposed_optional_property_chunk(chunk);
}

// The core returns the non-system list first and the system list second; the struct keeps the two
// lists apart by name.
SplitAnthropicToolsResult split_anthropic_tools(const std::vector<JsonValue>& tools) {
  auto [non_system, system] = policies::split_anthropic_tools(tools);
  return SplitAnthropicToolsResult{std::move(non_system), std::move(system)};
}

// Copies each tool that Keep accepts, keeping input order. It is instantiated once for system
// tools and once for MCP tools in the export table.
template <bool (*Keep)(const JsonValue&)>
std::vector<JsonValue> tools_where(const std::vector<JsonValue>& tools) {
  std::vector<JsonValue> out;
  for (const JsonValue& tool : tools) {
    if (Keep(tool)) out.push_back(tool);
  }
  return out;
}

// Both restore functions hand back a full copy of the stashed list.
std::vector<JsonValue> restore_tools(std::vector<JsonValue> tools) { return tools; }

// A chunk is kept only if it is an object, a decomposed optional-property chunk, rooted at tool_id
// and a direct child of the root. The object test runs first, so the other predicates only see
// objects.
std::vector<JsonValue> direct_root_optional_chunks_for_tool(const std::vector<JsonValue>& chunks,
                                                            const std::string& tool_id) {
  std::vector<JsonValue> out;
  for (const JsonValue& chunk : chunks) {
    if (chunk.is_object() && policies::is_decomposed_optional_property_chunk(chunk) &&
        policies::root_tool_id_from_chunk(chunk) == tool_id &&
        policies::is_direct_root_optional_property_chunk(chunk))
      out.push_back(chunk);
  }
  return out;
}

// Returns the core's pair as a two-element array, with rest at index 0 and part at index 1.
std::vector<JsonValue> partition_catalog(const JsonValue& catalog, const policies::PolicyContext& context) {
  auto [rest, part] = policies::partition_catalog(catalog, context);
  std::vector<JsonValue> out;
  out.reserve(2);
  out.push_back(std::move(rest));
  out.push_back(std::move(part));
  return out;
}

// Copies a TextSet in the set's own iteration order; every enum-value export below uses it.
std::vector<std::string> text_list(const policies::TextSet& set) { return {set.begin(), set.end()}; }

std::vector<std::string> system_required_enum_values(const JsonValue& catalog) {
  return text_list(policies::system_required_enum_values(catalog));
}

std::vector<std::string> mcp_required_enum_values(const JsonValue& catalog) {
  return text_list(policies::mcp_required_enum_values(catalog));
}

binding::StringMap<std::vector<std::string>> required_enum_values_by_tool(const JsonValue& catalog) {
  binding::StringMap<std::vector<std::string>> out;
  for (const auto& [tool, texts] : policies::required_enum_values_by_tool(catalog)) out.emplace(tool, text_list(texts));
  return out;
}

// The runtime rerank score read at this call when the caller gives none.
double threshold_or_default(std::optional<double> threshold) {
  // Tests presence, not value, so an explicit 0 is used as 0. An omitted threshold reads the
  // runtime snapshot again on each call, so a changed setting applies from the next call.
  return threshold ? *threshold : runtime_config::snapshot().rerank_score;
}

// An absent keep stays nullopt, which differs from an empty list (that gives an empty set);
// duplicate strings collapse into one.
std::optional<policies::TextSet> keep_set(const std::optional<std::vector<std::string>>& keep) {
  if (!keep) return std::nullopt;
  return policies::TextSet(keep->begin(), keep->end());
}

std::vector<JsonValue> filter_recompose_json_entries(const std::vector<JsonValue>& entries,
                                                     const policies::PolicyContext& context,
                                                     std::optional<double> threshold,
                                                     const std::optional<std::vector<std::string>>& keep) {
  // Arguments are reordered to the core's context-first signature, with threshold and keep
  // resolved through the helpers above.
  return policies::filter_recompose_json_entries(context, entries, keep_set(keep), threshold_or_default(threshold));
}

bool optional_leaf_survived_rerank(const JsonValue& chunk, const policies::PolicyContext& context,
                                   std::optional<double> threshold,
                                   const std::optional<std::vector<std::string>>& keep) {
  return policies::optional_leaf_survived_rerank(context, chunk, keep_set(keep), threshold_or_default(threshold));
}

// The catalog index argument is converted like any JSON value but not read.
std::vector<JsonValue> append_description_reinstate_entries(const std::vector<JsonValue>& entries,
                                                            const JsonValue& catalog, const JsonValue& /*index*/,
                                                            const policies::PolicyContext& context) {
  return policies::append_description_reinstate_entries(context, entries, catalog);
}

std::vector<JsonValue> mitigate_empty_optional_properties(const std::vector<JsonValue>& entries,
                                                          const JsonValue& index,
                                                          const policies::PolicyContext& context,
                                                          const std::optional<JsonValue>& candidates,
                                                          const std::vector<std::string>& stages) {
  // The index JSON is converted to a CatalogIndex on each call, here and in the three functions
  // below; candidates and stages pass through unchanged.
  return policies::mitigate_empty_optional_properties(context, entries, build::catalog_index_from_value(index),
                                                      candidates, stages);
}

std::vector<JsonValue> drop_recomposed_tools_with_empty_properties(const std::vector<JsonValue>& tools,
                                                                   const JsonValue& index,
                                                                   const policies::PolicyContext& context) {
  return policies::drop_recomposed_tools_with_empty_properties(context, tools, build::catalog_index_from_value(index));
}

bool tool_id_has_empty_decomposed_root(const JsonValue& index, const std::string& tool_id) {
  return policies::tool_id_has_empty_decomposed_root(build::catalog_index_from_value(index), tool_id);
}

bool tool_id_had_empty_original_root_properties(const JsonValue& index, const std::string& tool_id) {
  return policies::tool_id_had_empty_original_root_properties(build::catalog_index_from_value(index), tool_id);
}

// JavaScript export names. restore_tools is exported under both restore names, and tools_where is
// exported twice, once for each predicate.
const binding::Exports policy_functions{
    // policy names and context decisions
    binding::def<&tool_policies>("toolPolicies"),
    binding::def<&scoring_policy_name>("scoringPolicy"),
    binding::def<&is_description_policy_name>("isDescriptionPolicy"),
    binding::def<&is_system_tool_id>("isSystemToolId"),
    binding::def<&is_non_system_tool_id>("isNonSystemToolId"),
    binding::def<&effective_policy_name>("effectivePolicy"),
    binding::def<&tool_pass_through>("toolPassThrough"),
    binding::def<&full_pass_through>("fullPassThrough"),
    binding::def<&system_tools_pass_through>("systemToolsPassThrough"),
    binding::def<&mcp_tools_pass_through>("mcpToolsPassThrough"),
    binding::def<&needs_pruned_recompose>("needsPrunedRecompose"),
    binding::def<&needs_partition>("needsPartition"),
    binding::def<&policies::has_description_policy>("needsDescriptionReinstate"),
    binding::def<&policies::policy_context_from_values>("policyContextFromValues"),
    // classification of tool ids, tool definitions and chunks
    binding::def<&policies::chunk_tool_id>("chunkToolId"),
    binding::def<&policies::root_tool_id_from_chunk>("rootToolIdFromChunk"),
    binding::def<&policies::is_system_chunk>("isSystemChunk"),
    binding::def<&policies::is_non_system_chunk>("isNonSystemChunk"),
    binding::def<&is_system_root_chunk>("isSystemRootChunk"),
    binding::def<&is_mcp_root_chunk>("isMcpRootChunk"),
    binding::def<&is_system_optional_chunk>("isSystemOptionalChunk"),
    binding::def<&is_mcp_optional_chunk>("isMcpOptionalChunk"),
    binding::def<&policies::is_decomposed_tool_root_chunk>("isDecomposedToolRootChunk"),
    binding::def<&policies::is_decomposed_optional_property_chunk>("isDecomposedOptionalPropertyChunk"),
    binding::def<&policies::is_direct_root_optional_property_chunk>("isDirectRootOptionalPropertyChunk"),
    binding::def<&policies::root_chunk_properties_empty>("rootChunkPropertiesEmpty"),
    binding::def<&policies::anthropic_tool_is_system>("anthropicToolIsSystem"),
    binding::def<&policies::anthropic_tool_is_mcp>("anthropicToolIsMcp"),
    binding::def<&split_anthropic_tools>("splitAnthropicTools"),
    binding::def<&tools_where<&policies::anthropic_tool_is_system>>("stashSystemTools"),
    binding::def<&tools_where<&policies::anthropic_tool_is_mcp>>("stashMcpTools"),
    binding::def<&restore_tools>("restoreSystemTools"),
    binding::def<&restore_tools>("restoreMcpTools"),
    binding::def<&policies::merge_tools_preserving_order>("mergeToolsPreservingOrder"),
    binding::def<&direct_root_optional_chunks_for_tool>("directRootOptionalChunksForTool"),
    // catalog-level policy operations
    binding::def<&policies::request_pass_through>("requestPassThrough"),
    binding::def<&policies::tools_for_catalog>("toolsForCatalog"),
    binding::def<&policies::entries_for_policy>("entriesForPolicy"),
    binding::def<&partition_catalog>("partitionCatalog"),
    binding::def<&policies::merge_catalog>("mergeCatalog"),
    binding::def<&policies::catalog_needs_partition>("catalogNeedsPartition"),
    binding::def<&policies::catalog_needs_pruned_recompose>("catalogNeedsPrunedRecompose"),
    binding::def<&system_required_enum_values>("systemRequiredEnumValues"),
    binding::def<&mcp_required_enum_values>("mcpRequiredEnumValues"),
    binding::def<&required_enum_values_by_tool>("requiredEnumValuesByTool"),
    binding::def<&filter_recompose_json_entries>("filterRecomposeJsonEntries"),
    binding::def<&optional_leaf_survived_rerank>("optionalLeafSurvivedRerank"),
    binding::def<&append_description_reinstate_entries>("appendDescriptionReinstateEntries"),
    binding::def<&mitigate_empty_optional_properties>("mitigateEmptyOptionalProperties"),
    binding::def<&drop_recomposed_tools_with_empty_properties>("dropRecomposedToolsWithEmptyProperties"),
    binding::def<&tool_id_has_empty_decomposed_root>("toolIdHasEmptyDecomposedRoot"),
    binding::def<&tool_id_had_empty_original_root_properties>("toolIdHadEmptyOriginalRootProperties"),
};

}  // namespace

}  // namespace node
