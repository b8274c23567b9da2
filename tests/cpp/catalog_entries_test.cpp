/*
 * Checks how tool definitions become catalog entries: description truncation against a budget,
 * conversion of single definitions and of lists with the enum values collected from their schemas,
 * and normalization of lists that mix ready entries with raw definitions. Each table-driven test
 * runs rows through one call and compares compact JSON text. In that text keys come out sorted, so
 * expected strings list them alphabetically.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_testing.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace {

using support::json::to_string;

using json_testing::parse;

// Parses JSON text that must be an array and returns its elements, for the calls that take a list
// of definitions.
std::vector<JsonValue> parse_list(const char* text) { return parse(text).get<std::vector<JsonValue>>(); }

// Renders a list as compact JSON text so that a whole list compares as one string.
std::string texts(const std::vector<JsonValue>& values) { return to_string(JsonValue(values)); }

// The rows fix the cut rules by example: 119 characters stay whole at budget 60, while 120 are cut
// to 115 plus "...". With a space at index 2 the text comes back as "ab...". Budgets below 3 leave
// only "...". A non-ASCII character costs more than an ASCII one, so budget 4 keeps one é of five,
// and a tab is not treated as a space.
TEST(TruncateDescription, BudgetRules) {
  const std::string a115(115, 'a');
  const std::string spaced = std::string("ab ").append(112, 'c');  // last space within the first 115 characters
  struct Row {
    const char* name;
    std::string text;
    std::uint64_t budget;
    std::string expected;
  } rows[] = {
      {"119 ASCII kept", std::string(119, 'x'), 60, std::string(119, 'x')},
      {"120 without spaces", a115 + "bbbbb", 60, a115 + "..."},
      {"120 with a space", spaced + "ddddd", 60, "ab..."},
      {"budget 0", "long text", 0, "..."},
      {"budget 1", "long text", 1, "..."},
      {"budget 2", "long text", 2, "..."},
      {"empty with budget 0", "", 0, ""},
      {"budget 3 ASCII start", "hello world", 3, "h..."},
      {"budget 3 non-ASCII start", "élan vital", 3, "..."},
      {"only space is first", " abcdefgh", 3, " ..."},
      {"cut ends with two spaces", "abc  defgh", 5, "abc ..."},
      {"non-ASCII weighs two", "ééééé", 4, "é..."},
      {"tab is no space", "ab\tcdefgh", 4, "ab\t..."},
      {"fits exactly", "abcd", 3, "abcd"},
  };
  for (const auto& row : rows) {
    // The row name is printed on failure, so a broken rule points straight at its row.
    EXPECT_EQ(tool_entries::truncate_description(row.text, row.budget), row.expected) << row.name;
  }
}

// A valid definition needs a non-empty string name, which becomes id, tool and the full_schema
// name. A string description fills summary and full_schema, and any other description gives the
// empty string. Server stays empty, and unknown members such as "extra" are dropped.
TEST(ToolEntries, DefinitionToEntry) {
  struct Row {
    const char* name;
    const char* tool;
    const char* entry;  // compact text, or "" for none
  } rows[] = {
      {"full",
       R"({"name": "t", "description": "Does t", "input_schema": {"type": "object"}, "extra": 1})",
       R"({"full_schema":{"description":"Does t","id":"t","inputSchema":{"type":"object"},"name":"t"},"id":"t","server":"","summary":"Does t","tool":"t"})"},
      {"first present key wins even when null", R"({"name": "t", "input_schema": null, "inputSchema": {"a": 1}})",
       R"({"full_schema":{"description":"","id":"t","inputSchema":null,"name":"t"},"id":"t","server":"","summary":"","tool":"t"})"},
      {"parameters", R"({"name": "t", "description": 5, "parameters": [1]})",
       R"({"full_schema":{"description":"","id":"t","inputSchema":[1],"name":"t"},"id":"t","server":"","summary":"","tool":"t"})"},
      {"no schema", R"({"name": "t"})",
       R"({"full_schema":{"description":"","id":"t","inputSchema":{},"name":"t"},"id":"t","server":"","summary":"","tool":"t"})"},
      {"empty name", R"({"name": ""})", ""},
      {"number name", R"({"name": 3})", ""},
      {"no name", R"({"description": "x"})", ""},
      {"not an object", R"(["name"])", ""},
  };
  for (const auto& row : rows) {
    const auto entry = tool_entries::anthropic_tool_to_catalog_entry(parse(row.tool));
    // An absent entry is shown as the empty string, matching the rows that expect none.
    EXPECT_EQ(entry ? to_string(*entry) : std::string(), row.entry) << row.name;
  }
  // A 130-character description is past the 119 that stay whole, so the summary is 115 characters
  // plus "...". The first argument lands in server.
  const JsonValue long_entry = tool_entries::prepare_tool_entry("srv", "n", std::string(130, 'w'), JsonValue());
  std::string summary(115, 'w');
  summary += "...";
  EXPECT_EQ(*support::json::find_string(long_entry, "summary"), summary);
  EXPECT_EQ(*support::json::find_string(long_entry, "server"), "srv");
}

TEST(ToolEntries, ListsCollectEnumsInOrder) {
  const auto definitions = parse_list(R"([
    {"name": ""}, 7,
    {"name": "a", "input_schema": {"properties": {"m": {"enum": ["x", "x", 1]}}}},
    {"name": "b", "parameters": {"enum": [null]}}
  ])");
  // Invalid items (the empty name, the number 7) are skipped without error. Enum arrays are
  // gathered both from nested properties and from a top-level parameters schema.
  const auto [entries, enums] = tool_entries::anthropic_tools_to_catalog_entries(definitions);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("id"), "a");
  EXPECT_EQ(entries[1].at("id"), "b");
  // Enum values keep their order and their duplicates and may be of any JSON type, so "x" appears
  // twice and both 1 and null stay.
  EXPECT_EQ(texts(enums), R"(["x","x",1,null])");

  // When no item has a usable string name, both result lists come back empty.
  const auto none = tool_entries::anthropic_tools_to_catalog_entries(parse_list(R"([{"name": 1}, {}])"));
  EXPECT_TRUE(none.entries.empty());
  EXPECT_TRUE(none.enums.empty());
}

TEST(ToolEntries, MixedListKeepsReadyEntries) {
  const auto mixed = parse_list(R"([
    {"id": "ready", "full_schema": {"inputSchema": {"enum": ["r"]}}, "custom": true},
    {"id": "bare", "full_schema": {}},
    {"id": "notready", "full_schema": "text"},
    {"id": "", "full_schema": {}, "name": "def"},
    {"name": "plain", "inputSchema": {"enum": [2]}},
    {"name": "first", "parameters": {"enum": [3]}, "input_schema": null, "description": "d"}
  ])");
  // A non-empty string id marks a ready entry, which is taken as is. "notready" has a string
  // full_schema and no name, so it yields nothing, which leaves five entries from six items.
  const auto [entries, enums] = tool_entries::normalize_tools_for_catalog(mixed);
  // Taking the list apart instead of copying it gives the same.
  auto taken = tool_entries::normalize_tools_for_catalog(std::vector<JsonValue>(mixed));
  EXPECT_EQ(texts(taken.entries), texts(entries));
  EXPECT_EQ(texts(taken.enums), texts(enums));
  ASSERT_EQ(entries.size(), 5u);
  // Ready entries are copied whole, extra members and all.
  EXPECT_EQ(to_string(entries[0]), R"({"custom":true,"full_schema":{"inputSchema":{"enum":["r"]}},"id":"ready"})");
  EXPECT_EQ(to_string(entries[1]), R"({"full_schema":{},"id":"bare"})");
  // An empty id is no ready entry: converted as a definition by its name.
  EXPECT_EQ(entries[2].at("id"), "def");
  EXPECT_EQ(entries[3].at("id"), "plain");
  // The first schema key present wins, whatever its value.
  EXPECT_EQ(to_string(entries[4].at("full_schema")), R"({"description":"d","id":"first","inputSchema":null,"name":"first"})");
  // Enums come from a ready entry's full_schema inputSchema ("r") and from a definition's schema
  // (2). The 3 under "first" is lost because the null input_schema is the schema taken.
  EXPECT_EQ(texts(enums), R"(["r",2])");
}

}  // namespace
