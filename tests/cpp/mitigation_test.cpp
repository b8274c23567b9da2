/*
 * Tests the policy code for tools whose decomposed root chunk has no properties although the
 * original schema had some, as when every property is optional. mitigation_index builds a fixed
 * four-tool catalog, and chunk pulls chunks from its catalog dict so rows can list retrieved
 * entries and scored candidates. The predicates are tested first on their own.
 * mitigate_empty_optional_properties is then run with a policy context, entries, the index,
 * candidates and stage names, and its result is compared through labels. A RuntimeDefaultsGuard
 * must exist before fallback_k changes the shared runtime configuration, because its destructor
 * restores the defaults.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "build.hpp"
#include "policies.hpp"
#include "policies_fixture.hpp"
#include "runtime_config.hpp"
#include "tool_entries.hpp"

namespace {

using policies::PolicyContext;
using policies::ToolPolicy;
using policies_fixture::parse;
using policies_fixture::parse_list;
using policies_fixture::text;

// "opt" and "mcp__s__opt" have optional properties only, so their decomposed
// roots are empty; "full" has a required property; "bare" has none at all.
build::CatalogIndex mitigation_index() {
  // Each caller gets a freshly built index, so row edits to files or tools never reach later rows.
  return tool_entries::build_catalog_from_tools(parse_list(R"([
    {"name": "opt", "description": "Only optional.", "input_schema": {"type": "object", "properties": {
      "a": {"type": "string"}, "b": {"type": "string"}, "c": {"type": "string"},
      "d": {"type": "string"}, "e": {"type": "string"}}}},
    {"name": "mcp__s__opt", "description": "Remote, only optional.", "input_schema": {"type": "object",
      "properties": {"p": {"type": "string"}, "q": {"type": "string"}}}},
    {"name": "full", "description": "Has a required one.", "input_schema": {"type": "object",
      "properties": {"r": {"type": "string"}, "o": {"type": "string"}}, "required": ["r"]}},
    {"name": "bare", "description": "No properties.", "input_schema": {"type": "object"}}
  ])"));
}

// The catalog dict's chunk for a key tail such as "opt/a.json", with a score.
JsonValue chunk(std::string_view key_tail, std::optional<double> score = std::nullopt) {
  // The static dict is built on the first call and shared by later calls. The stored score is
  // erased, so the returned copy has a score only when one is passed.
  static const JsonValue dict = mitigation_index().to_catalog_dict_with_prefix("catalog");
  JsonValue out = policies_fixture::json_chunk(dict, key_tail);
  out.erase("score");
  if (score) out["score"] = *score;
  return out;
}

// A chunk by its key tail, anything else by its JSON text.
std::string label(const JsonValue& value) {
  // For "catalog/schemas/decomposed/opt/a.json" the label is the text after the 11 bytes of
  // "decomposed/", here "opt/a.json". Paths without that part stay whole, and values without a
  // string file_path, such as 7, show as compact JSON.
  const std::string* path = support::json::find_string(value, "file_path");
  if (path == nullptr) return text(value);
  const auto at = path->rfind("decomposed/");
  return at == std::string::npos ? *path : path->substr(at + 11);
}

std::vector<std::string> labels(const std::vector<JsonValue>& values) {
  std::vector<std::string> out;
  for (const JsonValue& value : values) out.push_back(label(value));
  return out;
}

using List = std::vector<std::string>;

// Setting both the system and MCP policies puts "opt" and "mcp__s__opt" under one policy, with no
// per-tool overrides.
PolicyContext all_under(ToolPolicy policy) {
  PolicyContext context;
  context.system_policy = policy;
  context.mcp_policy = policy;
  return context;
}

// Restores the shipped runtime defaults when a test changed them.
struct RuntimeDefaultsGuard {
  // Restoring a default-constructed config on scope exit leaves later tests with the defaults even
  // when an assertion fails in between.
  ~RuntimeDefaultsGuard() { runtime_config::configure(runtime_config::RuntimeConfig{}); }
  // Starts from the current snapshot and changes only the fallback K, which limits how many
  // candidates are examined per tool.
  static void fallback_k(std::uint64_t k) {
    runtime_config::RuntimeConfig config = runtime_config::snapshot();
    config.empty_optional_fallback_k = k;
    runtime_config::configure(config);
  }
};

// "inputSchema" is used whenever it exists, and "input_schema" only otherwise; "parameters" is
// ignored. Properties count as empty when missing, null or {}, and also when the holder or the
// schema is no object, while [], "x" or 0 count as present.
TEST(PropertiesEmptyRule, HolderShapes) {
  struct Row {
    const char* holder;
    bool empty;
  } rows[] = {
      {R"({"inputSchema": {"properties": {"a": {}}}})", false},
      {R"({"inputSchema": {"properties": []}})", false},
      {R"({"inputSchema": {"properties": "x"}})", false},
      {R"({"inputSchema": {"properties": 0}})", false},
      {R"({"inputSchema": {"properties": null}})", true},
      {R"({"inputSchema": {"properties": {}}})", true},
      {R"({"inputSchema": {"type": "object"}})", true},
      {R"({"inputSchema": {}})", true},
      {R"({"inputSchema": [{"properties": {"a": {}}}]})", true},
      // "inputSchema" is taken whenever present, even when it is no object.
      {R"({"inputSchema": "s", "input_schema": {"properties": {"a": {}}}})", true},
      {R"({"input_schema": {"properties": {"a": {}}}})", false},
      {R"({"parameters": {"properties": {"a": {}}}})", true},
      {R"({})", true},
      {R"([{"inputSchema": {"properties": {"a": {}}}}])", true},
      {R"("inputSchema")", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(policies::input_schema_properties_empty(parse(row.holder)), row.empty) << row.holder;
  }
}

// Only a file directly under "decomposed/" is a root chunk. For a root chunk, missing or
// non-object content counts as empty; otherwise the content is judged by the holder rule above.
TEST(RootChunkPropertiesEmpty, OnlyRootChunksByTheirContent) {
  struct Row {
    const char* chunk;
    bool empty;
  } rows[] = {
      {R"({"file_path": "catalog/schemas/decomposed/t.json", "content": {"inputSchema": {"properties": {}}}})", true},
      {R"({"file_path": "catalog/schemas/decomposed/t.json", "content": {"inputSchema": {"properties": []}}})", false},
      {R"({"file_path": "catalog/schemas/decomposed/t.json", "content": {"input_schema": {"properties": {"a": 1}}}})",
       false},
      {R"({"file_path": "catalog/schemas/decomposed/t.json"})", true},
      {R"({"file_path": "catalog/schemas/decomposed/t.json", "content": {}})", true},
      {R"({"file_path": "catalog/schemas/decomposed/t.json", "content": "text"})", true},
      // Not a root chunk: never empty.
      {R"({"file_path": "catalog/schemas/decomposed/t/a.json", "content": {}})", false},
      {R"({"file_path": "schemas/full/t.json", "content": {}})", false},
      {R"({"id": "t", "content": {}})", false},
      {R"(7)", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(policies::root_chunk_properties_empty(parse(row.chunk)), row.empty) << row.chunk;
  }
  // The catalog's own chunks agree: "opt" has only optional properties, so its root is empty,
  // while "full" keeps its required "r".
  EXPECT_TRUE(policies::root_chunk_properties_empty(chunk("opt.json")));
  EXPECT_FALSE(policies::root_chunk_properties_empty(chunk("full.json")));
}

TEST(EmptyRootIndexTests, DecomposedRootAndFullSchema) {
  using Edit = std::function<void(build::CatalogIndex&)>;
  const auto drop_file = [](std::string key) { return [key](build::CatalogIndex& index) { index.files.erase(key); }; };
  const auto set_file = [](std::string key, std::string text) {
    return [key, text](build::CatalogIndex& index) { index.files[key] = text; };
  };
  const auto drop_tools = [](build::CatalogIndex& index) { index.tools.clear(); };
  // The decomposed check reads "schemas/decomposed/<tool>.json": it is false for an unknown tool
  // and true when that text is not JSON or not an object. The original check reads
  // "schemas/full/<tool>.json", falling back to the tools entry when the file is missing, not JSON
  // or its chosen schema is not an object. With no source at all, it reports empty.
  struct Row {
    const char* name;
    const char* tool;
    Edit edit;
    bool empty_root;
    bool empty_full;
  } rows[] = {
      {"only optional", "opt", nullptr, true, false},
      {"mcp, only optional", "mcp__s__opt", nullptr, true, false},
      {"required property", "full", nullptr, false, false},
      {"no properties", "bare", nullptr, true, true},
      {"unknown tool", "nope", nullptr, false, true},
      {"root text not JSON", "full", set_file("schemas/decomposed/full.json", "{oops"), true, false},
      {"root not an object", "full", set_file("schemas/decomposed/full.json", "[1]"), true, false},
      {"no full file: the tools entry", "opt", drop_file("schemas/full/opt.json"), true, false},
      {"full file not JSON: the tools entry", "bare", set_file("schemas/full/bare.json", "{"), true, true},
      {"full file without an object schema: the tools entry", "opt",
       set_file("schemas/full/opt.json", R"({"inputSchema": "x", "input_schema": {}})"), true, false},
      {"full file wins over the tools entry", "opt",
       set_file("schemas/full/opt.json", R"({"input_schema": {"properties": {}}})"), true, true},
      {"neither full file nor tools entry", "opt",
       [=](build::CatalogIndex& index) {
         // Both sources of the original schema are gone, so nothing shows that opt had properties.
         drop_file("schemas/full/opt.json")(index);
         drop_tools(index);
       }, true, true},
  };
  for (const Row& row : rows) {
    build::CatalogIndex index = mitigation_index();
    if (row.edit) row.edit(index);
    EXPECT_EQ(policies::tool_id_has_empty_decomposed_root(index, row.tool), row.empty_root) << row.name;
    EXPECT_EQ(policies::tool_id_had_empty_original_root_properties(index, row.tool), row.empty_full) << row.name;
  }
}

TEST(EmptyRootIndexTests, ToolsEntriesThatDoNotQualifyArePassedOver) {
  build::CatalogIndex index;
  // An entry is passed over unless it is an object with a matching "id" and an object schema in
  // full_schema. The result is false here, through the entry with property "a", although the last
  // entry alone would report empty.
  index.tools = parse_list(R"([
    {"id": "t", "full_schema": {}},
    {"id": "t", "full_schema": {"inputSchema": "no object"}},
    "t",
    {"name": "t", "full_schema": {"inputSchema": {"properties": {"x": {}}}}},
    {"id": "t", "full_schema": {"input_schema": {"properties": {"a": {}}}}},
    {"id": "t", "full_schema": {"inputSchema": {"properties": {}}}}
  ])");
  EXPECT_FALSE(policies::tool_id_had_empty_original_root_properties(index, "t"));
  // An entry without "id" has the empty id.
  EXPECT_FALSE(policies::tool_id_had_empty_original_root_properties(index, ""));
}

// The mitigation's conditions, tested in their fixed order: each row breaks
// one of them for the tool "opt" (the other entries stay as they are).
TEST(Mitigation, ConditionsInOrderForEachStage) {
  using IndexEdit = std::function<void(build::CatalogIndex&)>;
  // A tool that needs help loses three entries at the llm stage: its root chunk, the entry with id
  // "opt", and the non-object 7. At rerank and bm25 its entries stay and its two best candidates
  // are appended. Description policies still get candidates but lose nothing at llm.
  struct Row {
    const char* name;
    ToolPolicy policy;
    IndexEdit edit_index;
    std::vector<JsonValue> entries;
    List after_llm;
    List after_rerank;
  };
  const JsonValue opt_root = chunk("opt.json");
  const JsonValue full_root = chunk("full.json");
  const List all_entries = {"opt.json", "full.json", "7", R"({"id":"opt"})"};
  const std::vector<JsonValue> entries = {opt_root, full_root, JsonValue(7), parse(R"({"id": "opt"})")};
  JsonValue opt_root_with_properties = opt_root;
  // The copy keeps opt's root path but gains a property, so it fails condition 4.
  opt_root_with_properties["content"]["inputSchema"]["properties"] = parse(R"({"a": {}})");

  const Row rows[] = {
      {"needs help", ToolPolicy::prune_all, nullptr, entries, {"full.json"}, {"opt.json", "full.json", "7",
       R"({"id":"opt"})", "opt/c.json", "opt/a.json"}},
      {"prune_optional needs help too", ToolPolicy::prune_optional, nullptr, entries, {"full.json"},
       {"opt.json", "full.json", "7", R"({"id":"opt"})", "opt/c.json", "opt/a.json"}},
      {"1: always_include", ToolPolicy::always_include, nullptr, entries, all_entries, all_entries},
      {"2: no decomposed root in the index", ToolPolicy::prune_all,
       [](build::CatalogIndex& index) { index.files.erase("schemas/decomposed/opt.json"); }, entries, all_entries,
       all_entries},
      {"3: full schema empty", ToolPolicy::prune_all,
       [](build::CatalogIndex& index) {
         index.files.erase("schemas/full/opt.json");
         index.tools.clear();
       },
       entries, all_entries, all_entries},
      {"4: retrieved root has properties", ToolPolicy::prune_all, nullptr,
       {opt_root_with_properties, full_root, JsonValue(7), parse(R"({"id": "opt"})")}, all_entries, all_entries},
      {"4: the last root of the tool counts", ToolPolicy::prune_all, nullptr,
       {opt_root, opt_root_with_properties, full_root}, {"opt.json", "opt.json", "full.json"},
       {"opt.json", "opt.json", "full.json"}},
      {"5: an optional chunk of the tool retrieved", ToolPolicy::prune_all, nullptr,
       {opt_root, chunk("opt/e.json"), full_root}, {"opt.json", "opt/e.json", "full.json"},
       {"opt.json", "opt/e.json", "full.json"}},
      {"llm: description policies are not removed", ToolPolicy::prune_all_descriptions, nullptr, entries, all_entries,
       {"opt.json", "full.json", "7", R"({"id":"opt"})", "opt/c.json", "opt/a.json"}},
  };

  // Candidates of opt by score: c 0.9, a 0.5, b 0.4, then d as a numeric
  // string (0) and e without a score; a root chunk and another tool's chunk
  // are not candidates of opt.
  JsonValue candidates = JsonValue::object();
  // The candidates are listed out of score order, so the expected tail, c before a, can only come
  // from sorting by score.
  candidates["json"] = JsonValue::array({chunk("opt/b.json", 0.4), chunk("opt/c.json", 0.9), chunk("opt.json", 1.0),
                                         chunk("full/o.json", 1.0), chunk("opt/a.json", 0.5), JsonValue("opt/x.json"),
                                         chunk("opt/e.json")});
  JsonValue string_score = chunk("opt/d.json");
  string_score["score"] = "0.95";
  candidates["json"].push_back(string_score);

  RuntimeDefaultsGuard guard;
  // With K fixed at 2 for every row, the appended tail is always opt/c.json and then opt/a.json.
  RuntimeDefaultsGuard::fallback_k(2);
  for (const Row& row : rows) {
    build::CatalogIndex index = mitigation_index();
    if (row.edit_index) row.edit_index(index);
    const PolicyContext context = all_under(row.policy);
    EXPECT_EQ(labels(policies::mitigate_empty_optional_properties(context, row.entries, index, candidates, {"llm"})),
              row.after_llm)
        << row.name;
    for (const char* stage : {"rerank", "bm25"}) {
      EXPECT_EQ(labels(policies::mitigate_empty_optional_properties(context, row.entries, index, candidates, {stage})),
                row.after_rerank)
          << row.name << " after " << stage;
    }
  }
}

TEST(Mitigation, StagesAndTrivialInputs) {
  const build::CatalogIndex index = mitigation_index();
  const PolicyContext context = all_under(ToolPolicy::prune_all);
  const std::vector<JsonValue> entries = {chunk("opt.json"), JsonValue(7)};
  JsonValue candidates = JsonValue::object();
  candidates["json"] = JsonValue::array({chunk("opt/a.json", 0.1)});
  // Only the last stage name decides, and it must match exactly. A last "llm" removes, and a last
  // "rerank" or "bm25" appends. "LLM", "rerank " with a space, another name or no stages leave the
  // entries unchanged.
  struct Row {
    std::vector<std::string> stages;
    List expected;
  } rows[] = {
      {{"llm"}, {}},
      {{"bm25", "llm"}, {}},
      {{"llm", "rerank"}, {"opt.json", "7", "opt/a.json"}},
      {{"LLM"}, {"opt.json", "7"}},
      {{"rerank "}, {"opt.json", "7"}},
      {{"llm", "other"}, {"opt.json", "7"}},
      {{}, {"opt.json", "7"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(labels(policies::mitigate_empty_optional_properties(context, entries, index, candidates, row.stages)),
              row.expected)
        << testing::PrintToString(row.stages);
  }
  // An empty entry list gives an empty result.
  EXPECT_TRUE(policies::mitigate_empty_optional_properties(context, {}, index, candidates, {"llm"}).empty());
  // Without a root chunk among the entries nothing happens, not even the
  // removal of non-objects.
  EXPECT_EQ(labels(policies::mitigate_empty_optional_properties(context, {JsonValue(7), chunk("opt/a.json")}, index,
                                                                candidates, {"llm"})),
            (List{"7", "opt/a.json"}));
}

TEST(Mitigation, FallbackCandidates) {
  const build::CatalogIndex index = mitigation_index();
  const PolicyContext context = all_under(ToolPolicy::prune_optional);
  // Candidates are wrapped as an array under "json", the shape the function reads them from.
  const auto candidates_of = [](std::vector<JsonValue> chunks) {
    JsonValue out = JsonValue::object();
    out["json"] = JsonValue::array();
    for (JsonValue& c : chunks) out["json"].push_back(std::move(c));
    return std::optional<JsonValue>(std::move(out));
  };
  // Scores 0.1, 0.9, 0.9, 0.5 and none, in candidate order a to e.
  const auto five = candidates_of({chunk("opt/a.json", 0.1), chunk("opt/b.json", 0.9), chunk("opt/c.json", 0.9),
                                   chunk("opt/d.json", 0.5), chunk("opt/e.json")});
  const std::vector<JsonValue> root_only = {chunk("opt.json")};

  // Candidates rank by descending score, equal scores keep their order, and a missing score ranks
  // after a at 0.1. Of the top K, a path already present is skipped but still uses a slot. With K
  // = 3 and b 0.9, b 0.9, c 0.9, the second b is skipped and d is never reached.
  struct Row {
    const char* name;
    std::uint64_t k;
    std::vector<JsonValue> entries;
    std::optional<JsonValue> candidates;
    List expected;
  } rows[] = {
      {"best three, stable among equals", 3, root_only, five, {"opt.json", "opt/b.json", "opt/c.json", "opt/d.json"}},
      // An entry holding a candidate's path would be an optional chunk of the
      // tool, which then needs no help; a repeated candidate is what meets a
      // path already present.
      {"a present file path is skipped and still counts", 3, root_only,
       candidates_of({chunk("opt/a.json", 0.1), chunk("opt/b.json", 0.9), chunk("opt/b.json", 0.9),
                      chunk("opt/c.json", 0.9), chunk("opt/d.json", 0.5)}),
       {"opt.json", "opt/b.json", "opt/c.json"}},
      {"K = 0 examines none", 0, root_only, five, {"opt.json"}},
      {"K beyond the candidates", 10, root_only, five,
       {"opt.json", "opt/b.json", "opt/c.json", "opt/d.json", "opt/a.json", "opt/e.json"}},
      {"no candidates", 3, root_only, std::nullopt, {"opt.json"}},
      {"candidates without a json array", 3, root_only, parse(R"({"json": {}})"), {"opt.json"}},
      {"candidates not an object", 3, root_only, parse("[1]"), {"opt.json"}},
      {"K applies to each tool", 1, {chunk("opt.json"), chunk("mcp__s__opt.json")},
       candidates_of({chunk("mcp__s__opt/q.json", 0.2), chunk("opt/a.json", 0.3), chunk("mcp__s__opt/p.json", 0.7),
                      chunk("opt/b.json", 0.1)}),
       {"opt.json", "mcp__s__opt.json", "opt/a.json", "mcp__s__opt/p.json"}},
  };
  RuntimeDefaultsGuard guard;
  // Each row sets its own K, and the guard restores the default once the test ends.
  for (const Row& row : rows) {
    RuntimeDefaultsGuard::fallback_k(row.k);
    const auto out = policies::mitigate_empty_optional_properties(context, row.entries, index, row.candidates,
                                                                  {"rerank"});
    EXPECT_EQ(labels(out), row.expected) << row.name;
  }

  // Appended chunks are copies with their scores.
  RuntimeDefaultsGuard::fallback_k(1);
  const auto out = policies::mitigate_empty_optional_properties(context, root_only, index, five, {"bm25"});
  ASSERT_EQ(out.size(), 2u);
  // With K = 1 only b, the first of the two 0.9 scores, follows the root, and it carries its score
  // of 0.9.
  EXPECT_EQ(text(out[1]), text(chunk("opt/b.json", 0.9)));
}

TEST(Mitigation, InputsAreNotChanged) {
  const build::CatalogIndex index = mitigation_index();
  const std::vector<JsonValue> entries = {chunk("opt.json"), JsonValue(7)};
  JsonValue candidates = JsonValue::object();
  candidates["json"] = JsonValue::array({chunk("opt/a.json", 0.1)});
  // Serializing the entries and candidates before and after both stages shows that neither input
  // was modified.
  const std::string before = text(JsonValue(entries)) + text(candidates);
  for (const char* stage : {"llm", "rerank"}) {
    policies::mitigate_empty_optional_properties(all_under(ToolPolicy::prune_all), entries, index, candidates,
                                                 {stage});
  }
  EXPECT_EQ(text(JsonValue(entries)) + text(candidates), before);
}

TEST(DropRecomposedTools, EmptyToolsOfPruningPolicies) {
  const build::CatalogIndex index = mitigation_index();
  PolicyContext context = all_under(ToolPolicy::prune_all);
  context.per_tool = {{"opt_inc", ToolPolicy::always_include}};
  // Both "opt" entries with {} or null properties are dropped, while the opt entry with property
  // "a" stays. "full", with a non-empty root, and "bare", with an empty original schema, stay too.
  // Unknown, unnamed and non-object tools are kept, and the override for "opt_inc" leaves opt
  // under prune_all.
  const auto tools = parse_list(R"([
    {"name": "opt", "inputSchema": {"properties": {}, "type": "object"}},
    {"name": "opt", "inputSchema": {"properties": {"a": {}}}},
    {"name": "opt", "input_schema": {"properties": null}},
    {"name": "full", "inputSchema": {"properties": {}}},
    {"name": "bare", "inputSchema": {"properties": {}}},
    {"name": "unknown", "inputSchema": {}},
    {"name": "", "inputSchema": {}},
    {"inputSchema": {}},
    {},
    7
  ])");
  EXPECT_EQ(text(JsonValue(policies::drop_recomposed_tools_with_empty_properties(context, tools, index))),
            text(parse(R"([
    {"name": "opt", "inputSchema": {"properties": {"a": {}}}},
    {"name": "full", "inputSchema": {"properties": {}}},
    {"name": "bare", "inputSchema": {"properties": {}}},
    {"name": "unknown", "inputSchema": {}},
    {"name": "", "inputSchema": {}},
    {"inputSchema": {}},
    {},
    7
  ])")));

  const std::vector<JsonValue> empty_opt = {parse(R"({"name": "opt", "inputSchema": {}})")};
  // A per-tool policy for opt overrides the prune_all default. Only prune_optional and prune_all
  // drop it; always_include and both description policies keep it.
  struct Row {
    ToolPolicy policy;
    bool dropped;
  } rows[] = {
      {ToolPolicy::always_include, false},
      {ToolPolicy::prune_optional, true},
      {ToolPolicy::prune_all, true},
      {ToolPolicy::prune_optional_descriptions, false},
      {ToolPolicy::prune_all_descriptions, false},
  };
  for (const Row& row : rows) {
    PolicyContext per_tool = all_under(ToolPolicy::prune_all);
    per_tool.per_tool = {{"opt", row.policy}};
    EXPECT_EQ(policies::drop_recomposed_tools_with_empty_properties(per_tool, empty_opt, index).empty(), row.dropped)
        << policies::policy_name(row.policy);
  }
}

}  // namespace
