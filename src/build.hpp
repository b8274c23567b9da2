#pragma once

// Input schema decomposition and the catalog index (file key -> file text).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace build {

// ---- Decomposition -----------------------------------------------------------

// One step from the schema root: {"type": keyword} plus "index" (combinator or
// items-array element), "pattern" (patternProperties) or "name" (properties).
using SchemaSegment = JsonValue;
using SchemaPath = std::vector<SchemaSegment>;

// One optional property moved out of the root schema. `path` ends with the
// property's own "properties" segment; `file` is {"id", "inputSchema", "name"}.
struct PropertyFileEntry {
  SchemaPath path;
  JsonValue file;
};

struct DecomposedTool {
  // {"description", "id", "inputSchema": root form, "name"}.
  JsonValue tool;
  // In walk order.
  std::vector<PropertyFileEntry> property_files;
};

DecomposedTool decompose_tool_schema(const JsonValue& entry);

// The root form of `node`: optional properties at any depth moved into
// `entries` (appended in walk order).
JsonValue process_node(const JsonValue& node, std::string_view tool_id, const SchemaPath& path,
                       std::vector<PropertyFileEntry>& entries);

// "contains", "propertyNames", "additionalProperties" (objects only), then
// "patternProperties", processed in place on `node` (an object).
void handle_miscellaneous_keywords(JsonValue& node, std::string_view tool_id, const SchemaPath& path,
                                   std::vector<PropertyFileEntry>& entries);

// {"type": keyword} plus the extra members.
SchemaSegment segment(std::string_view keyword, JsonValue::object_t extra = {});

// `schema` wrapped back up through `path` (last segment innermost), as
// {"id": tool_id, "inputSchema": wrapped, "name": tool_id}.
JsonValue build_property_file(std::string_view tool_id, const SchemaPath& path, JsonValue schema);

// decomposed_prefix without trailing "/", the tool id, the names/patterns of
// every segment but the last, and the last "name" + json_ext, joined by "/".
std::string property_file_key(std::string_view decomposed_prefix, std::string_view json_ext,
                              std::string_view tool_id, const SchemaPath& path);

// The texts of one entry's decomposed files: its root file and its property
// files (key, text) in walk order, as decompose_tool_schema's values written
// pretty under the keys the index gives them, made without building them.
struct DecomposedTexts {
  std::string root;
  std::vector<std::pair<std::string, std::string>> property_files;
};

DecomposedTexts decompose_tool_texts(const JsonValue& entry, std::string_view decomposed_prefix,
                                     std::string_view json_ext);

// ---- Catalog index -----------------------------------------------------------

// File key (relative, "/" separators) -> file text; no defined order.
using FileMap = std::unordered_map<std::string, std::string>;

struct CatalogIndex {
  std::vector<JsonValue> tools;
  FileMap files;

  // {"json": [...], "md": [...], "tools": [...]}: the files under the current
  // decomposed prefix as scored chunks, each list in key order; "file_path" is
  // prefix + "/" + key.
  JsonValue to_catalog_dict_with_prefix(std::string_view prefix) const;

  // {"files": {key: text}, "tools": [...]}.
  JsonValue to_value() const;
};

// The catalog index and its dict hold each tool entry two levels down (the
// value, then its "tools" array), and each JSON chunk three, its content
// nested less deeply than the entry it comes from. Nothing when the entries
// fit there within the JSON nesting limit, so that every call takes back
// what a build makes; otherwise the refusal.
support::Status check_entry_nesting(std::span<const JsonValue> entries);

// Files: "schemas/full/<id><json_ext>" per entry with "full_schema", one
// Markdown file per distinct enum value text, each tool's root file and
// property files, "tools.json"; a later insert under the same key wins.
CatalogIndex build_catalog_index(const std::vector<JsonValue>& tools, const std::vector<JsonValue>& enums);
// The same, keeping the given entries as the index's tools without copying them.
CatalogIndex build_catalog_index(std::vector<JsonValue>&& tools, const std::vector<JsonValue>& enums);

// First value of each compact text, then sorted stably by that text.
std::vector<JsonValue> dedupe_enums(const std::vector<JsonValue>& enums);

// Tolerant read of the JSON form: "tools" when an array, string members of "files".
CatalogIndex catalog_index_from_value(const JsonValue& value);

// Length of a non-empty "tools" array, else the distinct tool ids of the "json"
// chunks, else 0.
std::uint64_t catalog_tool_count(const JsonValue& value);

}  // namespace build
