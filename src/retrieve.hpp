#pragma once

// Reading the catalog back: the directory loader, the decomposed catalog
// (key -> chunk content) and the schema recomposition helpers that retrieval
// builds on.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "build.hpp"
#include "policies.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace retrieve {

using policies::TextSet;

// Enum value text or JSON chunk file path -> score.
using ScoreMap = std::unordered_map<std::string, double>;

// ---- Decomposed catalog -----------------------------------------------------------

// Key -> content of one decomposed file. Built here the values are objects;
// a map handed over whole may hold any kind. No defined order.
struct DecomposedCatalog {
  using Map = std::unordered_map<std::string, JsonValue>;
  Map entries;

  // "json" chunks with a string "file_path" that has a decomposed key and an
  // object "content", keyed by that decomposed key (later chunks win).
  static DecomposedCatalog from_catalog_dict(const JsonValue& dict);

  // Index files under the decomposed prefix with the JSON extension whose text
  // parses to an object, keyed by the file key unchanged.
  static DecomposedCatalog from_catalog_index(const build::CatalogIndex& index);

  // The path's decomposed key when it is a key here, else the path itself when
  // it is, else nothing.
  std::optional<std::string> resolve_key(std::string_view path) const;

  // The entry under exactly this key, or nullptr.
  const JsonValue* find(std::string_view key) const;
};

// A catalog seen through the overrides of one call: an override entry replaces
// the catalog's entry of the same key. Cheap to make; refers to both maps.
class CatalogView {
 public:
  CatalogView(const DecomposedCatalog& catalog, const DecomposedCatalog::Map* overrides = nullptr)  // NOLINT
      : catalog_(catalog.entries), overrides_(overrides) {}

  const JsonValue* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // As DecomposedCatalog::resolve_key over both maps.
  std::optional<std::string> resolve_key(std::string_view path) const;

 private:
  const DecomposedCatalog::Map& catalog_;
  const DecomposedCatalog::Map* overrides_;
};

// A catalog index (both "tools" and "files" present), else every object member
// of an object, else nothing.
DecomposedCatalog decomposed_catalog_from_value(const JsonValue& value);

// The catalog dict a retrieval works with: a catalog index listed under the
// configured catalog prefix, a dict with a non-empty "json" array, else the
// fallback (copies).
JsonValue resolve_build_catalog(const JsonValue& catalog, const JsonValue& fallback);

// ---- Schema recomposition ----------------------------------------------------------

// Objects merge member by member at every depth; anything else in the overlay
// replaces the base value whole.
JsonValue deep_merge(const JsonValue& base, const JsonValue& overlay);

// The file's content merged over the contents of its ancestor property files
// (the deeper file wins), climbing up to but not including the tool's root.
// An empty object when the catalog does not hold the file.
JsonValue climb_and_merge(std::string_view path, const CatalogView& catalog);

// {"inputSchema": {"properties": {}, "type": "object"}, "name": file stem}.
JsonValue tool_shell_from_root_key(std::string_view root_key);

// ---- Enum filtering by score -----------------------------------------------------------

// Rewrites every "enum" array at any depth: preserved values first in enum
// order, then the rest by falling score (stable; a NaN score after every
// number), cut to the values reaching the enum threshold when the best three
// all reach it, else to the best three. `preserve` may be null (no set).
void filter_and_sort_enums(JsonValue& value, const ScoreMap& scores, const TextSet* preserve);

// ---- Catalog directory loader -------------------------------------------------

// Walks `dir` and lists every decomposed JSON file, enum Markdown file and
// decomposed skill Markdown file as {"json": [...], "md": [...]} chunks with
// score 0.0, in walk order. Symbolic links to files are followed; symbolic
// links to directories are never descended into, so a link cycle cannot loop.
// Fails with "Directory not found: <dir>", the OS text of a failed listing or
// JSON read, "stream did not contain valid UTF-8", or the JSON reader's error.
// Writes one warning line to standard error when nothing is admitted.
support::Result<JsonValue> load_catalog_from_dir(std::string_view dir);

}  // namespace retrieve
