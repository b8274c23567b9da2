/*
 * Checks the policy-driven rerank steps: whether one optional leaf chunk survives, the filtering
 * of a list of recomposed json chunks, and whether a catalog needs a pruned recompose at all.
 * context_of builds a PolicyContext from system and MCP fallbacks plus optional per-tool entries.
 * The tests use it to show which policy decides for each tool. Rows pair each input with its
 * expected outcome and print the row name on failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "policies.hpp"
#include "policies_fixture.hpp"

namespace {

using policies::PolicyContext;
using policies::TextSet;
using policies::ToolPolicy;
using policies_fixture::parse;

// Any comparison with NaN is false, so a scored leaf fails against this threshold unless its
// policy skips the score check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

PolicyContext context_of(ToolPolicy system, ToolPolicy mcp, policies::PerToolPolicies per_tool = {}) {
  PolicyContext context;
  context.system_policy = system;
  context.mcp_policy = mcp;
  context.per_tool = std::move(per_tool);
  return context;
}

TEST(RerankLeaf, PolicyScoreAndKeepSet) {
  constexpr const char* kLeaf = "catalog/schemas/decomposed/search/filter.json";
  struct Row {
    const char* name;
    ToolPolicy policy;
    std::string chunk;
    std::optional<TextSet> keep;
    double threshold;
    bool survives;
  };
  // Appends the optional score member before the closing brace, so leaf("") gives a chunk with no
  // score.
  const auto leaf = [](const std::string& score_member) {
    return std::string(R"({"file_path": "catalog/schemas/decomposed/search/filter.json")") + score_member + "}";
  };
  // In these rows, a numeric score survives when it is at or above the threshold, 0.003 against
  // 0.003 included. Text or missing scores count as 0. always_include keeps a leaf only through
  // the keep set, which compares the full unchanged path. prune_all and prune_all_descriptions
  // keep leaves regardless of score. Root files, paths outside the decomposed tree and non-objects
  // are not leaves.
  const Row rows[] = {
      {"score equal to threshold", ToolPolicy::prune_optional, leaf(R"(, "score": 0.003)"), std::nullopt, 0.003, true},
      {"score below threshold", ToolPolicy::prune_optional, leaf(R"(, "score": 0.0029)"), std::nullopt, 0.003, false},
      {"integer score", ToolPolicy::prune_optional, leaf(R"(, "score": 1)"), std::nullopt, 0.5, true},
      {"negative integer score", ToolPolicy::prune_optional, leaf(R"(, "score": -1)"), std::nullopt, -2.0, true},
      {"numeric text counts as 0", ToolPolicy::prune_optional, leaf(R"(, "score": "0.9")"), std::nullopt, 0.003,
       false},
      {"missing score counts as 0", ToolPolicy::prune_optional, leaf(""), std::nullopt, 0.003, false},
      {"missing score at threshold 0", ToolPolicy::prune_optional, leaf(""), std::nullopt, 0.0, true},
      {"NaN threshold", ToolPolicy::prune_optional, leaf(R"(, "score": 5.0)"), std::nullopt, kNaN, false},
      {"description variant scores like its base", ToolPolicy::prune_optional_descriptions,
       leaf(R"(, "score": 0.0029)"), std::nullopt, 0.003, false},
      {"kept text leaf", ToolPolicy::prune_optional, leaf(R"(, "score": "0.9")"), TextSet{kLeaf}, 0.003, true},
      {"always_include drops", ToolPolicy::always_include, leaf(R"(, "score": 9.0)"), std::nullopt, 0.003, false},
      {"always_include kept", ToolPolicy::always_include, leaf(""), TextSet{kLeaf}, 0.003, true},
      {"empty keep set keeps nothing", ToolPolicy::always_include, leaf(""), TextSet{}, 0.003, false},
      {"keep compares the unchanged path", ToolPolicy::always_include, leaf(""),
       TextSet{"schemas/decomposed/search/filter.json"}, 0.003, false},
      {"prune_all survives", ToolPolicy::prune_all, leaf(""), std::nullopt, 0.003, true},
      {"prune_all_descriptions survives", ToolPolicy::prune_all_descriptions, leaf(R"(, "score": -3.0)"),
       std::nullopt, kNaN, true},
      {"root chunk is no leaf", ToolPolicy::prune_all, R"({"file_path": "catalog/schemas/decomposed/search.json"})",
       TextSet{"catalog/schemas/decomposed/search.json"}, 0.0, false},
      {"outside the decomposed tree", ToolPolicy::prune_all, R"({"file_path": "catalog/schemas/full/search.json"})",
       TextSet{"catalog/schemas/full/search.json"}, 0.0, false},
      {"not an object", ToolPolicy::prune_all, R"("catalog/schemas/decomposed/search/filter.json")", std::nullopt,
       0.0, false},
      {"markdown leaf named after its file", ToolPolicy::prune_optional,
       R"({"file_path": "catalog/schemas/decomposed/fast.md", "score": 0.5})", std::nullopt, 0.5, true},
  };
  for (const Row& row : rows) {
    // The per-tool entry decides for "search"; the system policy would say otherwise.
    const ToolPolicy other = row.policy == ToolPolicy::prune_all ? ToolPolicy::always_include : ToolPolicy::prune_all;
    // "fast.md" gets its own entry because the markdown row's tool name is its file name, not
    // "search".
    const PolicyContext context = context_of(other, other, {{"search", row.policy}, {"fast.md", row.policy}});
    EXPECT_EQ(policies::optional_leaf_survived_rerank(context, parse(row.chunk), row.keep, row.threshold),
              row.survives)
        << row.name;
  }
}

TEST(RerankFilter, KeepsRootsAndSurvivingLeavesInOrder) {
  // Indices 1 and 6 are tool roots, 0, 5 and 7 are leaves, and 2 to 4 are a bare string, a path
  // outside the decomposed tree, and a chunk without a path.
  const std::vector<JsonValue> chunks = policies_fixture::parse_list(R"([
    {"file_path": "catalog/schemas/decomposed/search/filter.json", "score": 0.9},
    {"file_path": "catalog/schemas/decomposed/search.json", "score": 0.0},
    "catalog/schemas/decomposed/search.json",
    {"file_path": "catalog/schemas/full/search.json", "score": 1.0},
    {"score": 1.0},
    {"file_path": "catalog/schemas/decomposed/mcp__srv__x/note.json", "score": 0.0},
    {"file_path": "catalog/schemas/decomposed/mcp__srv__x.json"},
    {"file_path": "catalog/schemas/decomposed/search/filter/kind.json", "score": 0.9}
  ])");
  struct Row {
    const char* name;
    PolicyContext context;
    std::optional<TextSet> keep;
    std::vector<std::size_t> kept;
  };
  // Threshold 0.5 throughout. Roots are always kept and entries 2 to 4 never are. Leaves follow
  // their tool's policy: the 0.9 search leaves pass prune_optional, the 0.0 note leaf passes only
  // under prune_all, and a per-tool prune_optional for mcp__srv__x drops it.
  const Row rows[] = {
      {"always_include keeps roots only", context_of(ToolPolicy::always_include, ToolPolicy::always_include),
       std::nullopt, {1, 6}},
      {"always_include with a keep entry",
       context_of(ToolPolicy::always_include, ToolPolicy::always_include),
       TextSet{"catalog/schemas/decomposed/search/filter/kind.json"}, {1, 6, 7}},
      {"prune_optional by score, prune_all everything",
       context_of(ToolPolicy::prune_optional, ToolPolicy::prune_all), std::nullopt, {0, 1, 5, 6, 7}},
      {"per-tool entry wins", context_of(ToolPolicy::prune_optional, ToolPolicy::prune_all,
                                         {{"mcp__srv__x", ToolPolicy::prune_optional}}),
       std::nullopt, {0, 1, 6, 7}},
  };
  for (const Row& row : rows) {
    const auto out = policies::filter_recompose_json_entries(row.context, chunks, row.keep, 0.5);
    ASSERT_EQ(out.size(), row.kept.size()) << row.name;
    // Compares element by element against the listed indices, which also checks that input order
    // is kept.
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(policies_fixture::text(out[i]), policies_fixture::text(chunks[row.kept[i]])) << row.name;
    }
  }
}

TEST(RerankCatalog, NeedsPrunedRecompose) {
  const JsonValue dict = policies_fixture::catalog_dict();
  struct Row {
    const char* name;
    JsonValue catalog;
    PolicyContext context;
    bool needs;
  };
  // In these rows, a system or MCP policy other than always_include needs a recompose whatever the
  // catalog holds, even 42 or {}. A per-tool entry counts only when the catalog's "json" array has
  // a chunk for that tool, found here by its "id". Non-object elements such as 3 are passed over.
  const Row rows[] = {
      {"all always_include", dict, context_of(ToolPolicy::always_include, ToolPolicy::always_include), false},
      {"per-tool description policy on a catalog tool", dict,
       context_of(ToolPolicy::always_include, ToolPolicy::always_include,
                  {{"search", ToolPolicy::prune_optional_descriptions}}),
       true},
      {"per-tool entry for a tool the catalog lacks", dict,
       context_of(ToolPolicy::always_include, ToolPolicy::always_include, {{"absent", ToolPolicy::prune_all}}),
       false},
      {"system prune_all on a non-object", parse("42"),
       context_of(ToolPolicy::prune_all, ToolPolicy::always_include), true},
      {"mcp policy alone", parse("{}"), context_of(ToolPolicy::always_include, ToolPolicy::prune_optional), true},
      {"json not an array", parse(R"({"json": {"a": 1}})"),
       context_of(ToolPolicy::always_include, ToolPolicy::always_include, {{"a", ToolPolicy::prune_all}}), false},
      {"chunk identified by its id", parse(R"({"json": [3, {"id": "a"}]})"),
       context_of(ToolPolicy::always_include, ToolPolicy::always_include, {{"a", ToolPolicy::prune_all}}), true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(policies::catalog_needs_pruned_recompose(row.catalog, row.context), row.needs) << row.name;
  }
}

}  // namespace
