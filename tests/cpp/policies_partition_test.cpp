/*
 * Checks splitting a catalog dict by policy. `partition_catalog` moves the root chunks of tools
 * whose scoring policy is `prune_optional`, together with the md chunks whose content matches
 * those tools' required enum values, into a part. The part also records required enum values for
 * system tools, for MCP tools and per tool. `merge_catalog` appends a part back onto a rest, and
 * `catalog_needs_partition` predicts whether any chunk would move. The readers at the end turn the
 * stored lists into sets of value text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policies.hpp"
#include "policies_fixture.hpp"

namespace {

using policies::PolicyContext;
using policies::ToolPolicy;
using policies_fixture::parse;
using policies_fixture::sorted;
using policies_fixture::text;

// Builds a context with explicit system and MCP policies, so results do not depend on the runtime
// defaults.
PolicyContext context_of(ToolPolicy system, ToolPolicy mcp, policies::PerToolPolicies per_tool = {}) {
  PolicyContext context;
  context.system_policy = system;
  context.mcp_policy = mcp;
  context.per_tool = std::move(per_tool);
  return context;
}

// "file_path" of each chunk (md chunks by "content"), in list order.
std::string listed(const JsonValue& list) {
  std::string out;
  for (const JsonValue& chunk : list) {
    if (!out.empty()) out += ' ';
    if (const std::string* path = support::json::find_string(chunk, "file_path")) {
      // Adding 11, the length of "decomposed/", prints just the tail after the last "decomposed/",
      // such as "search/filter.json".
      out += path->substr(path->rfind("decomposed/") + 11);
    } else {
      out += text(chunk);
    }
  }
  return out;
}

// With system `prune_optional`, "search.json" moves, and so do the md chunks whose content is one
// of search's required values ("2", "deep", "fast"). The MCP tool under `prune_all` stays. A
// description variant folds to `prune_optional`, so the MCP row moves `mcp__srv__x`. In the third
// row the value "2", required by both tools, moves a single "2.md".
TEST(Partition, MovesPruneOptionalRootsWithTheirEnumFiles) {
  const JsonValue dict = policies_fixture::catalog_dict();
  const std::string before = text(dict);
  struct Row {
    const char* name;
    PolicyContext context;
    const char* rest_json;
    const char* part_json;
    const char* rest_md;
    const char* part_md;
    const char* system_values;
    const char* mcp_values;
    const char* by_tool;
  };
  const Row rows[] = {
      {"system prune_optional",
       context_of(ToolPolicy::prune_optional, ToolPolicy::prune_all),
       "mcp__srv__x.json mcp__srv__x/note.json search/filter.json search/filter/kind.json", "search.json",
       "code.md doc.md low.md", "2.md deep.md fast.md", R"(["2","deep","fast"])", "[]",
       R"({"search":["2","deep","fast"]})"},
      {"MCP prune_optional_descriptions",
       context_of(ToolPolicy::prune_all, ToolPolicy::prune_optional_descriptions),
       "mcp__srv__x/note.json search.json search/filter.json search/filter/kind.json", "mcp__srv__x.json",
       "code.md deep.md doc.md fast.md", "2.md low.md", "[]", R"(["2","low"])", R"({"mcp__srv__x":["2","low"]})"},
      {"both: 2 and \"2\" are one text",
       context_of(ToolPolicy::prune_optional, ToolPolicy::prune_optional),
       "mcp__srv__x/note.json search/filter.json search/filter/kind.json", "mcp__srv__x.json search.json",
       "code.md doc.md", "2.md deep.md fast.md low.md", R"(["2","deep","fast"])", R"(["2","low"])",
       R"({"mcp__srv__x":["2","low"],"search":["2","deep","fast"]})"},
      {"per-tool entry only",
       context_of(ToolPolicy::prune_all, ToolPolicy::always_include, {{"mcp__srv__x", ToolPolicy::prune_optional}}),
       "mcp__srv__x/note.json search.json search/filter.json search/filter/kind.json", "mcp__srv__x.json",
       "code.md deep.md doc.md fast.md", "2.md low.md", "[]", R"(["2","low"])", R"({"mcp__srv__x":["2","low"]})"},
  };
  for (const Row& row : rows) {
    const auto [rest, part] = policies::partition_catalog(dict, row.context);
    EXPECT_EQ(listed(rest.at("json")), row.rest_json) << row.name;
    EXPECT_EQ(listed(part.at("json")), row.part_json) << row.name;
    EXPECT_EQ(listed(rest.at("md")), row.rest_md) << row.name;
    EXPECT_EQ(listed(part.at("md")), row.part_md) << row.name;
    EXPECT_EQ(text(part.at("system_required_enum_values")), row.system_values) << row.name;
    EXPECT_EQ(text(part.at("mcp_required_enum_values")), row.mcp_values) << row.name;
    EXPECT_EQ(text(part.at("required_enum_values_by_tool")), row.by_tool) << row.name;
    EXPECT_EQ(part.size(), 5u) << row.name;
    // Other members stay with the rest.
    EXPECT_EQ(text(rest.at("tools")), text(dict.at("tools"))) << row.name;
    // The part always has its five members, while the rest keeps the dict's other members
    // alongside `json` and `md`.
    EXPECT_EQ(rest.size(), 3u) << row.name;

    // Merging back puts the moved chunks after the rest's, unchanged.
    const JsonValue merged = policies::merge_catalog(rest, part);
    EXPECT_EQ(listed(merged.at("json")), std::string(row.rest_json) + " " + row.part_json) << row.name;
    EXPECT_EQ(text(merged.at("system_required_enum_values")), row.system_values) << row.name;
  }
  // Partitioning works on copies: the fixture dict's text is unchanged after every row.
  EXPECT_EQ(text(dict), before);
}

// With no tool under `prune_optional`, the rest equals the input and the part is an empty object.
// A non-object catalog is returned as it is.
TEST(Partition, NoPartitionNeeded) {
  const JsonValue dict = policies_fixture::catalog_dict();
  const PolicyContext context = context_of(ToolPolicy::always_include, ToolPolicy::prune_all);
  EXPECT_FALSE(policies::catalog_needs_partition(dict, context));
  const auto [rest, part] = policies::partition_catalog(dict, context);
  EXPECT_EQ(text(rest), text(dict));
  EXPECT_EQ(text(part), "{}");

  const auto [rest_of_string, part_of_string] = policies::partition_catalog(parse(R"("x")"), context);
  EXPECT_EQ(text(rest_of_string), R"("x")");
  EXPECT_EQ(text(part_of_string), "{}");
}

// A system or MCP policy that scores as `prune_optional` needs a partition even with no `json`
// list. A per-tool policy needs one only if some object chunk in an array `json` has that tool id,
// and a chunk without "id" has the id "".
TEST(Partition, NeedsPartitionTests) {
  const JsonValue dict = policies_fixture::catalog_dict();
  struct Row {
    const char* name;
    JsonValue catalog;
    PolicyContext context;
    bool expected;
  };
  const Row rows[] = {
      {"system description variant, no json", parse(R"({"md": 1})"),
       context_of(ToolPolicy::prune_optional_descriptions, ToolPolicy::prune_all), true},
      {"no prune_optional anywhere", dict, context_of(ToolPolicy::prune_all, ToolPolicy::prune_all_descriptions),
       false},
      {"per-tool prune_optional of a listed tool", dict,
       context_of(ToolPolicy::prune_all, ToolPolicy::prune_all, {{"search", ToolPolicy::prune_optional_descriptions}}),
       true},
      {"per-tool prune_optional of an unlisted tool", dict,
       context_of(ToolPolicy::prune_all, ToolPolicy::prune_all, {{"other", ToolPolicy::prune_optional}}), false},
      {"json not an array", parse(R"({"json": {}})"),
       context_of(ToolPolicy::prune_all, ToolPolicy::prune_all, {{"", ToolPolicy::prune_optional}}), false},
      {"non-object chunk ignored", parse(R"({"json": [1]})"),
       context_of(ToolPolicy::prune_all, ToolPolicy::prune_all, {{"", ToolPolicy::prune_optional}}), false},
      {"chunk without id has the empty tool id", parse(R"({"json": [{}]})"),
       context_of(ToolPolicy::prune_all, ToolPolicy::prune_all, {{"", ToolPolicy::prune_optional}}), true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(policies::catalog_needs_partition(row.catalog, row.context), row.expected) << row.name;
  }
}

// Without a `json` list the rest gets empty `json` and `md` lists and loses the old per-tool map.
// Property chunks never move, and non-object chunks are dropped from both sides. The MCP or system
// list is chosen by the chunk's "id", while the per-tool key comes from the path. md content
// matches by value text: "true" matches true and 1.5 matches "1.5", but "1.50" does not.
TEST(Partition, EdgeShapes) {
  struct Row {
    const char* name;
    const char* catalog;
    PolicyContext context;
    const char* rest;
    const char* part;
  };
  const Row rows[] = {
      {"no json at all", R"({"other": 1, "required_enum_values_by_tool": {"a": []}})",
       context_of(ToolPolicy::prune_optional_descriptions, ToolPolicy::prune_all),
       R"({"json":[],"md":[],"other":1})",
       R"({"json":[],"mcp_required_enum_values":[],"md":[],"required_enum_values_by_tool":{},)"
       R"("system_required_enum_values":[]})"},
      {"property chunk of a per-tool prune_optional tool stays",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/search/filter.json", "id": "search"}]})",
       context_of(ToolPolicy::prune_all, ToolPolicy::always_include, {{"search", ToolPolicy::prune_optional}}),
       R"({"json":[{"file_path":"catalog/schemas/decomposed/search/filter.json","id":"search"}],"md":[]})",
       R"({"json":[],"mcp_required_enum_values":[],"md":[],"required_enum_values_by_tool":{},)"
       R"("system_required_enum_values":[]})"},
      {"root without enums, non-objects dropped",
       R"({"json": [1, {"file_path": "schemas/decomposed/plain.json", "content": {"x": 1.0}}],
           "md": [2, {"content": 1}, {"id": "no content"}]})",
       context_of(ToolPolicy::prune_optional, ToolPolicy::prune_all),
       R"({"json":[],"md":[{"content":1},{"id":"no content"}]})",
       R"({"json":[{"content":{"x":1.0},"file_path":"schemas/decomposed/plain.json"}],)"
       R"("mcp_required_enum_values":[],"md":[],"required_enum_values_by_tool":{"plain":[]},)"
       R"("system_required_enum_values":[]})"},
      {"path names an MCP tool, id a system one",
       R"({"json": [{"file_path": "schemas/decomposed/mcp__x.json", "id": "plain",
                     "content": {"enum": [true, null, 1.5, "b"]}}],
           "md": [{"content": "true"}, {"content": "null"}, {"content": 1.5}, {"content": "1.50"}]})",
       context_of(ToolPolicy::prune_optional, ToolPolicy::prune_optional),
       R"({"json":[],"md":[{"content":"1.50"}]})",
       R"({"json":[{"content":{"enum":[true,null,1.5,"b"]},"file_path":"schemas/decomposed/mcp__x.json",)"
       R"("id":"plain"}],"mcp_required_enum_values":[],)"
       R"("md":[{"content":"true"},{"content":"null"},{"content":1.5}],)"
       R"("required_enum_values_by_tool":{"mcp__x":["1.5","b","null","true"]},)"
       R"("system_required_enum_values":["1.5","b","null","true"]})"},
  };
  for (const Row& row : rows) {
    const auto [rest, part] = policies::partition_catalog(parse(row.catalog), row.context);
    EXPECT_EQ(text(rest), row.rest) << row.name;
    EXPECT_EQ(text(part), row.part) << row.name;
  }
}

// `json` and `md` are appended only when the part's member is an array. A base member that is not
// an array is kept as it is, and a missing one is taken from the part. The three required-enum
// members are copied from the part whatever their type. A non-object on either side returns the
// base unchanged, and duplicates are kept.
TEST(MergeCatalog, AppendsListsAndReplacesRequiredMembers) {
  struct Row {
    const char* base;
    const char* part;
    const char* expected;
  };
  const Row rows[] = {
      {R"({"json": [1], "md": [2], "system_required_enum_values": ["old"]})",
       R"({"json": [3], "md": [4], "system_required_enum_values": "any", "required_enum_values_by_tool": null})",
       R"({"json":[1,3],"md":[2,4],"required_enum_values_by_tool":null,"system_required_enum_values":"any"})"},
      {"{}", R"({"json": [1]})", R"({"json":[1]})"},
      {R"({"json": null, "md": 5})", R"({"json": [1], "md": [2]})", R"({"json":null,"md":5})"},
      {R"({"json": [1]})", R"({"json": {}, "md": "x"})", R"({"json":[1]})"},
      {R"({"json": [1]})", "[1]", R"({"json":[1]})"},
      {"[1]", R"({"json": [2]})", "[1]"},
      {R"({"json": [{"a": 1}]})", R"({"json": [{"a": 1}]})", R"({"json":[{"a":1},{"a":1}]})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text(policies::merge_catalog(parse(row.base), parse(row.part))), row.expected) << row.base;
  }
}

TEST(RequiredEnumReaders, SetsByValueText) {
  const JsonValue catalog = parse(R"({
    "system_required_enum_values": ["a", 1, "1", null, {"k": 2}],
    "mcp_required_enum_values": "a",
    "required_enum_values_by_tool": {"t": [true, "true"], "u": null, "v": []}
  })");
  using List = std::vector<std::string>;
  // Values become value text, so 1 and "1" collapse into one entry, null becomes "null" and an
  // object its serialised text. A non-array list reads as empty.
  EXPECT_EQ(sorted(policies::system_required_enum_values(catalog)), (List{"1", "a", "null", R"({"k":2})"}));
  EXPECT_TRUE(policies::mcp_required_enum_values(catalog).empty());
  const auto by_tool = policies::required_enum_values_by_tool(catalog);
  EXPECT_EQ(by_tool.size(), 2u);
  EXPECT_EQ(sorted(by_tool.at("t")), (List{"true"}));
  EXPECT_TRUE(by_tool.at("v").empty());
  EXPECT_FALSE(by_tool.contains("u"));
  // The per-tool reader keeps only members whose value is an array, and a non-object map reads as
  // empty.
  EXPECT_TRUE(policies::required_enum_values_by_tool(parse(R"({"required_enum_values_by_tool": []})")).empty());

  // Only `enum` arrays inside a chunk's "content" are collected, so the top-level `enum` is
  // ignored, and 2.0 stays distinct from the fixture's 2 by its text.
  const JsonValue dict = policies_fixture::catalog_dict();
  std::vector<JsonValue> chunks = dict.at("json").get<std::vector<JsonValue>>();
  chunks.push_back(parse(R"({"content": {"enum": [2.0, "x"]}})"));
  chunks.push_back(parse(R"({"enum": ["not content"]})"));
  EXPECT_EQ(sorted(policies::collect_enum_values_from_chunks(chunks)),
            (List{"2", "2.0", "code", "deep", "doc", "fast", "low", "x"}));
}

}  // namespace
