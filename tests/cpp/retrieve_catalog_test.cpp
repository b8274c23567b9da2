/*
 * Checks the decomposed catalog map and the retrieval helpers that use it. Catalogs are built from
 * a catalog dict, a build index or a raw value, and are resolved to keys. Keys are looked up
 * through a view with per-call overrides, and json schemas are deep-merged up a property path. The
 * tests share path settings through paths::configure, so the fixture resets them after each test.
 * Tool shells are named from a root key.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "paths.hpp"
#include "policies_fixture.hpp"
#include "retrieve.hpp"

namespace {

using policies_fixture::parse;
using policies_fixture::sorted;
using policies_fixture::text;
using retrieve::DecomposedCatalog;

// Sorted so comparisons do not depend on the map's iteration order.
std::vector<std::string> keys_of(const DecomposedCatalog& catalog) {
  std::vector<std::string> out;
  for (const auto& [key, value] : catalog.entries) out.push_back(key);
  return sorted(out);
}

using List = std::vector<std::string>;

// The five json chunks of the shared fixture, each keyed from "schemas/decomposed/" on, whatever
// prefix the source gave.
const List kFixtureKeys = {"schemas/decomposed/mcp__srv__x.json", "schemas/decomposed/mcp__srv__x/note.json",
                           "schemas/decomposed/search.json", "schemas/decomposed/search/filter.json",
                           "schemas/decomposed/search/filter/kind.json"};

struct RetrieveCatalogTest : ::testing::Test {
  // paths::configure sets shared state, so resetting it keeps prefixes from one test out of the
  // next.
  void TearDown() override { paths::configure({}); }
};

TEST_F(RetrieveCatalogTest, DictAndIndexGiveTheSameEntries) {
  const auto index = policies_fixture::catalog_index();
  // The dict's paths carry a "catalog" prefix, yet its keys must equal those of the index, which
  // has none.
  const JsonValue dict = index.to_catalog_dict_with_prefix("catalog");
  const DecomposedCatalog from_dict = DecomposedCatalog::from_catalog_dict(dict);
  const DecomposedCatalog from_index = DecomposedCatalog::from_catalog_index(index);
  const DecomposedCatalog from_value = retrieve::decomposed_catalog_from_value(index.to_value());
  EXPECT_EQ(keys_of(from_dict), kFixtureKeys);
  EXPECT_EQ(keys_of(from_index), kFixtureKeys);
  EXPECT_EQ(keys_of(from_value), kFixtureKeys);
  for (const std::string& key : kFixtureKeys) {
    EXPECT_EQ(text(from_dict.entries.at(key)), text(from_index.entries.at(key))) << key;
    EXPECT_EQ(text(from_value.entries.at(key)), text(from_index.entries.at(key))) << key;
  }
}

TEST_F(RetrieveCatalogTest, FromDictSkipsWhatDoesNotFit) {
  struct Row {
    const char* dict;
    List keys;
    const char* t_content;
  };
  // Two paths that resolve to one key leave the later entry, hence {"v":2.0}. Entries with a path
  // outside the decomposed tree, non-object content, a non-string or missing path, or no object at
  // all are skipped. So are an "md" section, a "json" member that is not an array, and a dict that
  // is not an object.
  const Row rows[] = {
      {R"({"json": [{"file_path": "catalog/schemas/decomposed/t.json", "content": {"v": 1}},
                    {"file_path": "schemas/decomposed/t.json", "content": {"v": 2.0}}]})",
       {"schemas/decomposed/t.json"}, R"({"v":2.0})"},
      {R"({"json": [{"file_path": "tools/t.json", "content": {}},
                    {"file_path": "schemas/decomposed/s.json", "content": "text"},
                    {"file_path": 5, "content": {}},
                    {"content": {}},
                    7]})",
       {}, nullptr},
      {R"({"md": [{"file_path": "schemas/decomposed/t.json", "content": {}}]})", {}, nullptr},
      {R"({"json": {}})", {}, nullptr},
      {"[]", {}, nullptr},
  };
  for (const Row& row : rows) {
    const auto catalog = DecomposedCatalog::from_catalog_dict(parse(row.dict));
    EXPECT_EQ(keys_of(catalog), row.keys) << row.dict;
    if (row.t_content != nullptr) {
      EXPECT_EQ(text(*catalog.find("schemas/decomposed/t.json")), row.t_content);
    }
  }
}

TEST_F(RetrieveCatalogTest, FromIndexTakesDecomposedJsonObjectsOnly) {
  build::CatalogIndex index;
  // Only the first entry qualifies: the others hold an array, text that fails to parse, a
  // non-.json name, a path outside the decomposed prefix, or the prefix not at the start.
  index.files = {{"schemas/decomposed/t.json", R"({"a": 1})"},
                 {"schemas/decomposed/arr.json", "[]"},
                 {"schemas/decomposed/bad.json", "{"},
                 {"schemas/decomposed/red.md", "{}"},
                 {"schemas/full/t.json", "{}"},
                 {"tools.json", "{}"},
                 {"x/schemas/decomposed/y.json", "{}"}};
  EXPECT_EQ(keys_of(DecomposedCatalog::from_catalog_index(index)), (List{"schemas/decomposed/t.json"}));

  // A prefix without the words still gives its keys unchanged.
  paths::PathConfig config;
  // With a custom prefix, keys are taken as stored, and a path with an extra leading component no
  // longer resolves.
  config.decomposed_prefix = "parts/";
  paths::configure(config);
  index.files = {{"parts/t.json", "{}"}, {"schemas/decomposed/t.json", "{}"}};
  const auto catalog = DecomposedCatalog::from_catalog_index(index);
  EXPECT_EQ(keys_of(catalog), (List{"parts/t.json"}));
  EXPECT_EQ(catalog.resolve_key("parts/t.json"), "parts/t.json");
  EXPECT_EQ(catalog.resolve_key("catalog/parts/t.json"), std::nullopt);
}

TEST_F(RetrieveCatalogTest, FromValue) {
  struct Row {
    const char* value;
    List keys;
  };
  // In these rows, a value with "tools" is read as a build index: only string members of an object
  // "files" become entries, so a "json" section beside it adds nothing. Without "tools", each
  // object-valued member becomes an entry under its own name, and array or number members are
  // skipped.
  const Row rows[] = {
      {R"({"json": [{"file_path": "schemas/decomposed/t.json", "content": {}}], "md": [], "tools": []})", {}},
      {R"({"json": [], "md": [], "required_enum_values_by_tool": {}})", {"required_enum_values_by_tool"}},
      {R"({"tools": 1, "files": 2})", {}},
      {R"({"tools": [], "files": {"schemas/decomposed/t.json": "{}", "schemas/decomposed/u.json": 3}})",
       {"schemas/decomposed/t.json"}},
      {R"({"a.json": {"x": 1}, "b": 1})", {"a.json"}},
      {"[1]", {}},
      {R"("s")", {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(keys_of(retrieve::decomposed_catalog_from_value(parse(row.value))), row.keys) << row.value;
  }
}

TEST_F(RetrieveCatalogTest, ResolveKeyTriesTheDecomposedKeyFirst) {
  DecomposedCatalog catalog;
  catalog.entries = {{"schemas/decomposed/t.json", parse("{}")},
                     {"x/schemas/decomposed/t.json", parse("{}")},
                     {"plain.json", parse("1")}};
  struct Row {
    const char* path;
    std::optional<std::string> expected;
  };
  // The part from "schemas/decomposed/" on is tried first, even for a path stored as a key itself.
  // Doubled slashes and "./" there are normalized. Other keys must match exactly, so
  // "./plain.json" finds nothing.
  const Row rows[] = {
      {"x/schemas/decomposed/t.json", "schemas/decomposed/t.json"},
      {"/data/catalog/schemas/decomposed/t.json", "schemas/decomposed/t.json"},
      {"catalog//schemas/decomposed/./t.json", "schemas/decomposed/t.json"},
      {"plain.json", "plain.json"},
      {"./plain.json", std::nullopt},
      {"schemas/decomposed/u.json", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(catalog.resolve_key(row.path), row.expected) << row.path;
  EXPECT_EQ(DecomposedCatalog{}.resolve_key("schemas/decomposed/t.json"), std::nullopt);

  // Overrides of one call are seen first and add keys.
  const DecomposedCatalog::Map overrides = {{"schemas/decomposed/t.json", parse(R"({"o": 1})")},
                                            {"schemas/decomposed/new.json", parse("{}")}};
  // The view reads the overrides before the catalog, so "t.json" shows the override. "new.json"
  // resolves though only the overrides have it, and plain keys still come from the catalog.
  const retrieve::CatalogView view(catalog, &overrides);
  EXPECT_EQ(text(*view.find("schemas/decomposed/t.json")), R"({"o":1})");
  EXPECT_EQ(view.resolve_key("c/schemas/decomposed/new.json"), "schemas/decomposed/new.json");
  EXPECT_EQ(view.resolve_key("plain.json"), "plain.json");
}

TEST_F(RetrieveCatalogTest, ResolveBuildCatalog) {
  const auto index = policies_fixture::catalog_index();
  const JsonValue results = parse(R"({"json": [{"file_path": "r.json"}]})");
  // An empty "json" array, or a catalog that is not an object, gives back the results unchanged. A
  // dict with a non-empty "json" array is returned as it is.
  EXPECT_EQ(text(retrieve::resolve_build_catalog(parse(R"({"json": []})"), results)), text(results));
  EXPECT_EQ(text(retrieve::resolve_build_catalog(parse("[1]"), results)), text(results));
  const JsonValue dict = parse(R"({"json": [1], "other": 2.0})");
  EXPECT_EQ(text(retrieve::resolve_build_catalog(dict, results)), text(dict));

  // An index value is turned into a dict whose paths start with the configured catalog prefix, one
  // json chunk per fixture key.
  paths::PathConfig config;
  config.catalog_prefix = "/srv/cat";
  paths::configure(config);
  const JsonValue listed = retrieve::resolve_build_catalog(index.to_value(), results);
  EXPECT_EQ(text(listed), text(index.to_catalog_dict_with_prefix("/srv/cat")));
  ASSERT_EQ(listed.at("json").size(), 5u);
  for (const JsonValue& chunk : listed.at("json")) {
    EXPECT_TRUE(chunk.at("file_path").get<std::string>().starts_with("/srv/cat/schemas/decomposed/"));
  }
}

TEST(DeepMerge, ObjectsAndBranchesMergeEverythingElseReplaces) {
  struct Row {
    const char* base;
    const char* overlay;
    const char* expected;
  };
  // In these rows, objects merge member by member and anything else in the overlay replaces the
  // base, null and 0.0 included. Arrays under union, "allOf" and "items" members pair up when
  // lengths match. Otherwise an object is merged into the single base branch that holds all its
  // members.
  const Row rows[] = {
      {R"({"a": {"x": 1}, "b": [1, 2]})", R"({"a": {"y": 2}, "b": [3]})", R"({"a":{"x":1,"y":2},"b":[3]})"},
      {R"({"a": {"x": 1}})", R"({"a": "s"})", R"({"a":"s"})"},
      {R"({"a": "s"})", R"({"a": {"x": 1}})", R"({"a":{"x":1}})"},
      {R"({"a": 1})", "5", "5"},
      {R"({"a": 1})", "null", "null"},
      {"[1]", R"({"a": 1})", R"({"a":1})"},
      {R"({"a": 1, "n": 0})", R"({"a": null, "n": 0.0})", R"({"a":null,"n":0.0})"},
      {R"({"d": {"e": {"f": 1, "g": 2}}})", R"({"d": {"e": {"g": 3.5}, "h": true}})",
       R"({"d":{"e":{"f":1,"g":3.5},"h":true}})"},
      // Arrays of branches: one length pairs up; one object element goes into
      // the one branch that has all its members; none or several keep the base.
      {R"({"anyOf": [{"a": 1}, {"b": 2}]})", R"({"anyOf": [{"a": 3}, {"c": 4}]})", R"({"anyOf":[{"a":3},{"b":2,"c":4}]})"},
      {R"({"allOf": [{"a": {"x": 1}}]})", R"({"allOf": [{"a": {"y": 2}}]})", R"({"allOf":[{"a":{"x":1,"y":2}}]})"},
      {R"({"oneOf": ["s", {"a": 1}, {"b": 2, "c": 3}]})", R"({"oneOf": [{"b": 5}]})",
       R"({"oneOf":["s",{"a":1},{"b":5,"c":3}]})"},
      {R"({"items": [{"type": "string"}, {"p": {"x": 1}, "type": "object"}]})", R"({"items": [{"p": {"y": 2}}]})",
       R"({"items":[{"type":"string"},{"p":{"x":1,"y":2},"type":"object"}]})"},
      {R"({"anyOf": [{"a": 1}, {"b": 2}]})", R"({"anyOf": [{"c": 3}]})", R"({"anyOf":[{"a":1},{"b":2}]})"},
      {R"({"anyOf": [{"p": 1, "q": 1}, {"p": 2}]})", R"({"anyOf": [{"p": 3}]})", R"({"anyOf":[{"p":1,"q":1},{"p":2}]})"},
      {R"({"anyOf": [{"p": 1}, {"q": 2}]})", R"({"anyOf": [{"p": 3, "q": 3}]})", R"({"anyOf":[{"p":1},{"q":2}]})"},
      // Padding (false in a union, {} in "allOf" and "items") leaves the base
      // element as it is, a boolean one included.
      {R"({"oneOf": [{"a": 1}, true, {"b": 2}]})", R"({"oneOf": [false, false, {"c": 3}]})",
       R"({"oneOf":[{"a":1},true,{"b":2,"c":3}]})"},
      {R"({"items": [true, {"a": 1}]})", R"({"items": [{}, {"b": 2}]})", R"({"items":[true,{"a":1,"b":2}]})"},
      {R"({"allOf": [{"a": 1}, {"b": 2}]})", R"({"allOf": [{}, {"b": 3}]})", R"({"allOf":[{"a":1},{"b":3}]})"},
      // Padding in the base meeting a branch of a union: both files came
      // without their union, so their branches gather into one; and so does a
      // longer overlay under a one-element base.
      {R"({"oneOf": [{"a": 1}, false]})", R"({"oneOf": [false, {"b": 2}]})", R"({"oneOf":[{"a":1,"b":2}]})"},
      {R"({"oneOf": [{"a": 1}, false, {"c": 3}]})", R"({"oneOf": [false, {"b": 2}, false]})",
       R"({"oneOf":[{"a":1,"b":2,"c":3}]})"},
      {R"({"anyOf": [{"a": 1}]})", R"({"anyOf": [false, {"b": 2}, false]})", R"({"anyOf":[{"a":1,"b":2}]})"},
      {R"({"items": [{"a": 1}, {}]})", R"({"items": [{}, {"b": 2}]})", R"({"items":[{"a":1},{"b":2}]})"},
      // Other lengths of more than one keep the base.
      {R"({"anyOf": [{"a": 1}, {"b": 2}, {"c": 3}]})", R"({"anyOf": [{"a": 4}, {"b": 5}]})",
       R"({"anyOf":[{"a":1},{"b":2},{"c":3}]})"},
      // Anything else replaces: an element that is no object, an empty base,
      // and arrays of any other member.
      {R"({"anyOf": [{"a": 1}, {"b": 2}]})", R"({"anyOf": ["x"]})", R"({"anyOf":["x"]})"},
      {R"({"allOf": []})", R"({"allOf": [{"a": 1}]})", R"({"allOf":[{"a":1}]})"},
      {R"({"anyOf": {"a": 1}})", R"({"anyOf": [{"a": 2}]})", R"({"anyOf":[{"a":2}]})"},
      {R"({"enum": [{"a": 1}, {"b": 2}], "required": ["a", "b"]})", R"({"enum": [{"a": 3}], "required": ["c"]})",
       R"({"enum":[{"a":3}],"required":["c"]})"},
  };
  for (const Row& row : rows) {
    const JsonValue base = parse(row.base);
    const JsonValue overlay = parse(row.overlay);
    // Both inputs are compared with fresh parses afterwards, to show deep_merge returns a new
    // value.
    EXPECT_EQ(text(retrieve::deep_merge(base, overlay)), row.expected) << row.base << " + " << row.overlay;
    EXPECT_EQ(text(base), text(parse(row.base)));
    EXPECT_EQ(text(overlay), text(parse(row.overlay)));
  }
}

// climb_and_merge merges a file's ancestors from the nearest one under the tool root down to the
// file itself, without the root. A missing ancestor is skipped, a path not in the catalog gives
// {}, and a key outside the decomposed root comes back as stored.
TEST_F(RetrieveCatalogTest, ClimbMergesAncestorsBelowTheTool) {
  const DecomposedCatalog fixture = DecomposedCatalog::from_catalog_dict(policies_fixture::catalog_dict());
  const std::string kind = text(*fixture.find("schemas/decomposed/search/filter/kind.json"));
  const std::string filter = text(*fixture.find("schemas/decomposed/search/filter.json"));
  const std::string merged_kind =
      text(retrieve::deep_merge(*fixture.find("schemas/decomposed/search/filter.json"),
                                *fixture.find("schemas/decomposed/search/filter/kind.json")));
  DecomposedCatalog without_filter = fixture;
  without_filter.entries.erase("schemas/decomposed/search/filter.json");
  DecomposedCatalog plain;
  plain.entries = {{"x/y.json", parse(R"({"y": 1})")}, {"x.json", parse(R"({"x": 1})")}};

  struct Row {
    const char* name;
    const char* path;
    const DecomposedCatalog* catalog;
    std::string expected;
  };
  // filter.json is a direct property, so there is nothing to climb.
  const Row rows[] = {
      {"nested file over its parent", "catalog/schemas/decomposed/search/filter/kind.json", &fixture, merged_kind},
      {"parent missing", "/abs/schemas/decomposed/search/filter/kind.json", &without_filter, kind},
      {"direct property: nothing climbed", "catalog/schemas/decomposed/search/filter.json", &fixture, filter},
      {"root file itself", "schemas/decomposed/search.json", &fixture,
       text(*fixture.find("schemas/decomposed/search.json"))},
      {"not in the catalog", "catalog/schemas/decomposed/search/none.json", &fixture, "{}"},
      {"plain map key outside the root", "x/y.json", &plain, R"({"y":1})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(text(retrieve::climb_and_merge(row.path, *row.catalog)), row.expected) << row.name;
  }
  // The merged value keeps the nested property inside its parent.
  const JsonValue merged = retrieve::climb_and_merge("schemas/decomposed/search/filter/kind.json", fixture);
  // kind comes from the nested file and limit from its parent, so the nested property ends up
  // inside the parent's properties.
  const JsonValue& properties = merged.at("inputSchema").at("properties").at("filter").at("properties");
  EXPECT_TRUE(properties.contains("kind"));
  EXPECT_TRUE(properties.contains("limit"));
}

// "lib//parts/" normalizes to the components "lib/parts", so b.json climbs to a.json but not to
// the root t.json. "lib/part" is not a component prefix of the key, so nothing is climbed.
TEST_F(RetrieveCatalogTest, ClimbUsesTheConfiguredRootByComponents) {
  DecomposedCatalog catalog;
  catalog.entries = {{"lib/parts/t/a/b.json", parse(R"({"b": 1})")},
                     {"lib/parts/t/a.json", parse(R"({"a": 1})")},
                     {"lib/parts/t.json", parse(R"({"root": 1})")}};
  paths::PathConfig config;
  config.decomposed_root = "lib//parts/";
  paths::configure(config);
  EXPECT_EQ(text(retrieve::climb_and_merge("lib/parts/t/a/b.json", catalog)), R"({"a":1,"b":1})");
  config.decomposed_root = "lib/part";
  paths::configure(config);
  EXPECT_EQ(text(retrieve::climb_and_merge("lib/parts/t/a/b.json", catalog)), R"({"b":1})");
}

TEST(ToolShell, NamedAfterTheFileStem) {
  struct Row {
    std::string key;
    std::string name;
  };
  // Only the last extension is dropped, so "my.tool.json" gives "my.tool". A name with a leading
  // dot and a name without an extension stay whole. An invalid UTF-8 byte becomes the replacement
  // character U+FFFD.
  const Row rows[] = {
      {"schemas/decomposed/my.tool.json", "my.tool"},
      {"schemas/decomposed/search.json", "search"},
      {"schemas/decomposed/.hidden", ".hidden"},
      {"noext", "noext"},
      {"schemas/decomposed/bad\xff.json", "bad\xef\xbf\xbd"},
  };
  for (const Row& row : rows) {
    // Each shell is an object schema with empty properties, plus a "name" member set from the row.
    JsonValue expected = parse(R"({"inputSchema": {"properties": {}, "type": "object"}})");
    expected["name"] = row.name;
    EXPECT_EQ(text(retrieve::tool_shell_from_root_key(row.key)), text(expected)) << row.key;
  }
}

}  // namespace
