/*
 * Resolves a pruning policy for each tool and applies it to lists of JSON chunks and tools. A
 * PolicyContext holds a system default, an MCP default and per-tool overrides built from runtime
 * defaults and settings JSON; effective_policy takes the per-tool entry first, then the default
 * chosen by whether the id starts with "mcp__". Chunks are classified by "file_path": its
 * decomposed key and root tool key separate a tool's root chunk from its optional property chunks.
 * These classes drive the rerank filter, the catalog partition with its required enum values, the
 * reinstatement of description-stripped chunks and the handling of tools whose recomposed schema
 * has empty properties.
 */
#include "policies.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "build.hpp"
#include "json_util.hpp"
#include "paths.hpp"
#include "runtime_config.hpp"

namespace policies {

namespace {

using support::json::find;
using support::json::find_string;

// Position i must name the policy that kAllPolicies holds at i and that the enum has as value i:
// policy_name indexes by the enum's integer and parse_tool_policy returns kAllPolicies[i].
constexpr std::array<std::string_view, 5> kNames = {"always_include", "prune_optional", "prune_all",
                                                    "prune_optional_descriptions", "prune_all_descriptions"};

// The member's value text, or nothing when the member is missing.
std::optional<std::string> member_text(const JsonValue& object, std::string_view key) {
  // A member of any JSON type yields text through json_util::value_to_string; only a missing
  // member gives nothing.
  const JsonValue* member = find(object, key);
  if (member == nullptr) return std::nullopt;
  return json_util::value_to_string(*member);
}

// A member that is an object, or nullptr.
const JsonValue* find_object(const JsonValue* object, std::string_view key) {
  // A null object gives null, so lookups chain as in "pruning" -> "tools" -> "policy" without a
  // check at each level.
  if (object == nullptr) return nullptr;
  const JsonValue* member = find(*object, key);
  return member != nullptr && member->is_object() ? member : nullptr;
}

const JsonValue* find_array(const JsonValue& object, std::string_view key) {
  const JsonValue* member = find(object, key);
  return member != nullptr && member->is_array() ? member : nullptr;
}

std::optional<ToolPolicy> parse_member(const JsonValue* object, std::string_view key) {
  if (object == nullptr) return std::nullopt;
  // A member that is not a string, or names no known policy, gives nothing, so the caller keeps
  // its fallback.
  const std::string* name = find_string(*object, key);
  return name != nullptr ? parse_tool_policy(*name) : std::nullopt;
}

// The description variants count too: prune_optional_descriptions scores as prune_optional.
bool is_prune_optional_family(ToolPolicy policy) { return scoring_policy(policy) == ToolPolicy::prune_optional; }

// The file path text of a chunk: the value text of "file_path", empty when missing.
std::string file_path_text(const JsonValue& chunk) { return member_text(chunk, "file_path").value_or(std::string()); }

// Decomposed key and root tool key of a chunk's file path, when both exist.
struct ChunkKeys {
  std::string key;
  std::string root_key;
};

// A chunk is a root chunk when its key equals its root key and an optional property chunk
// otherwise. With the defaults "x/schemas/decomposed/foo.json" is a root, while
// "x/schemas/decomposed/foo/bar.json" is optional with root key "schemas/decomposed/foo.json".
// Each call reads the path constants afresh.
std::optional<ChunkKeys> chunk_keys(const JsonValue& chunk) {
  if (!chunk.is_object()) return std::nullopt;
  const std::string path = file_path_text(chunk);
  if (path.empty()) return std::nullopt;
  auto key = paths::to_decomposed_key(path);
  if (!key) return std::nullopt;
  auto root_key = paths::get_root_tool_key(path);
  if (!root_key) return std::nullopt;
  return ChunkKeys{std::move(*key), std::move(*root_key)};
}

// What the reinstatement reads of a chunk's file path, worked out once with
// one set of path constants.
struct ChunkPaths {
  // Unlike chunk_keys, these fields come from the one PathConfig passed to chunk_paths, so a whole
  // pass over many chunks uses the same constants.
  bool object = false;
  std::optional<std::string> path;      // the value text of "file_path"
  std::optional<std::string> key;       // its decomposed key
  std::optional<std::string> root_key;  // its root tool key

  // As chunk_keys: both keys of a non-empty path of an object.
  bool keyed() const { return object && path && !path->empty() && key && root_key; }
  bool root() const { return keyed() && *key == *root_key; }
  bool optional() const { return keyed() && *key != *root_key; }
  // As chunk_survivor_key_from_entry.
  std::optional<std::string> survivor_key() const { return path ? (key ? key : path) : std::nullopt; }
};

ChunkPaths chunk_paths(const JsonValue& chunk, const paths::PathConfig& config) {
  ChunkPaths out;
  out.object = chunk.is_object();
  out.path = member_text(chunk, "file_path");
  if (out.path) out.key = paths::to_decomposed_key(*out.path);
  if (out.key) out.root_key = paths::root_tool_key_of_key(*out.key, config);
  return out;
}

// As root_tool_id_from_chunk.
std::string root_tool_id(const JsonValue& chunk, const ChunkPaths& known, const paths::PathConfig& config) {
  if (!known.object) return {};
  // With a root key the tool id comes from the path; otherwise the chunk's own "id" or "name" is
  // used.
  if (known.root_key) return paths::tool_id_from_decomposed_rel(*known.root_key, config);
  return chunk_tool_id(chunk);
}

JsonValue sorted_text_array(const TextSet& set) {
  std::vector<std::string> texts(set.begin(), set.end());
  // std::string orders by unsigned bytes.
  std::sort(texts.begin(), texts.end());
  JsonValue out = JsonValue::array();
  for (std::string& text : texts) out.push_back(std::move(text));
  return out;
}

TextSet text_set_of(const JsonValue& array) {
  TextSet out;
  // Duplicates collapse, and elements of any type are kept as their value text.
  for (const JsonValue& element : array) out.insert(json_util::value_to_string(element));
  return out;
}

void collect_enum_texts(const JsonValue& chunk, TextSet& out) {
  const JsonValue* content = find(chunk, "content");
  if (content == nullptr) return;
  std::vector<JsonValue> values;
  // Only the chunk's "content" is searched; a chunk without it adds nothing.
  paths::collect_enums_inner(*content, values);
  for (const JsonValue& value : values) out.insert(json_util::value_to_string(value));
}

// Copies of the list without the always_include objects named by `key`.
std::vector<JsonValue> without_always_included(const PolicyContext& context, const std::vector<JsonValue>& list,
                                               std::string_view key) {
  std::vector<JsonValue> out;
  out.reserve(list.size());
  for (const JsonValue& element : list) {
    const auto id = member_text(element, key);
    // An element with a missing or empty id is always kept; only those whose tool resolves to
    // always_include are left out.
    if (id && !id->empty() && effective_policy(context, *id) == ToolPolicy::always_include) continue;
    out.push_back(element);
  }
  return out;
}

}  // namespace

// ---- Policy model ------------------------------------------------------------

std::string_view policy_name(ToolPolicy policy) {
  const auto index = static_cast<std::size_t>(policy);
  // A value past the table gives the empty view.
  return index < kNames.size() ? kNames[index] : std::string_view();
}

std::optional<ToolPolicy> parse_tool_policy(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return kAllPolicies[i];
  }
  return std::nullopt;
}

ToolPolicy scoring_policy(ToolPolicy policy) {
  switch (policy) {
    case ToolPolicy::prune_optional_descriptions:
      return ToolPolicy::prune_optional;
    case ToolPolicy::prune_all_descriptions:
      return ToolPolicy::prune_all;
    default:
      return policy;
  }
}

bool is_description_policy(ToolPolicy policy) {
  return policy == ToolPolicy::prune_optional_descriptions || policy == ToolPolicy::prune_all_descriptions;
}

bool is_mcp_id(std::string_view id) { return id.starts_with("mcp__"); }

PolicyContext PolicyContext::from_defaults() {
  const runtime_config::RuntimeConfig defaults = runtime_config::snapshot();
  PolicyContext context;
  // A default name that does not parse falls back to prune_optional for system tools and prune_all
  // for MCP tools.
  context.system_policy = parse_tool_policy(defaults.default_system_policy).value_or(ToolPolicy::prune_optional);
  context.mcp_policy = parse_tool_policy(defaults.default_mcp_policy).value_or(ToolPolicy::prune_all);
  return context;
}

PolicyContext PolicyContext::with_overrides(std::optional<ToolPolicy> system, std::optional<ToolPolicy> mcp,
                                            PerToolPolicies per_tool) {
  PolicyContext context = from_defaults();
  if (system) context.system_policy = *system;
  if (mcp) context.mcp_policy = *mcp;
  // The given per-tool map replaces the context's map whole; nothing is merged.
  context.per_tool = std::move(per_tool);
  return context;
}

ToolPolicy effective_policy(const PolicyContext& context, std::string_view tool_id) {
  // Checking emptiness first skips building a std::string key when there are no overrides. A
  // per-tool entry wins over the "mcp__" test.
  if (!context.per_tool.empty()) {
    if (const auto it = context.per_tool.find(std::string(tool_id)); it != context.per_tool.end()) return it->second;
  }
  return is_mcp_id(tool_id) ? context.mcp_policy : context.system_policy;
}

bool has_description_policy(const PolicyContext& context) {
  if (is_description_policy(context.system_policy) || is_description_policy(context.mcp_policy)) return true;
  return std::any_of(context.per_tool.begin(), context.per_tool.end(),
                     [](const auto& entry) { return is_description_policy(entry.second); });
}

PolicyContext policy_context_from_values(const JsonValue& settings) {
  // Precedence for each default, highest first: the policy object ("pruning" -> "tools" ->
  // "policy" when that is an object, else "pruning" -> "policy"), then "defaults" ->
  // "system_tool_policy" or "mcp_tool_policy", then the runtime defaults.
  PolicyContext context = PolicyContext::from_defaults();
  const JsonValue* pruning = find_object(&settings, "pruning");
  const JsonValue* tools = find_object(pruning, "tools");
  const JsonValue* tools_policy = find_object(tools, "policy");

  // When "tools" -> "policy" is an object but lacks "system_tool", "pruning" -> "policy" is not
  // consulted; the search goes on to "defaults".
  const JsonValue* policy_object = tools_policy != nullptr ? tools_policy : find_object(pruning, "policy");
  const auto system = parse_member(policy_object, "system_tool");
  const auto mcp = parse_member(policy_object, "mcp_tool");
  if (system) context.system_policy = *system;
  if (mcp) context.mcp_policy = *mcp;

  if (const JsonValue* defaults = find_object(&settings, "defaults")) {
    if (!system) {
      if (const auto policy = parse_member(defaults, "system_tool_policy")) context.system_policy = *policy;
    }
    if (!mcp) {
      if (const auto policy = parse_member(defaults, "mcp_tool_policy")) context.mcp_policy = *policy;
    }
  }

  // The per-tool fallback is "pruning" -> "per_tool", not the policy object's.
  const JsonValue* per_tool = find_object(tools_policy, "per_tool");
  if (per_tool == nullptr) per_tool = find_object(pruning, "per_tool");
  if (per_tool != nullptr) {
    for (const auto& [id, value] : per_tool->items()) {
      // Values that are not strings or name no policy are skipped; valid ones overwrite any
      // earlier entry for that id.
      if (!value.is_string()) continue;
      if (const auto policy = parse_tool_policy(value.get_ref<const std::string&>())) {
        context.per_tool.insert_or_assign(id, *policy);
      }
    }
  }
  return context;
}

bool request_pass_through(const PolicyContext& context, const std::vector<JsonValue>& tools) {
  // Only named objects are checked, so an empty list, or one with no named tools, passes through.
  for (const JsonValue& tool : tools) {
    if (!tool.is_object()) continue;
    const auto name = member_text(tool, "name");
    if (!name || name->empty()) continue;
    if (effective_policy(context, *name) != ToolPolicy::always_include) return false;
  }
  return true;
}

std::vector<JsonValue> tools_for_catalog(const PolicyContext& context, const std::vector<JsonValue>& tools) {
  return without_always_included(context, tools, "name");
}

std::vector<JsonValue> entries_for_policy(const PolicyContext& context, const std::vector<JsonValue>& entries) {
  return without_always_included(context, entries, "id");
}

// ---- Tool and chunk classification ---------------------------------------------

std::string chunk_tool_id(const JsonValue& chunk) {
  // An "id" member wins over "name"; without either the id is empty, which is_mcp_id treats as a
  // system id.
  if (auto id = member_text(chunk, "id")) return std::move(*id);
  if (auto name = member_text(chunk, "name")) return std::move(*name);
  return {};
}

bool is_system_chunk(const JsonValue& chunk) { return !is_mcp_id(chunk_tool_id(chunk)); }

bool is_non_system_chunk(const JsonValue& chunk) { return is_mcp_id(chunk_tool_id(chunk)); }

std::string root_tool_id_from_chunk(const JsonValue& chunk) {
  if (!chunk.is_object()) return {};
  // For "schemas/decomposed/foo/bar.json" this gives "foo"; a path without a root key falls back
  // to the chunk's "id" or "name".
  if (const auto root_key = paths::get_root_tool_key(file_path_text(chunk))) {
    return paths::tool_id_from_decomposed_rel(*root_key);
  }
  return chunk_tool_id(chunk);
}

bool anthropic_tool_is_mcp(const JsonValue& tool) {
  const auto name = member_text(tool, "name");
  return name && is_mcp_id(*name);
}

// A non-object is not a system tool, while an object without a name is.
bool anthropic_tool_is_system(const JsonValue& tool) {
  if (!tool.is_object()) return false;
  const auto name = member_text(tool, "name");
  return !name || !is_mcp_id(*name);
}

// First holds the tools not counted as system, non-objects included; second holds the system
// tools; each keeps input order.
std::pair<std::vector<JsonValue>, std::vector<JsonValue>> split_anthropic_tools(const std::vector<JsonValue>& tools) {
  std::pair<std::vector<JsonValue>, std::vector<JsonValue>> out;
  for (const JsonValue& tool : tools) {
    (anthropic_tool_is_system(tool) ? out.second : out.first).push_back(tool);
  }
  return out;
}

bool is_decomposed_tool_root_chunk(const JsonValue& chunk) {
  const auto keys = chunk_keys(chunk);
  return keys && keys->key == keys->root_key;
}

bool is_decomposed_optional_property_chunk(const JsonValue& chunk) {
  const auto keys = chunk_keys(chunk);
  return keys && keys->key != keys->root_key;
}

// True only for a leaf one level below the tool: with the defaults
// "schemas/decomposed/foo/bar.json" leaves ["foo", "bar.json"] and qualifies, while
// "schemas/decomposed/foo/a/b.json" leaves three components and does not.
bool is_direct_root_optional_property_chunk(const JsonValue& chunk) {
  const auto keys = chunk_keys(chunk);
  if (!keys || keys->key == keys->root_key) return false;
  const paths::PathConfig config = paths::snapshot();
  const auto rest = paths::strip_leading_components(keys->key, config.decomposed_root.string());
  return rest && rest->size() == 2 && (*rest)[1].ends_with(config.json_ext);
}

// The decomposed key when the path has one, else the path text itself; the reinstatement compares
// these keys to tell whether a chunk was already retrieved.
std::optional<std::string> chunk_survivor_key_from_entry(const JsonValue& chunk) {
  auto path = member_text(chunk, "file_path");
  if (!path) return std::nullopt;
  if (auto key = paths::to_decomposed_key(*path)) return key;
  return path;
}

// Output order follows `tools`; a name found in `second` takes that version over `first`'s, names
// in neither are dropped, and a name repeated in `tools` is emitted each time.
std::vector<JsonValue> merge_tools_preserving_order(const std::vector<JsonValue>& tools, const ToolsByName& first,
                                                    const ToolsByName& second) {
  std::vector<JsonValue> out;
  for (const JsonValue& tool : tools) {
    if (!tool.is_object()) continue;
    const auto name = member_text(tool, "name");
    if (!name || name->empty()) continue;
    if (const auto it = second.find(*name); it != second.end()) {
      out.push_back(it->second);
    } else if (const auto it2 = first.find(*name); it2 != first.end()) {
      out.push_back(it2->second);
    }
  }
  return out;
}

// ---- Rerank filter ------------------------------------------------------------------

namespace {

// A "score" that is a JSON number, else 0.0 (numeric texts included).
double rerank_score_of(const JsonValue& chunk) {
  // Unsigned numbers are read before signed ones so values beyond the int64 range keep their
  // magnitude.
  const JsonValue* score = find(chunk, "score");
  if (score == nullptr) return 0.0;
  if (score->is_number_unsigned()) return static_cast<double>(score->get<std::uint64_t>());
  if (score->is_number_integer()) return static_cast<double>(score->get<std::int64_t>());
  if (score->is_number_float()) return score->get<double>();
  return 0.0;
}

}  // namespace

bool optional_leaf_survived_rerank(const PolicyContext& context, const JsonValue& chunk,
                                   const std::optional<TextSet>& keep, double threshold) {
  // Only optional property chunks are judged here; root chunks are kept by the caller, and chunks
  // without both keys never survive.
  if (!is_decomposed_optional_property_chunk(chunk)) return false;
  // A listed leaf survives under every policy.
  if (keep && !keep->empty() && keep->contains(file_path_text(chunk))) return true;
  // The root tool's policy with description variants folded into their base. Under always_include
  // an unlisted leaf is dropped, under prune_all it is kept, and otherwise it needs score >=
  // threshold: with threshold 0.5 a score of 0.4 is dropped, and a missing score counts as 0.0.
  switch (scoring_policy(effective_policy(context, root_tool_id_from_chunk(chunk)))) {
    case ToolPolicy::always_include:
      return false;
    case ToolPolicy::prune_all:
      return true;
    default:
      // A NaN threshold lets nothing through.
      return rerank_score_of(chunk) >= threshold;
  }
}

// Chunks keep their input order; a chunk whose path yields no decomposed and root key is neither
// root nor optional and is dropped.
std::vector<JsonValue> filter_recompose_json_entries(const PolicyContext& context, const std::vector<JsonValue>& chunks,
                                                     const std::optional<TextSet>& keep, double threshold) {
  std::vector<JsonValue> out;
  for (const JsonValue& chunk : chunks) {
    if (is_decomposed_tool_root_chunk(chunk) || optional_leaf_survived_rerank(context, chunk, keep, threshold)) {
      out.push_back(chunk);
    }
  }
  return out;
}

bool catalog_needs_pruned_recompose(const JsonValue& catalog, const PolicyContext& context) {
  // Either class default other than always_include makes recomposition needed, whatever the
  // per-tool entries say.
  if (context.system_policy != ToolPolicy::always_include || context.mcp_policy != ToolPolicy::always_include) {
    return true;
  }
  const JsonValue* json = catalog.is_object() ? find_array(catalog, "json") : nullptr;
  if (json == nullptr) return false;
  // With both defaults always_include, each root tool id in "json" is checked once, and a catalog
  // with no "json" array needs no recomposition.
  std::unordered_set<std::string> seen;
  for (const JsonValue& chunk : *json) {
    if (!chunk.is_object()) continue;
    std::string id = root_tool_id_from_chunk(chunk);
    if (!seen.insert(id).second) continue;
    if (effective_policy(context, id) != ToolPolicy::always_include) return true;
  }
  return false;
}

// ---- Catalog partition and required enum values ----------------------------------

bool catalog_needs_partition(const JsonValue& catalog, const PolicyContext& context) {
  // A class default in the prune_optional family is enough; otherwise each tool present in "json"
  // is resolved once.
  if (is_prune_optional_family(context.system_policy) || is_prune_optional_family(context.mcp_policy)) return true;
  const JsonValue* json = find_array(catalog, "json");
  if (json == nullptr) return false;
  TextSet seen;
  for (const JsonValue& chunk : *json) {
    if (!chunk.is_object()) continue;
    std::string id = root_tool_id_from_chunk(chunk);
    if (!seen.insert(id).second) continue;
    if (is_prune_optional_family(effective_policy(context, id))) return true;
  }
  return false;
}

std::pair<JsonValue, JsonValue> partition_catalog(const JsonValue& catalog, const PolicyContext& context) {
  // Without a partition the rest is the whole catalog and the part is an empty object.
  if (!catalog_needs_partition(catalog, context)) return {catalog, JsonValue::object()};

  static constexpr std::array<std::string_view, 5> kListed = {"json", "md", "system_required_enum_values",
                                                              "mcp_required_enum_values",
                                                              "required_enum_values_by_tool"};
  // Every key outside kListed is copied into the rest; the listed ones are rebuilt below.
  JsonValue rest = JsonValue::object();
  if (catalog.is_object()) {
    for (const auto& [key, value] : catalog.items()) {
      if (std::find(kListed.begin(), kListed.end(), key) == kListed.end()) rest[key] = value;
    }
  }

  JsonValue rest_json = JsonValue::array();
  JsonValue part_json = JsonValue::array();
  TextSet system_set;
  TextSet mcp_set;
  TextSetsByTool by_tool;
  TextSet all;
  if (const JsonValue* json = find_array(catalog, "json")) {
    for (const JsonValue& chunk : *json) {
      if (!chunk.is_object()) continue;
      // Only root chunks of prune_optional-family tools move to the part, with their enum values;
      // optional chunks and every other chunk stay in the rest.
      if (is_decomposed_tool_root_chunk(chunk)) {
        std::string id = root_tool_id_from_chunk(chunk);
        if (is_prune_optional_family(effective_policy(context, id))) {
          TextSet texts;
          collect_enum_texts(chunk, texts);
          TextSet& side = is_system_chunk(chunk) ? system_set : mcp_set;
          side.insert(texts.begin(), texts.end());
          all.insert(texts.begin(), texts.end());
          // merge moves elements out of `texts`, so it has to follow the two inserts that copy
          // from it. A tool whose root has no enum values still gets an entry, later written as an
          // empty array.
          by_tool[std::move(id)].merge(texts);
          part_json.push_back(chunk);
          continue;
        }
      }
      rest_json.push_back(chunk);
    }
  }

  JsonValue rest_md = JsonValue::array();
  JsonValue part_md = JsonValue::array();
  if (const JsonValue* md = find_array(catalog, "md")) {
    for (const JsonValue& chunk : *md) {
      if (!chunk.is_object()) continue;
      const auto content = member_text(chunk, "content");
      (content && all.contains(*content) ? part_md : rest_md).push_back(chunk);
    }
  }

  rest["json"] = std::move(rest_json);
  rest["md"] = std::move(rest_md);

  JsonValue by_tool_value = JsonValue::object();
  for (const auto& [id, texts] : by_tool) by_tool_value[id] = sorted_text_array(texts);
  JsonValue part = JsonValue::object();
  part["json"] = std::move(part_json);
  part["md"] = std::move(part_md);
  part["system_required_enum_values"] = sorted_text_array(system_set);
  part["mcp_required_enum_values"] = sorted_text_array(mcp_set);
  part["required_enum_values_by_tool"] = std::move(by_tool_value);
  return {std::move(rest), std::move(part)};
}

JsonValue merge_catalog(const JsonValue& base, const JsonValue& part) {
  // A base that is not an object comes back unchanged.
  JsonValue out = base;
  if (!out.is_object()) return out;
  for (const std::string_view list : {"json", "md"}) {
    const JsonValue* added = find_array(part, list);
    if (added == nullptr) continue;
    const std::string name(list);
    if (!out.contains(name)) out[name] = JsonValue::array();  // `out` is our own copy
    JsonValue& target = out[name];
    // A list that exists but is not an array is left as it is.
    if (!target.is_array()) continue;
    for (const JsonValue& element : *added) target.push_back(element);
  }
  for (const std::string_view key :
       {"system_required_enum_values", "mcp_required_enum_values", "required_enum_values_by_tool"}) {
    // The enum value members replace the base's; they are not merged.
    if (const JsonValue* value = find(part, key)) out[std::string(key)] = *value;
  }
  return out;
}

TextSet collect_enum_values_from_chunks(const std::vector<JsonValue>& chunks) {
  TextSet out;
  for (const JsonValue& chunk : chunks) collect_enum_texts(chunk, out);
  return out;
}

TextSet system_required_enum_values(const JsonValue& catalog) {
  const JsonValue* values = find_array(catalog, "system_required_enum_values");
  // A missing or non-array member gives the empty set.
  return values != nullptr ? text_set_of(*values) : TextSet{};
}

TextSet mcp_required_enum_values(const JsonValue& catalog) {
  const JsonValue* values = find_array(catalog, "mcp_required_enum_values");
  return values != nullptr ? text_set_of(*values) : TextSet{};
}

TextSetsByTool required_enum_values_by_tool(const JsonValue& catalog) {
  TextSetsByTool out;
  const JsonValue* by_tool = find_object(&catalog, "required_enum_values_by_tool");
  if (by_tool == nullptr) return out;
  for (const auto& [id, values] : by_tool->items()) {
    // Entries whose value is not an array are skipped.
    if (values.is_array()) out.insert_or_assign(id, text_set_of(values));
  }
  return out;
}

// ---- Description reinstatement ---------------------------------------------------

void strip_description_key(JsonValue& value) {
  // Erases "description" at every depth, so a property that is itself named "description" inside a
  // "properties" object goes too.
  if (value.is_object()) {
    value.erase("description");
    for (JsonValue& member : value) strip_description_key(member);
  } else if (value.is_array()) {
    for (JsonValue& element : value) strip_description_key(element);
  }
}

JsonValue without_descriptions(const JsonValue& value) {
  if (value.is_object()) {
    JsonValue::object_t out;
    const auto& members = value.get_ref<const JsonValue::object_t&>();
    out.reserve(members.size());
    for (const auto& [key, member] : members) {
      // Members arrive in the object's own order, so hinting at the end places each one after the
      // last.
      if (key != "description") out.emplace_hint(out.end(), key, without_descriptions(member));
    }
    return JsonValue(std::move(out));
  }
  if (value.is_array()) {
    JsonValue::array_t out;
    out.reserve(value.size());
    for (const JsonValue& element : value) out.push_back(without_descriptions(element));
    return JsonValue(std::move(out));
  }
  return value;
}

void strip_descriptions_in_chunk_content(JsonValue& chunk) {
  // Only "content" is stripped; a "description" at the chunk's top level stays.
  if (!chunk.is_object()) return;
  const auto it = chunk.find("content");
  if (it != chunk.end()) strip_description_key(*it);
}

std::optional<JsonValue> build_root_chunk_from_catalog(const JsonValue& catalog, std::string_view tool_id) {
  const JsonValue* json = find_array(catalog, "json");
  if (json == nullptr) return std::nullopt;
  for (const JsonValue& chunk : *json) {
    // The first matching root chunk wins; chunks without decomposed keys never match.
    if (is_decomposed_tool_root_chunk(chunk) && root_tool_id_from_chunk(chunk) == tool_id) return chunk;
  }
  return std::nullopt;
}

namespace {

// A chunk of the catalog's "json" array as the completion sees it. Only
// chunks with both keys count, and those are objects.
struct Catalogued {
  // Carries either a pointer to the catalog chunk or, for a path list, the index of the path; each
  // append copies it and sets its own strip flag.
  ReinstateStep step{};
  bool keyed = false;
  bool root = false;
  std::string tool;  // the tool id of its root tool key
  std::optional<std::string> path;
  std::optional<std::string> survivor_key;
};

Catalogued catalogued(ChunkPaths&& known, const ReinstateStep& step, const paths::PathConfig& config) {
  Catalogued out;
  out.step = step;
  if (!known.keyed()) return out;
  out.keyed = true;
  out.root = known.root();
  out.tool = paths::tool_id_from_decomposed_rel(*known.root_key, config);
  // survivor_key reads `path`, so it has to be taken before `path` is moved out.
  out.survivor_key = known.survivor_key();
  out.path = std::move(known.path);
  return out;
}

// The completion over the catalog's "json" chunks, classified in their order.
std::vector<ReinstateStep> reinstate_steps(const PolicyContext& context, const std::vector<JsonValue>& entries,
                                           const paths::PathConfig& config, const std::vector<Catalogued>& catalog) {
  // Result: the input entries in order, minus optional chunks of cut-back tools, then the appended
  // catalog chunks. For each description-policy tool in first-seen catalog order, an unretrieved
  // root is appended, stripped under prune_all_descriptions, which then stops there; otherwise,
  // and always for prune_optional_descriptions, each catalog optional chunk whose survivor key is
  // not among the entries' is appended stripped.
  std::vector<ReinstateStep> steps;
  // The file paths present, seen in the entries' paths below and in the
  // catalog's chunks, which stay where they are until the end.
  std::unordered_set<std::string_view> present;
  std::vector<std::string> entry_paths;
  // The views in `present` point into these strings; at most one path per entry is added, so this
  // reserve keeps the vector from reallocating and the views stay valid.
  entry_paths.reserve(entries.size());
  TextSet entry_keys;
  TextSet entry_roots;  // tools whose root chunk was retrieved
  // Per input entry: the tool whose optional chunk it is, if any.
  std::vector<std::optional<std::string>> entry_optional_of(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JsonValue& entry = entries[i];
    const ChunkPaths known = chunk_paths(entry, config);
    if (known.path) present.insert(entry_paths.emplace_back(*known.path));
    if (auto key = known.survivor_key()) entry_keys.insert(std::move(*key));
    // Entries without both keys are neither root nor optional, and are never cut back.
    if (known.root()) {
      entry_roots.insert(root_tool_id(entry, known, config));
    } else if (known.optional()) {
      entry_optional_of[i] = root_tool_id(entry, known, config);
    }
  }

  // Tools in first-seen order with the first root chunk of each, as
  // build_root_chunk_from_catalog finds it; each tool's optional chunks in
  // catalog order.
  std::vector<const Catalogued*> roots;
  std::unordered_set<std::string_view> seen_tools;
  std::unordered_map<std::string_view, std::vector<const Catalogued*>> optional_chunks;
  for (const Catalogued& entry : catalog) {
    if (!entry.keyed) continue;
    if (entry.root) {
      // Later root chunks of an already seen tool are ignored.
      if (seen_tools.insert(entry.tool).second) roots.push_back(&entry);
    } else {
      optional_chunks[entry.tool].push_back(&entry);
    }
  }

  // Stripping touches only "content": whether a chunk is new is decided on
  // the catalog's chunk itself.
  auto append_if_new = [&](const Catalogued& chunk, bool strip, std::vector<ReinstateStep>& out) {
    // The insert also records the path, so a path already among the entries or appended before is
    // never appended again.
    if (!chunk.path || chunk.path->empty() || !present.insert(*chunk.path).second) return;
    ReinstateStep step = chunk.step;
    step.strip = strip;
    out.push_back(step);
  };

  std::vector<ReinstateStep> appended;
  TextSet cut_back;  // prune_all_descriptions tools without a retrieved root
  for (const Catalogued* root_chunk : roots) {
    const std::string& tool = root_chunk->tool;
    const ToolPolicy policy = effective_policy(context, tool);
    if (!is_description_policy(policy)) continue;
    const bool prune_all = policy == ToolPolicy::prune_all_descriptions;
    // Example: a prune_all_descriptions tool "foo" with no retrieved root gets its catalog root
    // appended stripped, and its retrieved optional chunks are removed below; a
    // prune_optional_descriptions tool gets its root unstripped and its missing optional chunks
    // stripped.
    if (!entry_roots.contains(tool)) {
      append_if_new(*root_chunk, prune_all, appended);
      if (prune_all) {
        cut_back.insert(tool);
        continue;
      }
    }
    const auto it = optional_chunks.find(tool);
    if (it == optional_chunks.end()) continue;
    for (const Catalogued* chunk : it->second) {
      // A chunk without a path has no survivor key and is skipped; so is one already retrieved.
      if (!chunk->survivor_key || entry_keys.contains(*chunk->survivor_key)) continue;
      append_if_new(*chunk, true, appended);
    }
  }

  // Chunks appended for a tool are never optional chunks of another tool, so
  // the cut-back only ever removes input entries.
  steps.reserve(entries.size() + appended.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entry_optional_of[i] && cut_back.contains(*entry_optional_of[i])) continue;
    // Input entries are never stripped.
    steps.push_back({&entries[i], 0, false});
  }
  steps.insert(steps.end(), appended.begin(), appended.end());
  return steps;
}

std::vector<ReinstateStep> entries_unchanged(const std::vector<JsonValue>& entries) {
  std::vector<ReinstateStep> steps;
  steps.reserve(entries.size());
  for (const JsonValue& entry : entries) steps.push_back({&entry, 0, false});
  return steps;
}

}  // namespace

std::vector<ReinstateStep> description_reinstate_steps(const PolicyContext& context,
                                                       const std::vector<JsonValue>& entries,
                                                       const JsonValue& catalog) {
  // Without any description policy the catalog is not even classified.
  if (!has_description_policy(context)) return entries_unchanged(entries);
  const paths::PathConfig config = paths::snapshot();
  std::vector<Catalogued> classified;
  if (const JsonValue* json = find_array(catalog, "json")) {
    classified.reserve(json->size());
    for (const JsonValue& chunk : *json) {
      // Steps point into `catalog` and `entries`, so both must outlive the result.
      classified.push_back(catalogued(chunk_paths(chunk, config), ReinstateStep{&chunk, 0, false}, config));
    }
  }
  return reinstate_steps(context, entries, config, classified);
}

std::vector<ReinstateStep> description_reinstate_steps(const PolicyContext& context,
                                                       const std::vector<JsonValue>& entries,
                                                       std::span<const std::string> catalog_paths) {
  if (!has_description_policy(context)) return entries_unchanged(entries);
  const paths::PathConfig config = paths::snapshot();
  std::vector<Catalogued> classified;
  classified.reserve(catalog_paths.size());
  // Here each step has no chunk, only the index of its path, and every path is taken as the path
  // of an object chunk.
  for (std::size_t i = 0; i < catalog_paths.size(); ++i) {
    ChunkPaths known;
    known.object = true;
    known.path = catalog_paths[i];
    known.key = paths::to_decomposed_key(*known.path);
    if (known.key) known.root_key = paths::root_tool_key_of_key(*known.key, config);
    classified.push_back(catalogued(std::move(known), ReinstateStep{nullptr, i, false}, config));
  }
  return reinstate_steps(context, entries, config, classified);
}

std::vector<JsonValue> append_description_reinstate_entries(const PolicyContext& context,
                                                            const std::vector<JsonValue>& entries,
                                                            const JsonValue& catalog) {
  // Returns a copy of `entries` without reading the catalog when no description policy applies.
  if (!has_description_policy(context)) return entries;
  std::vector<JsonValue> out;
  for (const ReinstateStep& step : description_reinstate_steps(context, entries, catalog)) {
    // Each chunk is copied before stripping, so the catalog and the entries stay as given.
    JsonValue chunk = *step.chunk;
    if (step.strip) strip_descriptions_in_chunk_content(chunk);
    out.push_back(std::move(chunk));
  }
  return out;
}

}  // namespace policies

// ---- Empty optional property mitigation ------------------------------------------

namespace policies {

namespace {

// The holder's schema: "inputSchema" whenever present, else "input_schema".
const JsonValue* selected_input_schema(const JsonValue& holder) {
  // A present "inputSchema" hides "input_schema" even when it is not an object, which
  // has_object_input_schema then reports as false.
  if (const JsonValue* schema = find(holder, "inputSchema")) return schema;
  return find(holder, "input_schema");
}

bool has_object_input_schema(const JsonValue& holder) {
  const JsonValue* schema = selected_input_schema(holder);
  return schema != nullptr && schema->is_object();
}

// The parsed text of an index file, or nothing when the index lacks it.
// Text that does not parse counts as null.
std::optional<JsonValue> parsed_index_file(const build::CatalogIndex& index, const std::string& key) {
  const auto it = index.files.find(key);
  if (it == index.files.end()) return std::nullopt;
  auto parsed = support::json::parse(it->second);
  // The null value counts as empty in input_schema_properties_empty, so an unparsable root file
  // reads as an empty root.
  return parsed ? std::move(*parsed) : JsonValue();
}

// A JSON number as a double; anything else (a numeric string included) is 0.
double number_score(const JsonValue& chunk) {
  const JsonValue* score = find(chunk, "score");
  // Integers are converted too; a non-number or missing score is 0.0.
  return score != nullptr && score->is_number() ? score->get<double>() : 0.0;
}

bool is_optional_chunk_of(const JsonValue& chunk, std::string_view tool) {
  return is_decomposed_optional_property_chunk(chunk) && root_tool_id_from_chunk(chunk) == tool;
}

enum class Stage { llm, fallback };

std::optional<Stage> last_stage(const std::vector<std::string>& stages) {
  // Only the last stage counts, and any other name turns the mitigation off.
  if (stages.empty()) return std::nullopt;
  const std::string& last = stages.back();
  if (last == "llm") return Stage::llm;
  if (last == "bm25" || last == "rerank") return Stage::fallback;
  return std::nullopt;
}

bool is_prune_optional_or_all(ToolPolicy policy) {
  return policy == ToolPolicy::prune_optional || policy == ToolPolicy::prune_all;
}

// The tool's catalog root is empty while its full schema is not: the case
// that recomposition turns into an empty "properties" object.
bool catalog_root_lost_properties(const build::CatalogIndex& index, std::string_view tool) {
  return tool_id_has_empty_decomposed_root(index, tool) && !tool_id_had_empty_original_root_properties(index, tool);
}

}  // namespace

bool input_schema_properties_empty(const JsonValue& holder) {
  const JsonValue* schema = selected_input_schema(holder);
  // Examples: {"inputSchema": {"type": "object"}} is empty, and so is {"input_schema":
  // {"properties": null}}; a "properties" member that is neither null nor an object, such as an
  // array, counts as not empty.
  if (schema == nullptr || !schema->is_object() || schema->empty()) return true;
  const JsonValue* properties = find(*schema, "properties");
  if (properties == nullptr || properties->is_null()) return true;
  return properties->is_object() && properties->empty();
}

bool root_chunk_properties_empty(const JsonValue& chunk) {
  // Non-root chunks are never empty here; a root chunk with missing or empty "content" is.
  if (!is_decomposed_tool_root_chunk(chunk)) return false;
  const JsonValue* content = find(chunk, "content");
  if (content == nullptr || !content->is_object() || content->empty()) return true;
  return input_schema_properties_empty(*content);
}

bool tool_id_has_empty_decomposed_root(const build::CatalogIndex& index, std::string_view tool_id) {
  const paths::PathConfig config = paths::snapshot();
  // With the defaults the key for tool "foo" is "schemas/decomposed/foo.json"; a missing file
  // gives false.
  const auto root = parsed_index_file(index, config.decomposed_prefix + std::string(tool_id) + config.json_ext);
  return root && input_schema_properties_empty(*root);
}

bool tool_id_had_empty_original_root_properties(const build::CatalogIndex& index, std::string_view tool_id) {
  // The full schema file decides when its input schema is an object; otherwise the first entry of
  // index.tools with this id and an object input schema in "full_schema" decides. With neither,
  // the tool counts as originally empty, which turns the mitigation off for it.
  const std::string key = "schemas/full/" + std::string(tool_id) + paths::json_ext();
  if (const auto full = parsed_index_file(index, key); full && has_object_input_schema(*full)) {
    return input_schema_properties_empty(*full);
  }
  for (const JsonValue& tool : index.tools) {
    if (!tool.is_object() || member_text(tool, "id").value_or(std::string()) != tool_id) continue;
    const JsonValue* full_schema = find(tool, "full_schema");
    if (full_schema == nullptr || !full_schema->is_object() || full_schema->empty()) continue;
    if (!has_object_input_schema(*full_schema)) continue;
    return input_schema_properties_empty(*full_schema);
  }
  return true;
}

std::vector<JsonValue> mitigate_empty_optional_properties(const PolicyContext& context,
                                                          const std::vector<JsonValue>& entries,
                                                          const build::CatalogIndex& index,
                                                          const std::optional<JsonValue>& candidates,
                                                          const std::vector<std::string>& stages) {
  // No entries or no recognized last stage leaves the entries as given.
  const auto stage = last_stage(stages);
  if (entries.empty() || !stage) return entries;

  // Each tool's last root chunk; tools in first-seen order.
  std::vector<std::string> tools;
  std::unordered_map<std::string, const JsonValue*> roots;
  for (const JsonValue& entry : entries) {
    if (!is_decomposed_tool_root_chunk(entry)) continue;
    std::string id = root_tool_id_from_chunk(entry);
    // insert_or_assign keeps each tool's last root chunk while `tools` records only its first
    // appearance.
    const auto [it, inserted] = roots.insert_or_assign(id, &entry);
    if (inserted) tools.push_back(std::move(id));
  }
  if (tools.empty()) return entries;

  std::vector<JsonValue> out = entries;
  TextSet present;
  // Paths already present, so fallback chunks are not added twice.
  for (const JsonValue& entry : entries) {
    if (auto path = member_text(entry, "file_path")) present.insert(std::move(*path));
  }

  std::vector<const JsonValue*> candidate_chunks;
  if (candidates) {
    if (const JsonValue* json = find_array(*candidates, "json")) {
      for (const JsonValue& chunk : *json) {
        if (chunk.is_object()) candidate_chunks.push_back(&chunk);
      }
    }
  }

  TextSet marked;
  for (const std::string& tool : tools) {
    const ToolPolicy policy = effective_policy(context, tool);
    // The conditions in this order: the cheap policy test first, then the two
    // index files, which are parsed on every call.
    if (policy == ToolPolicy::always_include) continue;
    if (!tool_id_has_empty_decomposed_root(index, tool)) continue;
    if (tool_id_had_empty_original_root_properties(index, tool)) continue;
    // The retrieved root itself must have empty properties, and the tool must have no retrieved
    // optional chunk.
    if (!root_chunk_properties_empty(*roots.at(tool))) continue;
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const JsonValue& entry) { return is_optional_chunk_of(entry, tool); }))
      continue;

    if (*stage == Stage::llm) {
      // In the llm stage a prune_optional or prune_all tool is marked and all its chunks are
      // removed at the end; description variants are left as they are.
      if (is_prune_optional_or_all(policy)) marked.insert(tool);
      continue;
    }
    if (!candidates) continue;
    std::vector<std::pair<double, const JsonValue*>> own;
    for (const JsonValue* chunk : candidate_chunks) {
      if (is_optional_chunk_of(*chunk, tool)) own.emplace_back(number_score(*chunk), chunk);
    }
    // Highest first, candidate order among equals; a NaN score sorts last so
    // the comparison stays a strict weak order.
    std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) {
      if (std::isnan(a.first) || std::isnan(b.first)) return !std::isnan(a.first) && std::isnan(b.first);
      return a.first > b.first;
    });
    // The top k candidates by score are examined, and those skipped for a missing or present path
    // still count toward k: with k = 2 and scores 0.9, 0.7 (path present), 0.5, only the 0.9 chunk
    // is added. Taking the minimum before the cast keeps a large k within size_t.
    const std::uint64_t k = runtime_config::empty_optional_fallback_k();
    const std::size_t examined = static_cast<std::size_t>(std::min<std::uint64_t>(k, own.size()));
    for (std::size_t i = 0; i < examined; ++i) {
      const JsonValue& chunk = *own[i].second;
      auto path = member_text(chunk, "file_path");
      if (!path || path->empty() || !present.insert(std::move(*path)).second) continue;
      out.push_back(chunk);
    }
  }

  if (marked.empty()) return out;
  // Marking happens only in the llm stage, where nothing is appended, so this removes input
  // entries only: each chunk of a marked tool, and each non-object entry.
  std::erase_if(out, [&](const JsonValue& entry) {
    return !entry.is_object() || marked.contains(root_tool_id_from_chunk(entry));
  });
  return out;
}

// A tool is dropped only when it is a non-empty object with empty input-schema properties, a
// non-empty name whose policy is prune_optional or prune_all, and a catalog root that lost its
// properties; everything else is kept in order.
std::vector<JsonValue> drop_recomposed_tools_with_empty_properties(const PolicyContext& context,
                                                                   const std::vector<JsonValue>& tools,
                                                                   const build::CatalogIndex& index) {
  std::vector<JsonValue> out;
  out.reserve(tools.size());
  for (const JsonValue& tool : tools) {
    const bool drop = [&] {
      if (!tool.is_object() || tool.empty() || !input_schema_properties_empty(tool)) return false;
      const std::string name = member_text(tool, "name").value_or(std::string());
      if (name.empty() || !is_prune_optional_or_all(effective_policy(context, name))) return false;
      return catalog_root_lost_properties(index, name);
    }();
    if (!drop) out.push_back(tool);
  }
  return out;
}

}  // namespace policies
