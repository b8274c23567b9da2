// A tool's input schema decomposed into catalog files, then recomposed from
// every one of its chunks: the result is the schema it started from. Schemas
// whose property names add or drop a path level ("a/b", "", ".") are only checked
// not to crash. The files written straight as text are checked against the
// decomposed values.

#include <string>
#include <vector>

#include "build.hpp"
#include "fuzz_check.hpp"
#include "paths.hpp"
#include "retrieve.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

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

  for (const build::PropertyFileEntry& entry : decomposed.property_files) {
    // A name that is empty, "." or "..", or holds a "/" moves its files to
    // another level of the catalog, which hides the files above them from
    // the climb.
    for (const JsonValue& segment : entry.path) {
      for (const char* member : {"name", "pattern"}) {
        const std::string* name = support::json::find_string(segment, member);
        if (name == nullptr) continue;
        if (name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos) return;
      }
    }
  }

  const JsonValue* input_schema = support::json::find(recomposed[0], "inputSchema");
  FUZZ_CHECK(input_schema != nullptr);
  FUZZ_CHECK(support::json::to_string(*input_schema) == support::json::to_string(*schema));
  const std::string* name = support::json::find_string(recomposed[0], "name");
  FUZZ_CHECK(name != nullptr && *name == "t");
}
