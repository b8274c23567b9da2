// A tool's input schema decomposed into catalog files, then recomposed from
// every one of its chunks: the result is the schema it started from. Schemas
// with positional parts ("allOf", "anyOf", "oneOf" and "items" arrays, whose
// property files do not keep the element's position) and schemas whose
// property files share a file path are only checked not to crash. The files
// written straight as text are checked against the decomposed values.

#include <string>
#include <unordered_set>
#include <vector>

#include "build.hpp"
#include "fuzz_check.hpp"
#include "paths.hpp"
#include "retrieve.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace {

bool has_positional_parts(const JsonValue& value) {
  if (value.is_array()) {
    for (const JsonValue& element : value) {
      if (has_positional_parts(element)) return true;
    }
    return false;
  }
  if (!value.is_object()) return false;
  for (const auto& [key, member] : value.items()) {
    if ((key == "allOf" || key == "anyOf" || key == "oneOf" || key == "items") && member.is_array()) return true;
    if (has_positional_parts(member)) return true;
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

  if (has_positional_parts(*schema)) return;
  std::unordered_set<std::string> keys;
  for (const build::PropertyFileEntry& entry : decomposed.property_files) {
    // Keys are compared as paths: a name with a "/" adds a level, and "a//b" is "a/b".
    keys.insert(paths::join_components(paths::split_components(build::property_file_key(prefix, ext, "t", entry.path))));
  }
  if (keys.size() != decomposed.property_files.size()) return;

  const JsonValue* input_schema = support::json::find(recomposed[0], "inputSchema");
  FUZZ_CHECK(input_schema != nullptr);
  FUZZ_CHECK(support::json::to_string(*input_schema) == support::json::to_string(*schema));
  const std::string* name = support::json::find_string(recomposed[0], "name");
  FUZZ_CHECK(name != nullptr && *name == "t");
}
