/*
 * Checks the policy model: `ToolPolicy` names, numeric order and fold to scoring policies, and
 * building a `PolicyContext` from runtime defaults, overrides or settings JSON. It also covers
 * resolving one tool's effective policy, deciding request pass-through and choosing which tools go
 * into the catalog. `from_defaults` and `with_overrides` read `runtime_config` when called, so
 * tests that configure it use `PolicyModelTest` to restore it afterwards.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "policies.hpp"
#include "policies_fixture.hpp"
#include "runtime_config.hpp"

namespace {

using policies::PolicyContext;
using policies::ToolPolicy;
using policies_fixture::parse;
using policies_fixture::parse_list;
using policies_fixture::text;

// Resetting `runtime_config` keeps the configured defaults of one test out of the contexts later
// tests build.
struct PolicyModelTest : ::testing::Test {
  void TearDown() override { runtime_config::configure({}); }
};

// Parsing accepts only the exact lower-case names. Case changes and surrounding spaces give
// nullopt.
TEST(PolicyNames, ParseExactNamesOnly) {
  struct Row {
    const char* name;
    std::optional<ToolPolicy> expected;
  };
  const Row rows[] = {
      {"always_include", ToolPolicy::always_include},
      {"prune_optional", ToolPolicy::prune_optional},
      {"prune_all", ToolPolicy::prune_all},
      {"prune_optional_descriptions", ToolPolicy::prune_optional_descriptions},
      {"prune_all_descriptions", ToolPolicy::prune_all_descriptions},
      {"Prune_all", std::nullopt},
      {"PRUNE_ALL", std::nullopt},
      {" prune_all", std::nullopt},
      {"prune_all ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(policies::parse_tool_policy(row.name), row.expected) << row.name;
  // The enum's underlying values follow the order of `kAllPolicies`, which puts
  // `prune_all_descriptions` last at 4.
  EXPECT_EQ(static_cast<int>(*policies::parse_tool_policy("prune_all_descriptions")), 4);
}

// For each policy the index in `kAllPolicies` equals its value, and its name parses back to it.
// The two description variants fold to `prune_optional` and `prune_all` for scoring and are the
// only description policies.
TEST(PolicyNames, NamesRoundTripInValueOrderWithScoringFold) {
  struct Row {
    ToolPolicy policy;
    ToolPolicy scoring;
    bool description;
  };
  const Row rows[] = {
      {ToolPolicy::always_include, ToolPolicy::always_include, false},
      {ToolPolicy::prune_optional, ToolPolicy::prune_optional, false},
      {ToolPolicy::prune_all, ToolPolicy::prune_all, false},
      {ToolPolicy::prune_optional_descriptions, ToolPolicy::prune_optional, true},
      {ToolPolicy::prune_all_descriptions, ToolPolicy::prune_all, true},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(policies::kAllPolicies[i], row.policy);
    EXPECT_EQ(static_cast<std::size_t>(row.policy), i);
    EXPECT_EQ(policies::parse_tool_policy(policies::policy_name(row.policy)), row.policy);
    EXPECT_EQ(policies::scoring_policy(row.policy), row.scoring);
    EXPECT_EQ(policies::is_description_policy(row.policy), row.description);
  }
}

// The shipped defaults are `prune_optional` for system tools and `prune_all` for MCP tools. A
// configured name replaces them only if it parses.
TEST_F(PolicyModelTest, NewContextReadsRuntimeDefaultsAtConstruction) {
  const PolicyContext shipped = PolicyContext::from_defaults();
  EXPECT_EQ(shipped.system_policy, ToolPolicy::prune_optional);
  EXPECT_EQ(shipped.mcp_policy, ToolPolicy::prune_all);
  EXPECT_TRUE(shipped.per_tool.empty());

  runtime_config::RuntimeConfig config;
  config.default_system_policy = "always_include";
  config.default_mcp_policy = "prune_optional_descriptions";
  runtime_config::configure(config);
  const PolicyContext configured = PolicyContext::from_defaults();
  EXPECT_EQ(configured.system_policy, ToolPolicy::always_include);
  EXPECT_EQ(configured.mcp_policy, ToolPolicy::prune_optional_descriptions);
  // A context built earlier keeps its values.
  EXPECT_EQ(shipped.system_policy, ToolPolicy::prune_optional);

  // "Always_Include" and "none" fail to parse, so each field falls back to its shipped default
  // rather than keeping the earlier configured value.
  config.default_system_policy = "Always_Include";
  config.default_mcp_policy = "none";
  runtime_config::configure(config);
  const PolicyContext unparsable = PolicyContext::from_defaults();
  EXPECT_EQ(unparsable.system_policy, ToolPolicy::prune_optional);
  EXPECT_EQ(unparsable.mcp_policy, ToolPolicy::prune_all);
}

// A given override replaces that field, while nullopt takes the runtime default, here
// `always_include` for MCP.
TEST_F(PolicyModelTest, OverridesReplaceWhatIsGiven) {
  runtime_config::RuntimeConfig config;
  config.default_mcp_policy = "always_include";
  runtime_config::configure(config);
  const PolicyContext context =
      PolicyContext::with_overrides(ToolPolicy::prune_all, std::nullopt, {{"t", ToolPolicy::always_include}});
  EXPECT_EQ(context.system_policy, ToolPolicy::prune_all);
  EXPECT_EQ(context.mcp_policy, ToolPolicy::always_include);
  EXPECT_EQ(context.per_tool.size(), 1u);
}

// Resolution order: an exact `per_tool` match, even for the empty id; then ids starting with the
// case-sensitive "mcp__" get `mcp_policy`; all others get `system_policy`.
TEST(EffectivePolicy, PerToolThenMcpThenSystem) {
  PolicyContext context;
  context.system_policy = ToolPolicy::prune_optional;
  context.mcp_policy = ToolPolicy::prune_all;
  context.per_tool = {{"mcp__pinned", ToolPolicy::always_include}, {"", ToolPolicy::prune_all_descriptions}};
  struct Row {
    std::string id;
    ToolPolicy expected;
  };
  const Row rows[] = {
      {"mcp__", ToolPolicy::prune_all},
      {"mcp__srv__x", ToolPolicy::prune_all},
      {"mcp_", ToolPolicy::prune_optional},
      {"mcp_x_y", ToolPolicy::prune_optional},
      {"MCP__x", ToolPolicy::prune_optional},
      {"mcp__pinned", ToolPolicy::always_include},
      {"", ToolPolicy::prune_all_descriptions},
      {"search", ToolPolicy::prune_optional},
  };
  for (const Row& row : rows) EXPECT_EQ(policies::effective_policy(context, row.id), row.expected) << row.id;
  context.per_tool.clear();
  EXPECT_EQ(policies::effective_policy(context, ""), ToolPolicy::prune_optional);
}

// When `pruning.tools.policy` is an object, it is read alone, even if empty, and `pruning.policy`
// is ignored; otherwise `pruning.policy` is read. Fields it leaves unset or unparsable
// ("prune-all") take `defaults.*_tool_policy`, and then the shipped defaults. `per_tool` comes
// from the first-choice object when that is an object, else from `pruning.per_tool`, never from
// `pruning.policy`. Members that are not parsable names are skipped.
TEST_F(PolicyModelTest, ContextFromSettings) {
  struct Row {
    const char* name;
    const char* settings;
    ToolPolicy system;
    ToolPolicy mcp;
    std::vector<std::pair<std::string, ToolPolicy>> per_tool;
  };
  const Row rows[] = {
      {"not an object", "[1]", ToolPolicy::prune_optional, ToolPolicy::prune_all, {}},
      {"empty", "{}", ToolPolicy::prune_optional, ToolPolicy::prune_all, {}},
      {"first-choice object read alone",
       R"({"pruning": {"tools": {"policy": {"system_tool": "prune_all"}},
                       "policy": {"mcp_tool": "always_include"}}})",
       ToolPolicy::prune_all, ToolPolicy::prune_all, {}},
      {"fallback when first choice is a string",
       R"({"pruning": {"tools": {"policy": "x"}, "policy": {"mcp_tool": "prune_all_descriptions"}}})",
       ToolPolicy::prune_optional, ToolPolicy::prune_all_descriptions, {}},
      {"empty first choice yields nothing",
       R"({"pruning": {"tools": {"policy": {}}, "policy": {"system_tool": "prune_all"}}})",
       ToolPolicy::prune_optional, ToolPolicy::prune_all, {}},
      {"defaults fill what is unset",
       R"({"pruning": {"policy": {"system_tool": "prune-all", "mcp_tool": "prune_optional"}},
           "defaults": {"system_tool_policy": "always_include", "mcp_tool_policy": "always_include"}})",
       ToolPolicy::always_include, ToolPolicy::prune_optional, {}},
      {"defaults that do not parse",
       R"({"defaults": {"system_tool_policy": "nope", "mcp_tool_policy": 3}})",
       ToolPolicy::prune_optional, ToolPolicy::prune_all, {}},
      {"per_tool under pruning.policy is not read",
       R"({"pruning": {"policy": {"per_tool": {"a": "prune_all"}}}})",
       ToolPolicy::prune_optional, ToolPolicy::prune_all, {}},
      {"per_tool under pruning, bad members skipped",
       R"({"pruning": {"per_tool": {"a": "prune_all", "b": 2, "c": "PRUNE_ALL", "d": "always_include"}}})",
       ToolPolicy::prune_optional, ToolPolicy::prune_all,
       {{"a", ToolPolicy::prune_all}, {"d", ToolPolicy::always_include}}},
      {"first-choice per_tool wins",
       R"({"pruning": {"tools": {"policy": {"per_tool": {"x": "prune_all"}}},
                       "per_tool": {"y": "prune_all"}}})",
       ToolPolicy::prune_optional, ToolPolicy::prune_all, {{"x", ToolPolicy::prune_all}}},
      {"first-choice per_tool that is not an object falls back",
       R"({"pruning": {"tools": {"policy": {"per_tool": 1}}, "per_tool": {"y": "prune_all"}}})",
       ToolPolicy::prune_optional, ToolPolicy::prune_all, {{"y", ToolPolicy::prune_all}}},
  };
  for (const Row& row : rows) {
    const PolicyContext context = policies::policy_context_from_values(parse(row.settings));
    EXPECT_EQ(context.system_policy, row.system) << row.name;
    EXPECT_EQ(context.mcp_policy, row.mcp) << row.name;
    EXPECT_EQ(context.per_tool.size(), row.per_tool.size()) << row.name;
    for (const auto& [id, policy] : row.per_tool) {
      const auto it = context.per_tool.find(id);
      ASSERT_NE(it, context.per_tool.end()) << row.name << ": " << id;
      EXPECT_EQ(it->second, policy) << row.name << ": " << id;
    }
  }
}

// An empty list passes through. A single tool whose effective policy is not `always_include`
// blocks it: "mcp__srv__x" resolves to `prune_all`, and a null name becomes the id "null", which
// maps to `prune_optional`.
TEST(PassThrough, OnlyNamedToolsCount) {
  PolicyContext context;
  context.system_policy = ToolPolicy::always_include;
  context.mcp_policy = ToolPolicy::prune_all;
  context.per_tool = {{"null", ToolPolicy::prune_optional}};
  struct Row {
    const char* tools;
    bool expected;
  };
  const Row rows[] = {
      {"[]", true},
      {R"([1, "mcp__a", {"name": ""}, {"description": "x"}])", true},
      {R"([{"name": "search"}, {"name": "other"}])", true},
      {R"([{"name": "search"}, {"name": "mcp__srv__x"}])", false},
      {R"([{"name": null}])", false},  // the tool id "null"
      {R"([{"name": 5}])", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(policies::request_pass_through(context, parse_list(row.tools)), row.expected) << row.tools;
  }
}

// `tools_for_catalog` drops only named tools whose effective policy is `always_include` ("t"). An
// object with "id" but no "name" stays. `entries_for_policy` keeps "t" but drops that nameless
// object, and keeps non-objects.
TEST(CatalogSelection, LeavesOutAlwaysIncludedOnly) {
  PolicyContext context;
  context.per_tool = {{"t", ToolPolicy::always_include}, {"u", ToolPolicy::prune_all}};
  const auto tools = parse_list(R"([3, {"name": ""}, {"name": "t"}, {"name": "u"}, {"id": "t"}, "t"])");
  EXPECT_EQ(text(JsonValue(policies::tools_for_catalog(context, tools))),
            R"([3,{"name":""},{"name":"u"},{"id":"t"},"t"])");
  EXPECT_EQ(text(JsonValue(policies::entries_for_policy(context, tools))),
            R"([3,{"name":""},{"name":"t"},{"name":"u"},"t"])");

  // The case of the examples: a number, an empty name and an always_include t.
  EXPECT_EQ(text(JsonValue(policies::tools_for_catalog(context, parse_list(R"([1, {"name": ""}, {"name": "t"}])")))),
            R"([1,{"name":""}])");
}

}  // namespace
