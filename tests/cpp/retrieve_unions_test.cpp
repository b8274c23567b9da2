// Recomposition of schemas whose optional properties stand inside union
// branches ("allOf", "anyOf", "oneOf") or tuple items, share a key, or stand
// in places pruning must not change (conditionals, referenced properties,
// wide unions). A property file holds its union at full length with padding
// at the other positions, so merging puts each property back in its branch.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "json_testing.hpp"
#include "paths.hpp"
#include "retrieve.hpp"
#include "tool_entries.hpp"

namespace {

using json_testing::parse;
using json_testing::text;

const std::string kToolDir = "schemas/decomposed/t/";

// The tool's property files, as name paths ("p", "p/x") in key order.
std::vector<std::string> property_names(const build::CatalogIndex& index) {
  std::vector<std::string> out;
  for (const auto& [key, file] : index.files) {
    if (key.starts_with(kToolDir) && key.ends_with(".json")) {
      out.push_back(key.substr(kToolDir.size(), key.size() - kToolDir.size() - 5));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The tool's root chunk and the property files named, all retrieved.
JsonValue results_for(const std::vector<std::string>& names) {
  JsonValue json = JsonValue::array();
  json.push_back(parse(R"({"file_path": "catalog/schemas/decomposed/t.json"})"));
  for (const std::string& name : names) {
    JsonValue chunk = JsonValue::object();
    chunk["file_path"] = "catalog/" + kToolDir + name + ".json";
    json.push_back(std::move(chunk));
  }
  JsonValue results = JsonValue::object();
  results["json"] = std::move(json);
  return results;
}

const char* const kSchemaLists[] = {"allOf", "anyOf", "oneOf"};

bool is_kept_whole(const JsonValue& node) {
  return std::ranges::any_of(
      std::initializer_list<const char*>{"if", "then", "else", "not", "dependentSchemas", "dependentRequired",
                                         "dependencies"},
      [&](const char* key) { return node.contains(key); });
}

// The schema with every optional property whose name path is neither kept
// nor staying left out, at any depth, through the keywords the decomposition
// walks; objects with conditionals and unions wider than 64 are left whole.
JsonValue pruned(const JsonValue& node, const std::string& at, const std::set<std::string>& kept) {
  if (!node.is_object() || is_kept_whole(node)) return node;
  JsonValue out = node;
  const auto walk = [&](const char* key) {
    const auto it = out.find(key);
    if (it == out.end()) return;
    if (it->is_array()) {
      if (it->size() > 64) return;
      for (JsonValue& element : *it) element = pruned(element, at, kept);
    } else {
      *it = pruned(*it, at, kept);
    }
  };
  for (const char* key : kSchemaLists) walk(key);
  for (const char* key : {"items", "additionalProperties"}) walk(key);
  const auto properties = out.find("properties");
  if (properties == out.end() || !properties->is_object()) return out;
  std::set<std::string> required;
  if (const JsonValue* list = support::json::find(node, "required"); list != nullptr && list->is_array()) {
    for (const JsonValue& name : *list) {
      if (name.is_string()) required.insert(name.get<std::string>());
    }
  }
  JsonValue kept_properties = JsonValue::object();
  for (const auto& [name, schema] : properties->items()) {
    const std::string path = at.empty() ? name : at + "/" + name;
    if (required.contains(name) || kept.contains(path)) kept_properties[name] = pruned(schema, path, kept);
  }
  *properties = std::move(kept_properties);
  return out;
}

// The name paths a retrieval keeps: the retrieved ones, every one above
// them, and those that stay whatever is retrieved.
std::set<std::string> kept_names(const std::vector<std::string>& retrieved, const std::set<std::string>& staying) {
  std::set<std::string> out = staying;
  for (const std::string& name : retrieved) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      out.insert(name.substr(0, slash));
    }
    out.insert(name);
  }
  return out;
}

build::CatalogIndex catalog_of(const JsonValue& schema) {
  JsonValue tool = JsonValue::object();
  tool["name"] = "t";
  tool["description"] = "A tool.";
  tool["input_schema"] = schema;
  return tool_entries::build_catalog_from_tools({tool});
}

// The input schema of the corpus tool of that name.
JsonValue corpus_schema(const std::string& name) {
  for (const JsonValue& tool : corpus::tools()) {
    if (tool.at("name").get<std::string>() == name) return tool.at("inputSchema");
  }
  ADD_FAILURE() << name << " is not in the corpus";
  return JsonValue::object();
}

const char* const kNullableObject = R"({
  "anyOf": [
    {"type": "object", "required": ["z"],
     "properties": {"x": {"type": "string"}, "y": {"type": "integer"}, "z": {"type": "boolean"}}},
    {"type": "null"}]})";

std::string with_property_p(const char* p_schema, bool required) {
  return std::string(R"({"type": "object", "properties": {"p": )") + p_schema + R"(, "q": {"type": "string"}},
                       "required": [)" + (required ? R"("p", )" : "") + R"("q"]})";
}

const char* const kNotify = R"({"type": "object", "required": ["target"], "properties": {
  "target": {"oneOf": [
    {"type": "object", "required": ["kind", "email"],
     "properties": {"kind": {"const": "mail"}, "email": {"type": "string"}, "cc": {"type": "string"}}},
    {"type": "object", "required": ["kind", "phone"],
     "properties": {"kind": {"const": "sms"}, "phone": {"type": "string"}, "carrier": {"type": "string"}}}]}}})";

// A union of `width` object branches, branch i with an optional property "b<i>".
JsonValue wide_union(int width) {
  JsonValue branches = JsonValue::array();
  for (int i = 0; i < width; ++i) {
    branches.push_back(parse(R"({"type": "object", "properties": {"b)" + std::to_string(i) + R"(": {}}})"));
  }
  JsonValue schema = JsonValue::object();
  schema["anyOf"] = std::move(branches);
  return schema;
}

TEST(RecomposeUnions, EverySubsetOfPropertyFilesGivesTheSchemaLessWhatWasLeftOut) {
  struct Row {
    const char* name;
    JsonValue schema;
    std::vector<std::string> files;  // the property files the build must make
    std::set<std::string> staying;   // optional properties that stay in the file above them
  };
  const Row rows[] = {
      {"corpus update_issue_assignees: an item oneOf of a string and an object",
       corpus_schema("update_issue_assignees"),
       {"assignees/confidence", "assignees/is_suggestion", "assignees/rationale"},
       {}},
      {"corpus update_issue_labels", corpus_schema("update_issue_labels"),
       {"labels/confidence", "labels/is_suggestion", "labels/rationale"}, {}},
      {"required nullable object", parse(with_property_p(kNullableObject, true)), {"p/x", "p/y"}, {}},
      {"optional nullable object: its own file carries the whole union", parse(with_property_p(kNullableObject, false)),
       {"p", "p/x", "p/y"}, {}},
      {"single allOf branch", parse(R"({"allOf": [{"type": "object", "required": ["a"],
                                        "properties": {"a": {"type": "string"}, "b": {"type": "number"}}}]})"),
       {"b"}, {}},
      {"oneOf of two tagged object shapes", parse(kNotify), {"target/carrier", "target/cc"}, {}},
      {"optional oneOf of three object shapes", parse(with_property_p(R"({"oneOf": [
           {"type": "object", "required": ["id"], "properties": {"id": {"type": "integer"}, "email": {"type": "string"}}},
           {"type": "object", "required": ["name"], "properties": {"name": {"type": "string"}, "phone": {"type": "string"}}},
           {"type": "object", "properties": {"fax": {"type": "string"}, "pager": {"properties": {"n": {}}}}}]})",
                                                                      false)),
       {"p", "p/email", "p/fax", "p/pager", "p/pager/n", "p/phone"}, {}},
      {"anyOf of two objects at the top", parse(R"({"anyOf": [
           {"type": "object", "properties": {"a": {"type": "string"}, "b": {}}, "required": ["b"]},
           {"type": "object", "properties": {"c": {"type": "string"}, "d": {"enum": [1, 2]}}}]})"),
       {"a", "c", "d"}, {}},
      {"allOf of two objects", parse(R"({"allOf": [
           {"type": "object", "properties": {"a": {"type": "string"}}},
           {"type": "object", "properties": {"b": {"type": "string"}}, "required": []}]})"),
       {"a", "b"}, {}},
      {"tuple of a string and two objects", parse(with_property_p(R"({"type": "array", "items": [
           {"type": "string"},
           {"type": "object", "required": ["k"], "properties": {"k": {"type": "string"}, "v": {"type": "number"}}},
           {"type": "object", "properties": {"w": {"type": "number"}}}]})",
                                                                   true)),
       {"p/v", "p/w"}, {}},
      {"union inside a union branch", parse(R"({"type": "object", "properties": {"p": {"oneOf": [
           {"type": "object", "properties": {"top": {}}},
           {"anyOf": [{"type": "null"}, {"type": "object", "properties": {"deep": {"type": "string"}}},
                      {"type": "object", "properties": {"other": {}}}]}]}},
           "required": ["p"]})"),
       {"p/deep", "p/other", "p/top"}, {}},
      {"one name in two branches", parse(with_property_p(R"({"oneOf": [
           {"type": "object", "required": ["id"], "properties": {"id": {"type": "integer"}, "note": {"type": "string"}}},
           {"type": "object", "required": ["name"], "properties": {"name": {"type": "string"}, "note": {"maxLength": 3}}}]})",
                                                         true)),
       {"p/note"}, {}},
      {"anyOf of an object and an array of objects with one name", parse(R"({"anyOf": [
           {"type": "object", "properties": {"n": {"type": "string"}}},
           {"type": "array", "items": {"type": "object", "properties": {"n": {"type": "integer"}, "m": {}}}}]})"),
       {"m", "n"}, {}},
      {"if, then and else keep their object whole", parse(R"({"type": "object",
           "properties": {"k": {"enum": ["a", "b"]}, "x": {"type": "string"}, "y": {"type": "string"},
                          "z": {"properties": {"deep": {}}, "if": {"required": ["deep"]}, "then": {}}},
           "required": ["k"], "if": {"properties": {"k": {"const": "a"}}},
           "then": {"required": ["x"]}, "else": {"required": ["y"]}})"),
       {}, {}},
      {"not keeps its object whole", parse(with_property_p(R"({"type": "object",
           "properties": {"a": {}, "b": {}}, "not": {"required": ["a", "b"]}})",
                                                          false)),
       {"p"}, {}},
      {"a local reference into an optional property", parse(R"({"type": "object",
           "properties": {"a": {"type": "object", "properties": {"x": {}, "y": {}}}, "b": {"$ref": "#/properties/a/properties/x"},
                          "c": {}},
           "required": ["b"]})"),
       {"a/y", "c"}, {"a", "a/x"}},
      {"a 65-branch union is kept whole", wide_union(65), {}, {}},
  };
  for (const Row& row : rows) {
    const build::CatalogIndex index = catalog_of(row.schema);
    const std::vector<std::string> files = property_names(index);
    ASSERT_EQ(files, row.files) << row.name;
    const retrieve::DecomposedCatalog catalog = retrieve::DecomposedCatalog::from_catalog_index(index);

    for (std::size_t subset = 0; subset < (std::size_t{1} << files.size()); ++subset) {
      std::vector<std::string> retrieved;
      for (std::size_t i = 0; i < files.size(); ++i) {
        if ((subset >> i & 1) != 0) retrieved.push_back(files[i]);
      }
      const auto tools = retrieve::retrieve_core(results_for(retrieved), catalog.entries, {}, {});
      ASSERT_EQ(tools.size(), 1u) << row.name;
      const JsonValue expected = pruned(row.schema, "", kept_names(retrieved, row.staying));
      std::string names;
      for (const std::string& name : retrieved) names += " " + name;
      EXPECT_EQ(text(tools[0].at("inputSchema")), text(expected)) << row.name << ", retrieved:" << names;
    }
  }
}

// Object schemas whose optional properties stand in unions, tuples and items
// of every kind, with few names so that keys are shared, now and then an
// object kept whole for its condition.
JsonValue random_object(std::mt19937& random, int depth);

JsonValue random_schema(std::mt19937& random, int depth) {
  static const char* const lists[] = {"allOf", "anyOf", "oneOf"};
  if (depth > 3) return parse(random() % 2 == 0 ? R"({"type": "string"})" : R"({"type": "null"})");
  switch (random() % 6) {
    case 0:
      return parse(R"({"type": "integer"})");
    case 1:
    case 2:
      return random_object(random, depth);
    case 3: {
      JsonValue branches = JsonValue::array();
      for (std::size_t n = 1 + random() % 3; n > 0; --n) branches.push_back(random_schema(random, depth + 1));
      JsonValue schema = JsonValue::object();
      schema[lists[random() % 3]] = std::move(branches);
      return schema;
    }
    case 4: {
      JsonValue schema = parse(R"({"type": "array"})");
      schema["items"] = random_schema(random, depth + 1);
      return schema;
    }
    default: {
      JsonValue items = JsonValue::array();
      for (std::size_t n = 1 + random() % 3; n > 0; --n) items.push_back(random_schema(random, depth + 1));
      JsonValue schema = parse(R"({"type": "array"})");
      schema["items"] = std::move(items);
      return schema;
    }
  }
}

JsonValue random_object(std::mt19937& random, int depth) {
  static const char* const names[] = {"a", "b", "c"};
  JsonValue schema = parse(R"({"type": "object", "properties": {}})");
  JsonValue required = JsonValue::array();
  for (std::size_t n = 1 + random() % 3; n > 0; --n) {
    const char* name = names[random() % 3];
    schema["properties"][name] = random_schema(random, depth + 1);
    if (random() % 4 == 0) required.push_back(name);
  }
  if (!required.empty()) schema["required"] = std::move(required);
  if (random() % 10 == 0) schema["not"] = parse(R"({"required": ["a", "b"]})");
  return schema;
}

// Random schemas and random subsets of their files: the pruned schema is the
// full schema less the optional properties neither retrieved nor above a
// retrieved file, by key; every file retrieved gives the full schema.
TEST(RecomposeUnions, RandomSchemasGiveTheSchemaLessWhatWasLeftOut) {
  std::mt19937 random(27);
  std::size_t compared = 0;
  for (int round = 0; round < 400; ++round) {
    const JsonValue schema = random_object(random, 0);
    const build::CatalogIndex index = catalog_of(schema);
    const std::vector<std::string> files = property_names(index);
    const retrieve::DecomposedCatalog catalog = retrieve::DecomposedCatalog::from_catalog_index(index);
    for (int pick = 0; pick < 12; ++pick) {
      std::vector<std::string> retrieved;
      for (const std::string& file : files) {
        if (pick == 0 || random() % 3 == 0) retrieved.push_back(file);
      }
      const auto tools = retrieve::retrieve_core(results_for(retrieved), catalog.entries, {}, {});
      ASSERT_EQ(tools.size(), 1u);
      std::string names;
      for (const std::string& name : retrieved) names += " " + name;
      ASSERT_EQ(text(tools[0].at("inputSchema")), text(pruned(schema, "", kept_names(retrieved, {}))))
          << text(schema) << "\nretrieved:" << names;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 4800u);
}

// A union of 64 branches is still cut, each file holding it at full length,
// and comes back whole and in order from all its files.
TEST(RecomposeUnions, SixtyFourBranchesAreCut) {
  const JsonValue schema = wide_union(64);
  const build::CatalogIndex index = catalog_of(schema);
  const std::vector<std::string> files = property_names(index);
  ASSERT_EQ(files.size(), 64u);
  const JsonValue last = parse(index.files.at("schemas/decomposed/t/b63.json"));
  EXPECT_EQ(last.at("inputSchema").at("anyOf").size(), 64u);
  const retrieve::DecomposedCatalog catalog = retrieve::DecomposedCatalog::from_catalog_index(index);
  const auto tools = retrieve::retrieve_core(results_for(files), catalog.entries, {}, {});
  ASSERT_EQ(tools.size(), 1u);
  EXPECT_EQ(text(tools[0].at("inputSchema")), text(schema));
}

// Files whose union is missing from the catalog (no root chunk, no file of
// the property above them) merge without it: one file keeps its padding, which
// means its branch alone; files of several branches gather into one branch.
// Files written before positions were kept go into the one branch that has
// their members, as they always did.
TEST(RecomposeUnions, IncompleteCatalogsAndOldFiles) {
  JsonValue optional_target = parse(kNotify);
  optional_target.erase("required");
  build::CatalogIndex incomplete = catalog_of(optional_target);
  ASSERT_EQ(incomplete.files.erase("schemas/decomposed/t/target.json"), 1u);

  build::CatalogIndex old;
  old.files = {
      {"schemas/decomposed/t.json", R"({"id": "t", "name": "t", "inputSchema": {"type": "object", "required": ["p"],
          "properties": {"p": {"anyOf": [{"type": "object", "properties": {}}, {"type": "null"}]}}}})"},
      {"schemas/decomposed/t/p/x.json",
       R"({"id": "t", "name": "t", "inputSchema": {"properties": {"p": {"anyOf": [{"properties": {"x": {}}}]}}}})"},
      {"schemas/decomposed/t/q.json",
       R"({"id": "t", "name": "t", "inputSchema": {"anyOf": [{"properties": {"q": {}}}]}})"},
  };
  struct Row {
    const build::CatalogIndex* index;
    std::vector<std::string> files;
    const char* expected;
  } rows[] = {
      {&incomplete, {"target/cc"},
       R"({"properties":{"target":{"oneOf":[{"properties":{"cc":{"type":"string"}}},false]}},"type":"object"})"},
      {&incomplete, {"target/cc", "target/carrier"},
       R"({"properties":{"target":{"oneOf":[{"properties":{"carrier":{"type":"string"},"cc":{"type":"string"}}}]}},"type":"object"})"},
      {&incomplete, {"target/carrier", "target/cc"},
       R"({"properties":{"target":{"oneOf":[{"properties":{"carrier":{"type":"string"},"cc":{"type":"string"}}}]}},"type":"object"})"},
      {&old, {"p/x"},
       R"({"properties":{"p":{"anyOf":[{"properties":{"x":{}},"type":"object"},{"type":"null"}]}},"required":["p"],"type":"object"})"},
      {&old, {"q"},
       R"({"anyOf":[{"properties":{"q":{}}}],"properties":{"p":{"anyOf":[{"properties":{},"type":"object"},{"type":"null"}]}},"required":["p"],"type":"object"})"},
  };
  for (const Row& row : rows) {
    const retrieve::DecomposedCatalog catalog = retrieve::DecomposedCatalog::from_catalog_index(*row.index);
    const auto tools = retrieve::retrieve_core(results_for(row.files), catalog.entries, {}, {});
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(text(tools[0].at("inputSchema")), row.expected) << row.files.front();
  }
}

// Within one catalog the climb keeps branches apart: a file of one branch
// under the file of another that shares its key keeps both at their places.
TEST(RecomposeUnions, ClimbKeepsTheBranchesOfFilesApart) {
  const retrieve::DecomposedCatalog::Map catalog = {
      {"schemas/decomposed/t/a.json", parse(R"({"inputSchema": {"oneOf": [{"properties": {"a": {"type": "string"}}}, false]}})")},
      {"schemas/decomposed/t/a/c.json",
       parse(R"({"inputSchema": {"oneOf": [false, {"properties": {"a": {"properties": {"c": {}}}}}]}})")},
  };
  EXPECT_EQ(text(retrieve::climb_and_merge("schemas/decomposed/t/a/c.json", retrieve::CatalogView(catalog))),
            R"({"inputSchema":{"oneOf":[{"properties":{"a":{"type":"string"}}},{"properties":{"a":{"properties":{"c":{}}}}}]}})");
}

// Each corpus tool in a catalog of its own, every chunk retrieved: its
// input schema comes back as it was.
TEST(RecomposeUnions, EveryCorpusToolComesBackWholeFromAllItsChunks) {
  const std::vector<JsonValue> tools = corpus::tools();
  std::vector<std::string> broken;
  for (const JsonValue& tool : tools) {
    const build::CatalogIndex index = tool_entries::build_catalog_from_tools({tool});
    const retrieve::DecomposedCatalog catalog = retrieve::DecomposedCatalog::from_catalog_index(index);
    JsonValue results = JsonValue::object();
    results["json"] = JsonValue::array();
    for (const auto& [key, content] : catalog.entries) {
      JsonValue chunk = JsonValue::object();
      chunk["file_path"] = key;
      results["json"].push_back(std::move(chunk));
    }
    const auto recomposed = retrieve::retrieve_core(results, catalog.entries, {}, {});
    if (recomposed.size() != 1 || text(recomposed[0].at("inputSchema")) != text(tool.at("inputSchema"))) {
      broken.push_back(tool.at("name").get<std::string>());
    }
  }
  EXPECT_EQ(tools.size(), 200u);
  EXPECT_EQ(broken, std::vector<std::string>{});
}

}  // namespace
