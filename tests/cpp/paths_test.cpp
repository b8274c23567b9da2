/*
 * Table-driven checks of the `paths` helpers. They cover splitting, joining and prefix-stripping
 * path components and taking file stems. They also cover deriving decomposed keys, root tool keys
 * and tool ids from catalog file paths, and collecting `enum` values from JSON. `paths::configure`
 * sets values that later calls read. Tests that change them use the `PathsTest` fixture, which
 * restores the defaults afterwards. Each row holds an input and its expected result, and a failing
 * row prints its input path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "paths.hpp"

namespace {

using Strings = std::vector<std::string>;
using Opt = std::optional<std::string>;

// Calling `paths::configure({})` after each test puts the default prefix, root and extension back,
// so a test that sets `json_ext` or `decomposed_prefix` cannot change the results of tests that
// run later.
struct PathsTest : ::testing::Test {
  void TearDown() override { paths::configure({}); }
};

// Splitting collapses repeated separators ("a//b///c" gives three names) and drops a trailing
// slash. A leading slash becomes one "/" component, even when doubled ("//srv"). "." survives only
// as the first component ("./a/./b/." gives ".", "a", "b"). ".." is kept wherever it appears and
// is never resolved against its parent.
TEST(PathComponents, SplitFollowsThePlatformRules) {
  struct Row {
    const char* path;
    Strings components;
  } rows[] = {
      {"", {}},
      {"a/b/c", {"a", "b", "c"}},
      {"a//b///c", {"a", "b", "c"}},
      {"a/b/", {"a", "b"}},
      {"/srv/x", {"/", "srv", "x"}},
      {"//srv", {"/", "srv"}},
      {"/", {"/"}},
      {".", {"."}},
      {"./a/./b/.", {".", "a", "b"}},
      {".//a", {".", "a"}},
      {"/./a", {"/", "a"}},
      {"a/../b/..", {"a", "..", "b", ".."}},
      {"..", {".."}},
      {".hidden/.x", {".hidden", ".x"}},
      {"...", {"..."}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(paths::split_components(row.path), row.components) << row.path;
  }
}

// Joining puts "/" between components but adds none after a "/" root component, so {"/", "a", "b"}
// gives "/a/b". An empty component yields a doubled slash, and an empty list yields "".
TEST(PathComponents, JoinAndStrip) {
  EXPECT_EQ(paths::join_components(Strings{"/", "a", "b"}), "/a/b");
  EXPECT_EQ(paths::join_components(Strings{"a", "", "b"}), "a//b");
  EXPECT_EQ(paths::join_components(Strings{}), "");

  // Matching is done by component, not by text. So "schemas//decomposed/" against
  // "schemas/decomposed/" leaves an empty rest, while "decomposedX" does not match "decomposed".
  // "/a/b" fails against "a" because of its "/" root component. An empty prefix returns every
  // component.
  struct Row {
    const char* path;
    const char* prefix;
    std::optional<Strings> rest;
  } rows[] = {
      {"schemas/decomposed/t/p.json", "schemas/decomposed", Strings{"t", "p.json"}},
      {"schemas//decomposed/", "schemas/decomposed/", Strings{}},
      {"schemas/decomposedX/t", "schemas/decomposed", std::nullopt},
      {"schemas", "schemas/decomposed", std::nullopt},
      {"a/b", "", Strings{"a", "b"}},
      {"/a/b", "a", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(paths::strip_leading_components(row.path, row.prefix), row.rest) << row.path << " - " << row.prefix;
  }
}

// The stem is the last component with the text from its last dot removed ("b.c.d" gives "b.c",
// "a." gives "a"). A name that only starts with a dot is kept whole (".md", ".hidden"). "..", "/"
// and "" give "", and a trailing slash is ignored ("dir/" gives "dir").
TEST(PathComponents, FileStem) {
  struct Row {
    const char* path;
    const char* stem;
  } rows[] = {
      {"schemas/decomposed/fast.md", "fast"}, {"a/b.c.d", "b.c"}, {"schemas/decomposed/.md", ".md"},
      {"x/.hidden", ".hidden"},              {"a.", "a"},        {"noext", "noext"},
      {"a/..", ""},                          {"/", ""},          {"", ""},
      {"dir/", "dir"},
  };
  for (const auto& row : rows) EXPECT_EQ(paths::file_stem(row.path), row.stem) << row.path;
}

// `to_decomposed_key` returns the normalised path from the first "schemas"/"decomposed" component
// pair onward. The match is case-sensitive, and ".." is left in place. `get_root_tool_key` takes
// the first component after that pair and appends ".json" unless that component is already the
// whole remainder ending in ".json". So "mytool/a/b.json" gives "mytool.json", "value.md" gives
// "value.md.json" and "../x.json" gives "...json". When nothing follows the pair, it returns
// nullopt.
TEST_F(PathsTest, KeysWithDefaultConstants) {
  struct Row {
    const char* path;
    Opt decomposed;
    Opt root;
  } rows[] = {
      {"catalog/schemas/decomposed/mytool/a/b.json", "schemas/decomposed/mytool/a/b.json",
       "schemas/decomposed/mytool.json"},
      {"/srv/catalog/schemas/decomposed/mytool.json", "schemas/decomposed/mytool.json",
       "schemas/decomposed/mytool.json"},
      {"schemas//decomposed/./mytool.json", "schemas/decomposed/mytool.json", "schemas/decomposed/mytool.json"},
      {"schemas/decomposed", "schemas/decomposed", std::nullopt},
      {"schemas/decomposed/", "schemas/decomposed", std::nullopt},
      {"Schemas/Decomposed/x.json", std::nullopt, std::nullopt},
      {"schemas/x.json", std::nullopt, std::nullopt},
      {"a/schemas", std::nullopt, std::nullopt},
      {"a/schemas/decomposed/b/schemas/decomposed/c.json", "schemas/decomposed/b/schemas/decomposed/c.json",
       "schemas/decomposed/b.json"},
      {"schemas/decomposed/value.md", "schemas/decomposed/value.md", "schemas/decomposed/value.md.json"},
      {"schemas/decomposed/t/../x.json", "schemas/decomposed/t/../x.json", "schemas/decomposed/t.json"},
      {"schemas/decomposed/../x.json", "schemas/decomposed/../x.json", "schemas/decomposed/...json"},
      {"skills/decomposed/doc/node.md", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(paths::to_decomposed_key(row.path), row.decomposed) << row.path;
    EXPECT_EQ(paths::get_root_tool_key(row.path), row.root) << row.path;
  }
  // The skills variant finds the "skills/decomposed" pair the same way and returns nullopt for a
  // path under "schemas/decomposed".
  EXPECT_EQ(paths::to_skills_decomposed_key("x/skills/decomposed/doc/node.md"), Opt("skills/decomposed/doc/node.md"));
  EXPECT_EQ(paths::to_skills_decomposed_key("schemas/decomposed/x.md"), std::nullopt);
}

// The id is the first component after the decomposed prefix, or of the whole path when the prefix
// is absent ("catalog/..." gives "catalog"). Its ".json" endings are removed repeatedly
// ("mytool.json.json" gives "mytool"). Other extensions stay ("fast.md"), and ".json" alone leaves
// "".
TEST_F(PathsTest, ToolIds) {
  struct Row {
    const char* path;
    const char* id;
  } rows[] = {
      {"schemas/decomposed/mytool.json", "mytool"},
      {"schemas/decomposed/mytool/p.json", "mytool"},
      {"mytool.json.json", "mytool"},
      {"schemas/decomposed/", ""},
      {"", ""},
      {"catalog/schemas/decomposed/mytool.json", "catalog"},
      {"schemas/decomposed//x.json", "/"},  // the rest starts with a root component
      {"schemas/decomposed/.json", ""},
      {"schemas/decomposed/fast.md", "fast.md"},
  };
  for (const auto& row : rows) EXPECT_EQ(paths::tool_id_from_decomposed_rel(row.path), row.id) << row.path;
}

// `tool_id_from_decomposed_rel` now strips the configured prefix: "out/decomposed/t.json" gives
// "t", while "schemas/decomposed/t.json" no longer matches, so its first component "schemas" is
// the id.
TEST_F(PathsTest, ConfiguredConstants) {
  // A root the keys do not begin with: no root tool key, decomposed keys still found.
  paths::configure({.decomposed_prefix = "out/decomposed/", .decomposed_root = "out/decomposed"});
  EXPECT_EQ(paths::to_decomposed_key("c/schemas/decomposed/t.json"), Opt("schemas/decomposed/t.json"));
  EXPECT_EQ(paths::get_root_tool_key("c/schemas/decomposed/t.json"), std::nullopt);
  EXPECT_EQ(paths::tool_id_from_decomposed_rel("out/decomposed/t.json"), "t");
  EXPECT_EQ(paths::tool_id_from_decomposed_rel("schemas/decomposed/t.json"), "schemas");

  // Each `configure` call replaces the whole configuration. After this call the prefix and root
  // are back to "schemas/decomposed" and only the extension differs: "t.json" gets ".schema"
  // appended, and "t.schema.schema" loses both endings.
  paths::configure({.json_ext = ".schema"});
  EXPECT_EQ(paths::get_root_tool_key("schemas/decomposed/t.schema"), Opt("schemas/decomposed/t.schema"));
  EXPECT_EQ(paths::get_root_tool_key("schemas/decomposed/t.json"), Opt("schemas/decomposed/t.json.schema"));
  EXPECT_EQ(paths::tool_id_from_decomposed_rel("schemas/decomposed/t.schema.schema/x"), "t");
}

TEST_F(PathsTest, EmptyJsonExtensionRemovesNothing) {
  // Repeatedly stripping an empty suffix must end: the id keeps its text.
  paths::configure({.json_ext = ""});
  // Only the configured extension is stripped, so with an empty one ".json" stays part of the id.
  EXPECT_EQ(paths::tool_id_from_decomposed_rel("schemas/decomposed/mytool.json"), "mytool.json");
  EXPECT_EQ(paths::tool_id_from_decomposed_rel("schemas/decomposed/mytool"), "mytool");
  // Every single remaining component ends with the empty extension.
  EXPECT_EQ(paths::get_root_tool_key("schemas/decomposed/t"), Opt("schemas/decomposed/t"));
}

// `collect_enums_inner` walks the value depth-first and visits object members in the JSON type's
// key order, so "anyOf" comes before "properties" and "a" before "z". The elements of an `enum`
// array are appended first, then they are searched themselves. A non-array `enum` is skipped,
// top-level arrays are walked and scalars add nothing.
TEST(EnumCollection, DepthFirstInKeyOrder) {
  struct Row {
    const char* name;
    JsonValue value;
    JsonValue expected;
  } rows[] = {
      {"duplicates kept", {{"enum", {"a", "a"}}}, {"a", "a"}},
      {"objects inside enums searched after", {{"enum", {{{"enum", {1}}}}}}, {{{"enum", {1}}}, 1}},
      {"every keyword, key order",
       {{"properties", {{"z", {{"enum", {"z1"}}}}, {"a", {{"items", {{"enum", {nullptr, 2.5}}}}}}}},
        {"anyOf", {{{"enum", {true}}}}}},
       {true, nullptr, 2.5, "z1"}},
      {"non-array enum ignored", {{"enum", "x"}}, JsonValue::array()},
      {"top-level array", {{{"enum", {1}}}, 5, {{"enum", {2}}}}, {1, 2}},
      {"scalar", 3, JsonValue::array()},
  };
  for (const auto& row : rows) {
    std::vector<JsonValue> out;
    paths::collect_enums_inner(row.value, out);
    ASSERT_EQ(out.size(), row.expected.size()) << row.name;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Values are compared through their serialised text, so `null`, `true` and 2.5 are matched
      // exactly as written.
      EXPECT_EQ(support::json::to_string(out[i]), support::json::to_string(row.expected[i])) << row.name << " #" << i;
    }
  }
}

}  // namespace
