/*
 * Checks the catalog index built from tool entries. The index is a file map keyed by relative
 * path, holding tools.json, full and decomposed schemas and one markdown file per enum value. The
 * tests also cover its dict form with json, md and tools lists, enum deduplication, the JSON round
 * trip and the tool count read back from a dict. Expected results come from a fixture directory
 * and from inline tables. Some tests change the global path settings, and the fixture resets them
 * after each test so later keys use defaults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json_testing.hpp"
#include "build.hpp"
#include "paths.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace {

namespace fs = std::filesystem;
using support::json::to_string;

using json_testing::parse;

// Parses a JSON array into its elements.
std::vector<JsonValue> parse_list(std::string_view text) { return parse(text).get<std::vector<JsonValue>>(); }

// Collects and sorts the keys so that comparisons do not depend on the order in which the file map
// yields them.
std::vector<std::string> sorted_keys(const build::FileMap& files) {
  std::vector<std::string> keys;
  for (const auto& [key, text] : files) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

struct CatalogIndexTest : ::testing::Test {
  // Resets the global path settings to a default-built configuration, undoing any paths::configure
  // call made inside a test.
  void TearDown() override { paths::configure({}); }
};

// The small fixture holds tools.input.json and an expected/ tree with the exact text of each file
// the index should produce.
const fs::path kSmall = fs::path(KELVO_FIXTURES_DIR) / "catalog" / "small";

// A missing file fails the test but returns an empty string, so the remaining checks still run.
std::string read(const fs::path& path) {
  auto text = support::files::read_text(path);
  EXPECT_TRUE(text.has_value()) << path;
  return text.value_or("");
}

// Every file under expected/ must be produced with identical text, and no other key may appear.
// The fixture has 10 files for 2 tools.
TEST_F(CatalogIndexTest, SmallCatalogMatchesExpectedFiles) {
  const auto index = tool_entries::build_catalog_from_tools(parse_list(read(kSmall / "tools.input.json")));

  std::map<std::string, std::string> expected;
  const fs::path root = kSmall / "expected";
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // generic_string gives forward slashes, matching the form of the index keys.
    if (item.is_regular_file()) expected.emplace(item.path().lexically_relative(root).generic_string(), read(item));
  }
  ASSERT_EQ(expected.size(), 10u);
  std::vector<std::string> expected_keys;
  for (const auto& [key, text] : expected) expected_keys.push_back(key);
  EXPECT_EQ(sorted_keys(index.files), expected_keys);
  for (const auto& [key, text] : expected) {
    const auto it = index.files.find(key);
    ASSERT_NE(it, index.files.end()) << key;
    EXPECT_EQ(it->second, text) << key;
  }
  EXPECT_EQ(index.tools.size(), 2u);
}

TEST_F(CatalogIndexTest, SmallCatalogDict) {
  const auto index = tool_entries::build_catalog_from_tools(parse_list(read(kSmall / "tools.input.json")));
  // The prefix goes in front of every file_path. The dict has exactly the md, json and tools
  // members.
  const JsonValue dict = index.to_catalog_dict_with_prefix("catalog");
  ASSERT_EQ(dict.size(), 3u);
  EXPECT_EQ(to_string(dict.at("md")),
            R"([{"content":"fast","end_line":1,"file_path":"catalog/schemas/decomposed/fast.md","id":"fast",)"
            R"("language":"markdown","score":1.0,"start_line":1},)"
            R"({"content":"slow","end_line":1,"file_path":"catalog/schemas/decomposed/slow.md","id":"slow",)"
            R"("language":"markdown","score":1.0,"start_line":1}])");
  EXPECT_EQ(to_string(dict.at("tools")), to_string(JsonValue(index.tools)));

  // The rows list the decomposed json chunks in key order. The id and name are the tool id taken
  // from the path, and lines is the chunk's end_line.
  struct Row {
    const char* key;
    const char* id;
    std::uint64_t lines;
  } rows[] = {
      {"schemas/decomposed/alpha.json", "alpha", 17},
      {"schemas/decomposed/alpha/filter.json", "alpha", 19},
      {"schemas/decomposed/alpha/filter/mode.json", "alpha", 19},
      {"schemas/decomposed/beta.json", "beta", 16},
      {"schemas/decomposed/beta/timeout.json", "beta", 12},
  };
  const JsonValue& chunks = dict.at("json");
  ASSERT_EQ(chunks.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const JsonValue& chunk = chunks[i];
    const std::string text = read(kSmall / "expected" / rows[i].key);
    // Content is checked on its own because it holds parsed JSON rather than file text. The
    // remaining fields are compared as one string.
    JsonValue fields = chunk;
    fields.erase("content");
    EXPECT_EQ(to_string(fields), R"({"end_line":)" + std::to_string(rows[i].lines) +
                                     R"(,"file_path":"catalog/)" + rows[i].key + R"(","id":")" + rows[i].id +
                                     R"(","language":"json","name":")" + rows[i].id +
                                     R"(","score":1.0,"start_line":1})");
    // Parsing the expected file and rendering it compactly makes the comparison ignore the file's
    // whitespace.
    EXPECT_EQ(to_string(chunk.at("content")), to_string(parse(text))) << rows[i].key;
  }
}

// One tool gives its full schema, a decomposed root, tools.json and one markdown file per enum
// value. Here opt gets a property file, while the required req does not.
TEST_F(CatalogIndexTest, OneToolWithEnumHasSixFiles) {
  const auto index = tool_entries::build_catalog_from_tools(parse_list(R"([{"name": "mytool", "input_schema":
      {"properties": {"req": {}, "opt": {"enum": ["x", "y"]}}, "required": ["req"]}}])"));
  EXPECT_EQ(sorted_keys(index.files),
            (std::vector<std::string>{"schemas/decomposed/mytool.json", "schemas/decomposed/mytool/opt.json",
                                      "schemas/decomposed/x.md", "schemas/decomposed/y.md", "schemas/full/mytool.json",
                                      "tools.json"}));
}

// Deduplication compares compact JSON text, so "3" and 3, or 1 and 1.0, stay distinct. The result
// is sorted by that text: "\"3\"" comes before "\"a\"", and both come before 3, because the quote
// sign sorts below digits.
TEST(DedupeEnums, ByCompactTextThenSorted) {
  struct Row {
    const char* enums;
    const char* deduped;
    std::vector<std::string> md_keys;
  } rows[] = {
      {R"(["a", "a", 3, "3"])", R"(["3","a",3])", {"schemas/decomposed/3.md", "schemas/decomposed/a.md"}},
      {R"([1, 1.0, 1])", R"([1,1.0])", {"schemas/decomposed/1.0.md", "schemas/decomposed/1.md"}},
      {R"([null, "null", {"b": 1, "a": [true]}])", R"(["null",null,{"a":[true],"b":1}])",
       {"schemas/decomposed/null.md", R"(schemas/decomposed/{"a":[true],"b":1}.md)"}},
      {R"(["b/c", "..", ""])", R"(["","..","b/c"])",
       {"schemas/decomposed/...md", "schemas/decomposed/.md", "schemas/decomposed/b/c.md"}},
      {"[]", "[]", {}},
  };
  for (const auto& row : rows) {
    const auto enums = parse_list(row.enums);
    EXPECT_EQ(to_string(JsonValue(build::dedupe_enums(enums))), row.deduped) << row.enums;
    // Markdown keys use a string's own characters and other values' compact text. So "" gives
    // ".md", ".." gives "...md" and "b/c" gives a nested path. With no entries, tools.json is the
    // only other file.
    auto index = build::build_catalog_index({}, enums);
    index.files.erase("tools.json");
    EXPECT_EQ(sorted_keys(index.files), row.md_keys) << row.enums;
    for (const auto& [key, text] : index.files) {
      // The file holds the value text its name was made of.
      EXPECT_EQ("schemas/decomposed/" + text + ".md", key);
    }
  }
}

// Of two entries with id "t", the later one supplies the full schema and the decomposed root.
// Property files from both remain, and a shared one (b) takes the later text. An entry without id
// is filed under the empty id, giving keys like "schemas/decomposed//opt.json".
TEST_F(CatalogIndexTest, DuplicateIdsLaterWinsAndMissingIds) {
  const auto index = build::build_catalog_index(parse_list(R"([
      {"id": "t", "full_schema": {"description": "first", "inputSchema": {"properties": {"a": {}, "b": {"type": "x"}}}}},
      {"id": "t", "full_schema": {"description": "second", "inputSchema": {"properties": {"b": {"type": "y"}, "c": {}}}}},
      {"full_schema": {"inputSchema": {"properties": {"opt": {}}}}},
      7
  ])"),
                                                {});
  EXPECT_EQ(sorted_keys(index.files),
            (std::vector<std::string>{"schemas/decomposed/.json", "schemas/decomposed//opt.json",
                                      "schemas/decomposed/t.json", "schemas/decomposed/t/a.json",
                                      "schemas/decomposed/t/b.json", "schemas/decomposed/t/c.json", "schemas/full/.json",
                                      "schemas/full/t.json", "tools.json"}));
  EXPECT_EQ(parse(index.files.at("schemas/full/t.json")).at("description"), "second");
  EXPECT_EQ(parse(index.files.at("schemas/decomposed/t.json")).at("description"), "second");
  // A property file keeps the schema path down to its own property only, here b under properties.
  EXPECT_EQ(to_string(parse(index.files.at("schemas/decomposed/t/b.json")).at("inputSchema")),
            R"({"properties":{"b":{"type":"y"}}})");
  // tools.json lists all four input items, the duplicate id and the bare 7 included.
  EXPECT_EQ(parse(index.files.at("tools.json")).size(), 4u);
  // The value 7 has no id: its (empty) decomposed root replaces the one of the id-less entry.
  EXPECT_EQ(to_string(parse(index.files.at("schemas/decomposed/.json"))),
            R"({"description":"","id":"","inputSchema":null,"name":""})");
}

// One key names one file: the files of one tool that share it merge, each
// property at its place; of two entries with one id the later wins.
TEST_F(CatalogIndexTest, SamePropertyTwiceInOneToolMergesIntoOneFile) {
  const auto index = build::build_catalog_index(parse_list(R"([{"id": "t", "full_schema": {"inputSchema":
      {"anyOf": [{"properties": {"p": {"type": "first"}}}], "properties": {"p": {"type": "last"}}}}}])"),
                                                {});
  // The merged property file keeps p at both places it appears, the anyOf branch and the top-level
  // properties.
  EXPECT_EQ(to_string(parse(index.files.at("schemas/decomposed/t/p.json")).at("inputSchema")),
            R"({"anyOf":[{"properties":{"p":{"type":"first"}}}],"properties":{"p":{"type":"last"}}})");
}

TEST_F(CatalogIndexTest, ConfiguredConstantsShapeKeys) {
  // decomposed_prefix goes before tool roots and markdown keys, and decomposed_root before
  // property directories. So the root is "d//t.js" while the property is "d/t/o.js". The full
  // schema takes the new extension, and tools.json keeps its name.
  paths::configure({.json_ext = ".js", .md_ext = ".txt", .decomposed_prefix = "d//", .decomposed_root = "d"});
  const auto index = tool_entries::build_catalog_from_tools(
      parse_list(R"([{"name": "t", "parameters": {"properties": {"o": {"enum": ["v"]}}}}])"));
  EXPECT_EQ(sorted_keys(index.files), (std::vector<std::string>{"d//t.js", "d//v.txt", "d/t/o.js",
                                                                "schemas/full/t.js", "tools.json"}));
}

TEST_F(CatalogIndexTest, DictListsOnlyUsableDecomposedFiles) {
  // Only string file values are read, so "skipped" is dropped and 9 files remain. A tools member
  // that is not a list gives no tools.
  const auto index = build::catalog_index_from_value(parse(R"({"files": {
      "schemas/decomposed/arr.json": "[1]",
      "schemas/decomposed/bad.json": "{oops",
      "schemas/decomposed/noid/x.json": "{\n  \"a\": 1\n}\n",
      "schemas/decomposed/numid.json": "{\"id\": 5}",
      "schemas/decomposed/other.txt": "{}",
      "schemas/decomposed/.md": "",
      "schemas/decomposed/two.md": "a\nb",
      "schemas/full/t.json": "{\"id\": \"t\"}",
      "tools.json": "[]",
      "skipped": 3
  }, "tools": {"a": 1}})"));
  EXPECT_TRUE(index.tools.empty());
  EXPECT_EQ(index.files.size(), 9u);

  // With an empty prefix, each file_path starts with "/".
  const JsonValue dict = index.to_catalog_dict_with_prefix("");
  // Only decomposed .json files whose text parses to an object become chunks, so "[1]", "{oops",
  // other.txt and the full schema are left out. The content's id member is used when present, else
  // the first path component (noid). end_line is 3 for noid/x.json, whose trailing newline adds no
  // line.
  EXPECT_EQ(to_string(dict.at("json")),
            R"([{"content":{"a":1},"end_line":3,"file_path":"/schemas/decomposed/noid/x.json","id":"noid",)"
            R"("language":"json","name":"noid","score":1.0,"start_line":1},)"
            R"({"content":{"id":5},"end_line":1,"file_path":"/schemas/decomposed/numid.json","id":5,)"
            R"("language":"json","name":5,"score":1.0,"start_line":1}])");
  // Markdown chunks keep end_line 1 even for two lines, and the file ".md" keeps ".md" as its id.
  EXPECT_EQ(to_string(dict.at("md")),
            R"([{"content":"","end_line":1,"file_path":"/schemas/decomposed/.md","id":".md",)"
            R"("language":"markdown","score":1.0,"start_line":1},)"
            R"({"content":"a\nb","end_line":1,"file_path":"/schemas/decomposed/two.md","id":"two",)"
            R"("language":"markdown","score":1.0,"start_line":1}])");
  EXPECT_EQ(to_string(dict.at("tools")), "[]");
}

TEST_F(CatalogIndexTest, EmptyJsonExtensionDoesNotHang) {
  // Stripping an empty extension repeatedly would never end; it removes nothing.
  paths::configure({.json_ext = ""});
  // A tool named "t.json" keeps that name in its keys, and its property file "o" gets no
  // extension.
  auto index = tool_entries::build_catalog_from_tools(parse_list(R"([{"name": "t.json", "input_schema": {"properties": {"o": {}}}}])"));
  EXPECT_EQ(sorted_keys(index.files), (std::vector<std::string>{"schemas/decomposed/t.json",
                                                                "schemas/decomposed/t.json/o", "schemas/full/t.json",
                                                                "tools.json"}));
  // A decomposed file without extension still becomes a json chunk, sorted first with id "plain".
  index.files.emplace("schemas/decomposed/plain/x", "{}");
  const JsonValue dict = index.to_catalog_dict_with_prefix("c");
  ASSERT_EQ(dict.at("json").size(), 3u);
  EXPECT_EQ(dict.at("json")[0].at("id"), "plain");
  // The dict's tools list has one element, and that length is the count returned.
  EXPECT_EQ(build::catalog_tool_count(dict), 1u);
  // With no tools member, the one chunk path gives a single tool id.
  EXPECT_EQ(build::catalog_tool_count(parse(R"({"json": [{"file_path": "c/schemas/decomposed/a.json.json"}]})")), 1u);
}

TEST_F(CatalogIndexTest, JsonFormRoundTrips) {
  const auto index = tool_entries::build_catalog_from_tools(parse_list(read(kSmall / "tools.input.json")));
  // The value holds files and tools, and reading it back gives equal files and tools. A value that
  // is not an object reads as an empty index.
  const JsonValue value = index.to_value();
  EXPECT_EQ(value.size(), 2u);
  const auto back = build::catalog_index_from_value(value);
  EXPECT_EQ(back.files, index.files);
  EXPECT_EQ(to_string(JsonValue(back.tools)), to_string(JsonValue(index.tools)));
  EXPECT_TRUE(build::catalog_index_from_value(JsonValue("x")).files.empty());
}

// A non-empty tools list is counted by its length; otherwise ids from the json chunks are counted.
// A path below schemas/decomposed/ counts its first component, so a, a and b give 2. Numeric or
// empty ids count nothing. Ids and names are pooled, so n, m and k give 3. Anything but an object
// gives 0.
TEST(CatalogToolCount, ToolsThenChunkIds) {
  struct Row {
    const char* value;
    std::uint64_t count;
  } rows[] = {
      {R"({"tools": [1, 2, 3], "json": [{"id": "x"}]})", 3},
      {R"({"tools": [], "json": [{"file_path": "catalog/schemas/decomposed/a.json"},
          {"file_path": "/x/schemas/decomposed/a/p.json"}, {"file_path": "schemas/decomposed/b/q/r.json"}]})",
       2},
      {R"({"json": [{"id": 5}, {"id": 5, "name": "n"}, {"id": ""}, "text", 3]})", 0},
      {R"({"json": [{"name": "n"}, {"id": "n"}, {"file_path": "", "name": "m"}, {"file_path": 3, "id": "k"}]})", 3},
      {R"({"json": [{"file_path": "other/t.json"}, {"file_path": "other/u.json"}]})", 1},
      {R"({"tools": {}, "json": {}})", 0},
      {R"({})", 0},
      {R"([1, 2])", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(build::catalog_tool_count(parse(row.value)), row.count) << row.value;
}

}  // namespace
