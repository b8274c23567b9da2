// A tool's input schema decomposed into catalog files, then recomposed from
// every one of its chunks: the result is the schema it started from. Schemas
// where a property file cannot be told to its branch (two object elements of
// one "allOf", "anyOf", "oneOf" or "items" array sharing a keyword that the
// file's wrapping steps through) and schemas whose property files share a
// file path are only checked not to crash. The files written straight as
// text are checked against the decomposed values.

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "build.hpp"
#include "fuzz_check.hpp"
#include "paths.hpp"
#include "retrieve.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace {

// The keywords a property file's wrapping steps through.
bool is_wrapping_keyword(std::string_view key) {
  static const std::set<std::string_view> keywords = {
      "additionalProperties", "allOf", "anyOf", "contains", "else", "if", "items",
      "not", "oneOf", "patternProperties", "properties", "propertyNames", "then"};
  return keywords.contains(key);
}

bool has_ambiguous_branches(const JsonValue& value) {
  if (value.is_array()) {
    for (const JsonValue& element : value) {
      if (has_ambiguous_branches(element)) return true;
    }
    return false;
  }
  if (!value.is_object()) return false;
  for (const auto& [key, member] : value.items()) {
    if ((key == "allOf" || key == "anyOf" || key == "oneOf" || key == "items") && member.is_array()) {
      std::set<std::string_view> seen;
      for (const JsonValue& element : member) {
        if (!element.is_object()) continue;
        for (const auto& entry : element.get_ref<const JsonValue::object_t&>()) {
          if (is_wrapping_keyword(entry.first) && !seen.insert(entry.first).second) return true;
        }
      }
    }
    if (has_ambiguous_branches(member)) return true;
  }
  return false;
}

}  // namespace

KELVO_FUZZ_TARGET(text) {
  const auto schema = support::json::parse(text);
  if (!schema || !schema->is_object()) return;

  JsonValue tool = JsonValue::object();
  tool["name"] = "t";
  tool["description"] = "A tool.";
  tool["input_schema"] = *schema;
  const build::CatalogIndex index = tool_entries::build_catalog_from_tools({tool});
  FUZZ_CHECK(index.tools.size() == 1);

  // Every decomposed file of the tool is retrieved, unscored.
  const retrieve::DecomposedCatalog catalog = retrieve::DecomposedCatalog::from_catalog_index(index);
  JsonValue chunks = JsonValue::array();
  for (const auto& [key, content] : catalog.entries) {
    JsonValue chunk = JsonValue::object();
    chunk["file_path"] = key;
    chunks.push_back(std::move(chunk));
  }
  JsonValue results = JsonValue::object();
  results["json"] = std::move(chunks);
  const std::vector<JsonValue> recomposed = retrieve::retrieve_core(results, catalog.entries, {}, {});
  FUZZ_CHECK(recomposed.size() == 1);

  // The files written straight as text are the decomposed values written pretty.
  const build::DecomposedTool decomposed = build::decompose_tool_schema(index.tools[0]);
  const std::string prefix = paths::decomposed_prefix();
  const std::string ext = paths::json_ext();
  const build::DecomposedTexts texts = build::decompose_tool_texts(index.tools[0], prefix, ext);
  FUZZ_CHECK(texts.root == support::json::to_string_pretty(decomposed.tool));
  FUZZ_CHECK(texts.property_files.size() == decomposed.property_files.size());
  for (std::size_t i = 0; i < texts.property_files.size(); ++i) {
    const build::PropertyFileEntry& entry = decomposed.property_files[i];
    FUZZ_CHECK(texts.property_files[i].first == build::property_file_key(prefix, ext, "t", entry.path));
    FUZZ_CHECK(texts.property_files[i].second == support::json::to_string_pretty(entry.file));
  }

  if (has_ambiguous_branches(*schema)) return;
  const std::size_t tool_depth = paths::split_components(prefix + "t").size();
  std::unordered_set<std::string> keys;
  for (const build::PropertyFileEntry& entry : decomposed.property_files) {
    // Keys are compared as paths: a name with a "/" adds a level, and "a//b" is "a/b".
    const auto components = paths::split_components(build::property_file_key(prefix, ext, "t", entry.path));
    keys.insert(paths::join_components(components));
    // Such a name also hides the files above from the climb; merges of
    // branches then depend on the order the files come in.
    const auto named = std::ranges::count_if(entry.path, [](const JsonValue& segment) {
      const std::string* type = support::json::find_string(segment, "type");
      return type != nullptr && (*type == "properties" || *type == "patternProperties");
    });
    if (components.size() != tool_depth + static_cast<std::size_t>(named)) return;
  }
  if (keys.size() != decomposed.property_files.size()) return;

  const JsonValue* input_schema = support::json::find(recomposed[0], "inputSchema");
  FUZZ_CHECK(input_schema != nullptr);
  FUZZ_CHECK(support::json::to_string(*input_schema) == support::json::to_string(*schema));
  const std::string* name = support::json::find_string(recomposed[0], "name");
  FUZZ_CHECK(name != nullptr && *name == "t");
}
