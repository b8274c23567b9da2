// Recomposition of schemas whose optional properties stand inside union
// branches ("allOf", "anyOf", "oneOf") or tuple items. A property file wraps
// such a property in a one-element array that does not say which branch it
// came from; merging must put it back into its own branch and keep the
// others, or leave the union alone when the branch cannot be told.

#include <gtest/gtest.h>

#include <algorithm>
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

// The schema with every optional property whose name path is not kept left
// out, at any depth, through the keywords the decomposition walks.
JsonValue pruned(const JsonValue& node, const std::string& at, const std::set<std::string>& kept) {
  if (!node.is_object()) return node;
  JsonValue out = node;
  const auto walk = [&](const char* key) {
    const auto it = out.find(key);
    if (it == out.end()) return;
    if (it->is_array()) {
      for (JsonValue& element : *it) element = pruned(element, at, kept);
    } else {
      *it = pruned(*it, at, kept);
    }
  };
  for (const char* key : kSchemaLists) walk(key);
  for (const char* key : {"items", "if", "then", "else", "not", "additionalProperties"}) walk(key);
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

// The name paths a retrieval keeps: the retrieved ones and every one above
// them, less those that cannot be placed and everything below those.
std::set<std::string> kept_names(const std::vector<std::string>& retrieved, const std::set<std::string>& unplaced) {
  std::set<std::string> out;
  for (const std::string& name : retrieved) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      out.insert(name.substr(0, slash));
    }
    out.insert(name);
  }
  std::erase_if(out, [&](const std::string& name) {
    for (const std::string& lost : unplaced) {
      if (name == lost || name.starts_with(lost + "/")) return true;
    }
    return false;
  });
  return out;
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

TEST(RecomposeUnions, EverySubsetOfPropertyFilesGivesTheSchemaLessWhatWasLeftOut) {
  struct Row {
    const char* name;
    JsonValue schema;
    std::vector<std::string> files;  // the property files the build must make
    std::set<std::string> unplaced;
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
      {"tuple items of a string and an object", parse(with_property_p(R"({"type": "array", "items": [
           {"type": "string"},
           {"type": "object", "required": ["k"], "properties": {"k": {"type": "string"}, "v": {"type": "number"}}}]})",
                                                                       true)),
       {"p/v"}, {}},
      {"union nested in a union branch", parse(R"({"type": "object", "properties": {"p": {"oneOf": [
           {"type": "integer"},
           {"anyOf": [{"type": "null"}, {"type": "object", "properties": {"deep": {"type": "string"}}}]}]}},
           "required": ["p"]})"),
       {"p/deep"}, {}},
      {"oneOf of two object shapes told apart by optional properties only: the union stays",
       parse(with_property_p(R"({"oneOf": [
           {"type": "object", "required": ["id"], "properties": {"id": {"type": "integer"}, "email": {"type": "string"}}},
           {"type": "object", "required": ["name"], "properties": {"name": {"type": "string"}, "phone": {"type": "string"}}}]})",
                             true)),
       {"p/email", "p/phone"}, {"p/email", "p/phone"}},
  };
  for (const Row& row : rows) {
    JsonValue tool = JsonValue::object();
    tool["name"] = "t";
    tool["description"] = "A tool.";
    tool["input_schema"] = row.schema;
    const build::CatalogIndex index = tool_entries::build_catalog_from_tools({tool});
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
      const JsonValue expected = pruned(row.schema, "", kept_names(retrieved, row.unplaced));
      std::string names;
      for (const std::string& name : retrieved) names += " " + name;
      EXPECT_EQ(text(tools[0].at("inputSchema")), text(expected)) << row.name << ", retrieved:" << names;
    }
  }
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
