/*
 * Checks how `policies` classifies catalog chunks and Anthropic tool definitions. It covers a
 * chunk's tool id and system/MCP class, whether its file path marks a decomposed tool root, an
 * optional property or a direct property, and its survivor key. It also covers splitting tool
 * lists and merging tools by name in request order. Chunks are parsed from JSON text or taken from
 * the fixture's catalog dict, which is built by the catalog build. `ClassifyTest` resets the path
 * settings, because one test changes `json_ext`.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "paths.hpp"
#include "policies.hpp"
#include "policies_fixture.hpp"

namespace {

using policies_fixture::parse;
using policies_fixture::parse_list;
using policies_fixture::text;

// One test here sets `json_ext` to ".js". Resetting afterwards keeps later classification tests on
// ".json".
struct ClassifyTest : ::testing::Test {
  void TearDown() override { paths::configure({}); }
};

// The tool id is the chunk's "id" when present, rendered as value text (null gives "null", 7 gives
// "7"). Otherwise it is "name", otherwise "". A chunk is non-system only when that id starts with
// "mcp__". An empty "id" therefore hides an MCP "name", and `file_path` is not consulted.
TEST(ChunkIdentity, IdThenNameByValueText) {
  struct Row {
    const char* chunk;
    const char* tool_id;
    bool system;
  };
  const Row rows[] = {
      {R"({"id": "", "name": "mcp__srv__x"})", "", true},
      {R"({"id": null, "name": "mcp__srv__x"})", "null", true},
      {R"({"name": "mcp__srv__x"})", "mcp__srv__x", false},
      {R"({"id": "mcp__"})", "mcp__", false},
      {R"({"id": 7})", "7", true},
      {R"({"file_path": "catalog/schemas/decomposed/mcp__a.json"})", "", true},
      {R"("mcp__a")", "", true},
      {"null", "", true},
  };
  for (const Row& row : rows) {
    const JsonValue chunk = parse(row.chunk);
    EXPECT_EQ(policies::chunk_tool_id(chunk), row.tool_id) << row.chunk;
    EXPECT_EQ(policies::is_system_chunk(chunk), row.system) << row.chunk;
    EXPECT_EQ(policies::is_non_system_chunk(chunk), !row.system) << row.chunk;
  }
}

// When `file_path` lies under "schemas/decomposed", the root tool id comes from the path and wins
// over "id" ("search/query.json" with id "other" gives "search"). Otherwise the id or name is
// used. A root is one ".json" component after the prefix. Anything else after it is an optional
// property, including "red.md", and exactly two components make a direct property. The survivor
// key is the decomposed key, else the `file_path` text as given (5 gives "5"), else nullopt.
TEST_F(ClassifyTest, ChunksByFilePath) {
  struct Row {
    const char* chunk;
    const char* root_tool_id;
    bool root;
    bool optional;
    bool direct;
    std::optional<std::string> survivor;
  };
  const Row rows[] = {
      {R"({"file_path": "catalog/schemas/decomposed/search.json"})", "search", true, false, false,
       "schemas/decomposed/search.json"},
      {R"({"file_path": "catalog/schemas/decomposed/search/query.json", "id": "other"})", "search", false, true,
       true, "schemas/decomposed/search/query.json"},
      {R"({"file_path": "schemas/decomposed/search/filter/kind.json"})", "search", false, true, false,
       "schemas/decomposed/search/filter/kind.json"},
      {R"({"file_path": "catalog/schemas/decomposed/red.md"})", "red.md", false, true, false,
       "schemas/decomposed/red.md"},
      {R"({"file_path": "schemas/full/search.json", "name": "n"})", "n", false, false, false,
       "schemas/full/search.json"},
      {R"({"file_path": "schemas/decomposed", "id": "i", "name": "n"})", "i", false, false, false,
       "schemas/decomposed"},
      {R"({"file_path": "", "name": "t"})", "t", false, false, false, ""},
      {R"({"file_path": 5})", "", false, false, false, "5"},
      {R"({"name": "t"})", "t", false, false, false, std::nullopt},
      {R"(["catalog/schemas/decomposed/search.json"])", "", false, false, false, std::nullopt},
  };
  for (const Row& row : rows) {
    const JsonValue chunk = parse(row.chunk);
    EXPECT_EQ(policies::root_tool_id_from_chunk(chunk), row.root_tool_id) << row.chunk;
    EXPECT_EQ(policies::is_decomposed_tool_root_chunk(chunk), row.root) << row.chunk;
    EXPECT_EQ(policies::is_decomposed_optional_property_chunk(chunk), row.optional) << row.chunk;
    EXPECT_EQ(policies::is_direct_root_optional_property_chunk(chunk), row.direct) << row.chunk;
    EXPECT_EQ(policies::chunk_survivor_key_from_entry(chunk), row.survivor) << row.chunk;
  }
}

// Every fixture chunk is either a root or an optional property, never both, and an MCP tool's id
// comes from its path just like a system tool's.
TEST_F(ClassifyTest, FixtureDictClassifies) {
  const JsonValue dict = policies_fixture::catalog_dict();
  struct Row {
    const char* key;
    bool root;
    bool direct;
    const char* tool;
  };
  const Row rows[] = {
      {"search.json", true, false, "search"},
      {"search/filter.json", false, true, "search"},
      {"search/filter/kind.json", false, false, "search"},
      {"mcp__srv__x.json", true, false, "mcp__srv__x"},
      {"mcp__srv__x/note.json", false, true, "mcp__srv__x"},
  };
  for (const Row& row : rows) {
    const JsonValue chunk = policies_fixture::json_chunk(dict, row.key);
    EXPECT_EQ(policies::is_decomposed_tool_root_chunk(chunk), row.root) << row.key;
    EXPECT_EQ(policies::is_decomposed_optional_property_chunk(chunk), !row.root) << row.key;
    EXPECT_EQ(policies::is_direct_root_optional_property_chunk(chunk), row.direct) << row.key;
    EXPECT_EQ(policies::root_tool_id_from_chunk(chunk), row.tool) << row.key;
  }
}

// Lying below a tool folder is enough to be an optional property, but the direct-property test
// also needs the configured extension, so "p.json" fails it under ".js".
TEST_F(ClassifyTest, KeysFollowThePathSettings) {
  paths::PathConfig config;
  config.json_ext = ".js";
  paths::configure(config);
  // With ".js" the file ".../t/p.json" no longer ends with the extension.
  const JsonValue chunk = parse(R"({"file_path": "schemas/decomposed/t/p.json"})");
  EXPECT_TRUE(policies::is_decomposed_optional_property_chunk(chunk));
  EXPECT_FALSE(policies::is_direct_root_optional_property_chunk(chunk));
  EXPECT_TRUE(policies::is_decomposed_tool_root_chunk(parse(R"({"file_path": "schemas/decomposed/t.js"})")));
}

// A tool is MCP when it is an object whose "name" starts with "mcp__". It is system when it is any
// other object, including one with no name or a null name. Non-objects are neither, and
// `split_anthropic_tools` puts them in the non-system list, keeping the input order.
TEST(ToolDefinitions, SystemOrMcp) {
  struct Row {
    const char* tool;
    bool mcp;
    bool system;
  };
  const Row rows[] = {
      {R"({"name": "mcp__srv__x"})", true, false},
      {R"({"name": "b"})", false, true},
      {R"({})", false, true},
      {R"({"name": null})", false, true},
      {"1", false, false},
      {R"("mcp__x")", false, false},
  };
  for (const Row& row : rows) {
    const JsonValue tool = parse(row.tool);
    EXPECT_EQ(policies::anthropic_tool_is_mcp(tool), row.mcp) << row.tool;
    EXPECT_EQ(policies::anthropic_tool_is_system(tool), row.system) << row.tool;
  }

  const auto [non_system, system] =
      policies::split_anthropic_tools(parse_list(R"([1, {"name": "mcp__srv__x"}, {"name": "b"}, {}])"));
  EXPECT_EQ(text(JsonValue(non_system)), R"([1,{"name":"mcp__srv__x"}])");
  EXPECT_EQ(text(JsonValue(system)), R"([{"name":"b"},{}])");
}

// Each object request tool's "name" is looked up first in `second`, then in `first`, by value
// text, so `{"name": 1}` finds key "1" and yields 1.0. A repeated name is emitted again. Unknown
// names ("c", "") and non-object entries are dropped.
TEST(MergeInRequestOrder, SecondMapWinsAndUnknownNamesDrop) {
  const policies::ToolsByName first = {{"a", parse(R"({"from": "first a"})")}, {"b", parse(R"({"from": "first b"})")}};
  const policies::ToolsByName second = {{"a", parse(R"({"from": "second a"})")}, {"1", parse("1.0")}};
  const auto tools =
      parse_list(R"([{"name": "a"}, {"name": "b"}, {"name": "a"}, {"name": "c"}, "a", {"name": ""}, {"name": 1}])");
  EXPECT_EQ(text(JsonValue(policies::merge_tools_preserving_order(tools, first, second))),
            R"([{"from":"second a"},{"from":"first b"},{"from":"second a"},1.0])");
}

}  // namespace
