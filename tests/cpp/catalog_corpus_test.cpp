/*
 * Property tests over the shared corpus of 200 tools and over seeded random schemas. The first
 * test checks that every decomposed file names a known tool and leads back to a root file that
 * exists. It also checks that the enum files match the distinct enum values of all entries. The
 * other two tests check that the text-writing paths of build equal pretty-printing the decomposed
 * values or the entries. They cover corpus tools, random schemas and malformed entries, under
 * several prefixes and extensions. Seeded mt19937 generators make every run build the same
 * schemas.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "build.hpp"
#include "corpus.hpp"
#include "json_util.hpp"
#include "paths.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace {

TEST(CatalogCorpus, EveryFileAddressesItsTool) {
  const auto tools = corpus::tools();
  ASSERT_EQ(tools.size(), 200u);
  std::set<std::string> names;
  // Each corpus tool is expected to carry a string name; this set is what file ids are checked
  // against.
  for (const JsonValue& tool : tools) names.insert(*support::json::find_string(tool, "name"));

  const auto index = tool_entries::build_catalog_from_tools(tools);
  EXPECT_EQ(index.tools.size(), 200u);
  std::size_t md_files = 0;
  std::size_t property_files = 0;
  for (const auto& [key, text] : index.files) {
    // Only decomposed files are checked here; tools.json and the full-schema files are skipped.
    if (!key.starts_with("schemas/decomposed/")) continue;
    if (key.ends_with(".md")) {
      // An enum file holds the text its key was made of.
      EXPECT_EQ(key, "schemas/decomposed/" + text + ".md");
      ++md_files;
      continue;
    }
    const auto content = support::json::parse(text);
    ASSERT_TRUE(content.has_value()) << key;
    // The id inside each root or property file must equal the id read back from its key, and must
    // be a corpus tool name.
    const std::string id = json_util::value_to_string(content->at("id"));
    EXPECT_EQ(paths::tool_id_from_decomposed_rel(key), id) << key;
    EXPECT_TRUE(names.contains(id)) << key;
    // Every decomposed key must map to a root key present in the index; keys whose root differs
    // from themselves are property files.
    const auto root = paths::get_root_tool_key(key);
    ASSERT_TRUE(root.has_value()) << key;
    EXPECT_TRUE(index.files.contains(*root)) << key;
    if (*root != key) ++property_files;
  }
  EXPECT_GT(md_files, 0u);
  EXPECT_GT(property_files, 0u);

  std::vector<JsonValue> enums;
  // Enum values of all entries are gathered into one list. Duplicates collapse by their string
  // form, and each distinct value must have exactly one .md file.
  for (const JsonValue& entry : index.tools) paths::collect_enums_inner(entry.at("full_schema").at("inputSchema"), enums);
  std::set<std::string> distinct;
  for (const JsonValue& value : enums) distinct.insert(json_util::value_to_string(value));
  EXPECT_EQ(md_files, distinct.size());

  // Without the entries, the tools are counted from the chunks' paths.
  JsonValue dict = index.to_catalog_dict_with_prefix("catalog");
  EXPECT_EQ(dict.at("md").size(), md_files);
  // With the tools list removed, catalog_tool_count must fall back to the chunks' paths and still
  // count one tool per name.
  dict.erase("tools");
  EXPECT_EQ(build::catalog_tool_count(dict), names.size());
}

// Declared ahead because random_schema and sharing_branches call each other.
JsonValue random_schema(std::mt19937& rng, int depth);

// Branches that share the names of their optional properties, so that files
// of one key meet: objects, unions of them, tuples of them.
JsonValue sharing_branches(std::mt19937& rng, int depth) {
  // Yields 0 to n minus 1, so 2 + pick(3) below makes 2 to 4 branches.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char* const kShared[] = {"a", "b"};
  JsonValue branches = JsonValue::array();
  for (std::size_t n = 2 + pick(3); n > 0; --n) {
    JsonValue branch = JsonValue::object();
    // Below depth 4, one branch in four nests another list of sharing branches under anyOf or
    // items. The rest hold one or two properties named a or b, drawn with repeats, so a branch can
    // end with only one.
    if (depth < 4 && pick(4) == 0) {
      const char* list = pick(2) == 0 ? "anyOf" : "items";
      branch[list] = sharing_branches(rng, depth + 1);
    } else {
      JsonValue props = JsonValue::object();
      for (std::size_t m = 1 + pick(2); m > 0; --m) props[kShared[pick(2)]] = random_schema(rng, depth + 1);
      branch["properties"] = std::move(props);
      // required may name b even when the branch holds only a.
      if (pick(5) == 0) branch["required"] = JsonValue::array({"b"});
    }
    if (pick(3) == 0) branch["type"] = "object";
    branches.push_back(std::move(branch));
  }
  return branches;
}

// A schema of any shape: every keyword the decomposition walks, with values of
// the expected type or not, names that add or climb directories, texts to
// escape, numbers of every kind; unions whose branches share property names,
// anchors, "$id"s and references to them.
JsonValue random_schema(std::mt19937& rng, int depth) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  static const char* const kLeaves[] = {R"(null)", R"(true)", R"(3)", R"(-2)", R"(1.5)", R"("s\"\n\u0001")", R"([])",
                                        R"({})", R"([1, "a", {"k": 0}])", R"({"type": "string", "enum": ["x", 2]})"};
  // Past depth 4, or one time in six, a leaf is returned; a call with depth 99 therefore always
  // yields a leaf.
  if (depth > 4 || pick(6) == 0) return support::json::parse(kLeaves[pick(std::size(kLeaves))]).value();
  static const char* const kNames[] = {"a", "b", "c", "", "x/y", "..", "caf\u00e9", "q\"", "__proto__"};
  static const char* const kKeywords[] = {"properties", "patternProperties", "allOf", "anyOf", "oneOf",
                                          "items", "if", "then", "else", "not", "contains", "propertyNames",
                                          "additionalProperties", "required", "type", "enum", "description",
                                          "$ref", "dependentRequired", "$anchor", "$id", "$dynamicRef"};
  static const char* const kRefs[] = {"#/properties/a", "#/anyOf/1/properties/b", "#/properties/x~1y",
                                      "#/properties/a/properties/c", "#/properties/caf%C3%A9", "#", "other.json#/a",
                                      "#A", "#B", "https://example.test/inner#/properties/a", "inner.json#B",
                                      "https://example.test/inner", "inner.json#/properties/a",
                                      "https://kelvo.invalid/input#/properties/b"};
  static const char* const kAnchors[] = {"A", "B"};
  // Anchors, sub-schemas with an "$id" of their own, and the root's base.
  static const char* const kIds[] = {"https://example.test/inner", "inner.json", "#A", "https://example.test/outer#",
                                     "https://kelvo.invalid/input"};
  JsonValue object = JsonValue::object();
  // Zero to five keywords are drawn, and a keyword drawn twice keeps its last value.
  for (std::size_t m = pick(6); m > 0; --m) {
    const std::string keyword = kKeywords[pick(std::size(kKeywords))];
    JsonValue value;
    // One value in five is a leaf whatever the keyword, so keywords meet values of the wrong type.
    if (pick(5) == 0) {
      value = random_schema(rng, 99);  // any leaf, of the right type or not
    } else if (keyword == "properties" || keyword == "patternProperties") {
      value = JsonValue::object();
      for (std::size_t n = pick(4); n > 0; --n) value[kNames[pick(std::size(kNames))]] = random_schema(rng, depth + 1);
    } else if ((keyword == "allOf" || keyword == "anyOf" || keyword == "oneOf" || keyword == "items") && pick(3) == 0) {
      value = sharing_branches(rng, depth);
    } else if (keyword == "allOf" || keyword == "anyOf" || keyword == "oneOf" || (keyword == "items" && pick(2) == 0)) {
      value = JsonValue::array();
      // Now and then wider than a union is cut into.
      const bool wide = pick(12) == 0;
      for (std::size_t n = wide ? 65 : pick(4); n > 0; --n) value.push_back(random_schema(rng, wide ? depth + 3 : depth + 1));
    } else if (keyword == "$ref" || keyword == "$dynamicRef") {
      value = kRefs[pick(std::size(kRefs))];
    } else if (keyword == "$anchor") {
      value = kAnchors[pick(std::size(kAnchors))];
    } else if (keyword == "$id") {
      value = kIds[pick(std::size(kIds))];
    } else if (keyword == "required") {
      value = JsonValue::array();
      for (std::size_t n = pick(5); n > 0; --n) {
        if (pick(4) == 0) {
          value.push_back(7);
        } else {
          value.push_back(kNames[pick(std::size(kNames))]);
        }
      }
    } else if (keyword == "type" || keyword == "enum" || keyword == "description") {
      value = random_schema(rng, 99);
    } else {
      value = random_schema(rng, depth + 1);
    }
    object[keyword] = std::move(value);
  }
  // One object in six gets an $id, replacing any drawn as a keyword.
  if (pick(6) == 0) object["$id"] = kIds[pick(std::size(kIds))];
  return object;
}

// Each entry's decomposed files written straight as text are the decomposed
// values written pretty under their keys, whatever the schema, the entry and
// the path constants.
TEST(CatalogCorpus, DecomposedTextsAreTheDecomposedValuesWrittenPretty) {
  // Corpus entries plus 400 random ones are tested together. Every seventh random entry has an
  // empty tool name; the rest have names such as t/1, whose slash adds a directory to keys.
  std::vector<JsonValue> entries = tool_entries::normalize_tools_for_catalog(corpus::tools()).entries;
  std::mt19937 rng(2024);
  for (int i = 0; i < 400; ++i) {
    entries.push_back(tool_entries::prepare_tool_entry("s", i % 7 == 0 ? "" : "t/" + std::to_string(i), "d\u00e9",
                                                       random_schema(rng, 0)));
  }
  // Malformed entries: no inputSchema, a non-string id, an array inputSchema, a non-object
  // full_schema, and an entry that is no object.
  for (const char* odd : {R"({"id": "t", "full_schema": {"description": "d"}})",
                          R"({"id": 4, "full_schema": {"inputSchema": {"properties": {"a": {}}}}})",
                          R"({"id": "t", "full_schema": {"inputSchema": [{"properties": {"a": {}}}], "description": 1}})",
                          R"({"id": "t", "full_schema": "text"})", R"("text")"}) {
    entries.push_back(support::json::parse(odd).value());
  }
  // Prefix and extension vary, including a doubled slash and both empty, since the texts must
  // follow whatever constants are passed.
  for (const auto& [prefix, ext] : {std::pair{"schemas/decomposed/", ".json"}, {"pre//", ".j"}, {"", ""}}) {
    for (const JsonValue& entry : entries) {
      const std::string context = support::json::to_string(entry) + " under " + prefix;
      const auto texts = build::decompose_tool_texts(entry, prefix, ext);
      const auto values = build::decompose_tool_schema(entry);
      EXPECT_EQ(texts.root, support::json::to_string_pretty(values.tool)) << context;
      ASSERT_EQ(texts.property_files.size(), values.property_files.size()) << context;
      const std::string* id = support::json::find_string(entry, "id");
      for (std::size_t k = 0; k < texts.property_files.size(); ++k) {
        const auto& property = values.property_files[k];
        // A missing or non-string id is keyed as an empty id.
        EXPECT_EQ(texts.property_files[k].first, build::property_file_key(prefix, ext, id ? *id : "", property.path))
            << context;
        EXPECT_EQ(texts.property_files[k].second, support::json::to_string_pretty(property.file)) << context;
      }
    }
  }
}

// "tools.json" and the full-schema files are the entries written pretty,
// whatever the entries: made or ready, with or without a "full_schema" of any
// kind, texts holding escaped line feeds, values that are no objects.
TEST(CatalogCorpus, ListedToolsAreTheEntriesWrittenPretty) {
  std::vector<JsonValue> mixed = tool_entries::normalize_tools_for_catalog(corpus::tools()).entries;
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    // The server and description hold line feeds and quotes, so the pretty text must escape them.
    mixed.push_back(tool_entries::prepare_tool_entry("s\n", std::to_string(i), "line\none\n\"x\"", random_schema(rng, 0)));
  }
  for (const char* odd : {R"({"id": "t", "full_schema": {}})", R"({"id": "u", "full_schema": "a\nb"})",
                          R"({"id": "v", "full_schema": [1, {"k": [{}, []]}], "zz": {"a": [1]}, "a": null})",
                          R"({"id": "w", "full_schema": {"inputSchema": {"enum": ["\n", 1.5e300]}}, "extra": 1})",
                          R"({"id": "x"})", R"({})", R"([])", R"("text")", R"(0)"}) {
    mixed.push_back(support::json::parse(odd).value());
  }
  // Empty, single-entry, full and reversed lists; reversing changes which entry of a repeated id
  // comes last.
  const std::vector<std::vector<JsonValue>> lists = {
      {}, {mixed.back()}, {mixed.front()}, mixed, std::vector<JsonValue>(mixed.rbegin(), mixed.rend())};
  for (const auto& entries : lists) {
    const auto index = build::build_catalog_index(entries, {});
    JsonValue listed = JsonValue::array();
    for (const JsonValue& entry : entries) listed.push_back(entry);
    // tools.json holds every entry, objects or not, pretty-printed as one array in input order.
    EXPECT_EQ(index.files.at("tools.json"), support::json::to_string_pretty(listed)) << entries.size() << " entries";
    // Ids repeat: the last entry of each id leaves its full schema.
    std::map<std::string, const JsonValue*> last;
    for (const JsonValue& entry : entries) {
      const JsonValue* full = support::json::find(entry, "full_schema");
      const std::string* id = support::json::find_string(entry, "id");
      // insert_or_assign lets a later entry of an id replace an earlier one; entries without
      // full_schema or a string id leave no full-schema file.
      if (full != nullptr && id != nullptr) last.insert_or_assign(*id, full);
    }
    for (const auto& [id, full] : last) {
      // Each id's file must hold only the full_schema of its last entry, pretty-printed.
      EXPECT_EQ(index.files.at("schemas/full/" + id + ".json"), support::json::to_string_pretty(*full)) << id;
    }
  }
}

}  // namespace
