#pragma once

// Reading the catalog back and retrieving from it: the directory loader, the
// decomposed catalog (key -> chunk content), schema recomposition, enum
// filtering, the retrieval pipeline from scored search results and the report
// of the chunks a search dropped.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "build.hpp"
#include "paths.hpp"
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

// Chunk contents by key, as retrieval looks them up: a decomposed catalog's
// map, or a source that makes each content when it is first looked up.
class ChunkSource {
 public:
  // The content under exactly this key, or nullptr.
  virtual const JsonValue* find(std::string_view key) const = 0;
  // The content as it is held, and whether it is still to lose its
  // descriptions (find gives it without them); nothing is made.
  virtual const JsonValue* locate(std::string_view key, bool& strip) const {
    strip = false;
    return find(key);
  }
  // Whether there is a content under this key, found without making it.
  virtual bool has(std::string_view key) const {
    bool strip = false;
    return locate(key, strip) != nullptr;
  }

 protected:
  ChunkSource() = default;
  ChunkSource(const ChunkSource&) = default;
  ChunkSource& operator=(const ChunkSource&) = default;
  ~ChunkSource() = default;
};

class MapChunks final : public ChunkSource {
 public:
  explicit MapChunks(const DecomposedCatalog::Map& map) : map_(&map) {}
  const JsonValue* find(std::string_view key) const override;

 private:
  const DecomposedCatalog::Map* map_;
};

// A catalog seen through the overrides of one call: an override entry replaces
// the catalog's entry of the same key. Cheap to make; refers to both.
class CatalogView {
 public:
  CatalogView(const DecomposedCatalog& catalog, const DecomposedCatalog::Map* overrides = nullptr)  // NOLINT
      : CatalogView(catalog.entries, overrides) {}
  explicit CatalogView(const DecomposedCatalog::Map& catalog, const DecomposedCatalog::Map* overrides = nullptr)
      : maps_{MapChunks(catalog), MapChunks(overrides != nullptr ? *overrides : empty_map())},
        catalog_(&maps_[0]),
        overrides_(overrides != nullptr ? &maps_[1] : nullptr) {}
  CatalogView(const ChunkSource& catalog, const ChunkSource& overrides)
      : maps_{MapChunks(empty_map()), MapChunks(empty_map())}, catalog_(&catalog), overrides_(&overrides) {}
  CatalogView(const CatalogView&) = delete;
  CatalogView& operator=(const CatalogView&) = delete;

  const JsonValue* find(std::string_view key) const;
  bool contains(std::string_view key) const;
  // A copy of what find gives, made straight from what the sources hold.
  std::optional<JsonValue> copy(std::string_view key) const;
  // What the sources hold under the key, and whether it is still to lose its
  // descriptions (see ChunkSource::locate).
  const JsonValue* locate(std::string_view key, bool& strip) const;
  // As DecomposedCatalog::resolve_key over both.
  std::optional<std::string> resolve_key(std::string_view path) const;

 private:
  static const DecomposedCatalog::Map& empty_map();

  MapChunks maps_[2];
  const ChunkSource* catalog_;
  const ChunkSource* overrides_;
};

// A catalog index (both "tools" and "files" present), else every object member
// of an object, else nothing.
DecomposedCatalog decomposed_catalog_from_value(const JsonValue& value);

// The catalog dict a retrieval works with: a catalog index listed under the
// configured catalog prefix, a dict with a non-empty "json" array, else the
// fallback (copies).
JsonValue resolve_build_catalog(const JsonValue& catalog, const JsonValue& fallback);

// resolve_build_catalog(catalog, fallback) and decomposed_catalog_from_value(
// catalog) at once: a catalog index is read and its files parsed only once.
struct RetrievalCatalogs {
  JsonValue dict;
  DecomposedCatalog decomposed;
};
RetrievalCatalogs retrieval_catalogs(const JsonValue& catalog, const JsonValue& fallback);

// ---- Schema recomposition ----------------------------------------------------------

// Objects merge member by member at every depth. Arrays of union branches or
// tuple items ("allOf", "anyOf", "oneOf", "items") merge branch by branch, as
// support::schema_merge::merge_branches_into tells, with the branches of files
// that came without their union gathered into one: the merge of retrieved
// files into a tool. Anything else in the overlay replaces the base value whole.
JsonValue deep_merge(const JsonValue& base, const JsonValue& overlay);

// The file's content merged over the contents of its ancestor property files
// (the deeper file wins), climbing up to but not including the tool's root.
// An empty object when the catalog does not hold the file.
JsonValue climb_and_merge(std::string_view path, const CatalogView& catalog);
// The same with path constants the caller has taken.
JsonValue climb_and_merge(std::string_view path, const CatalogView& catalog, const paths::PathConfig& config);

// {"inputSchema": {"properties": {}, "type": "object"}, "name": file stem}.
JsonValue tool_shell_from_root_key(std::string_view root_key);

// ---- Enum filtering by score -----------------------------------------------------------

// Rewrites each "enum" array that is a keyword of a schema, not data (inside
// "const", "default", "examples") nor a property named "enum": preserved
// values first in enum order, then the rest by falling score (stable; a NaN
// score after every number), cut to the values reaching the enum threshold
// when the best three all do, else to the best three. `preserve` may be null
// (no set). An enum is left as it is (values and order) where fewer values
// could accept more: below "oneOf" or a "contains" beside "maxContains",
// inside an object kept whole (support::schema_keywords::is_kept_whole), and
// wherever a reference of any kind from those places reaches, in turn,
// resolved within `value`'s "inputSchema" when it has one.
void filter_and_sort_enums(JsonValue& value, const ScoreMap& scores, const TextSet* preserve);

// ---- Retrieval pipeline ------------------------------------------------------------

// The options of one retrieval. Sets compare exact bytes; an absent shared
// preserve set is skipped, a present empty one preserves nothing.
struct RetrieveOptions {
  policies::TextSetsByTool required_by_tool;
  TextSet prune_optional_tools;
  std::optional<TextSet> system_preserve;
  std::optional<TextSet> mcp_preserve;
  bool score_filter = false;
};

// A chunk's "score": a JSON number, or a text that, trimmed of White_Space, is
// wholly a decimal number (optional sign, no hex) or inf / infinity / nan in
// any case. Nothing for anything else.
std::optional<double> parse_score(const JsonValue& score);

// The score of a chunk object as the score filter reads it: 0.0 when missing
// or unparsable.
double chunk_filter_score(const JsonValue& chunk);

// Whether a result "json" chunk passes the score filter: its score is not at
// or below the runtime decomposed score (so NaN passes).
bool passes_score_filter(const JsonValue& chunk);

// The "file_path" texts the results name, in member order ("md" skipped);
// with the flag, "json" chunks at or below the decomposed score are left out.
// An array of chunks is never filtered. Duplicates are kept.
std::vector<std::string> extract_input_files(const JsonValue& results, bool score_filter);

// "md" content texts and then "json" file paths with a parsable score (later
// entries win).
ScoreMap extract_scores(const JsonValue& results);

// Files grouped by the root tool key of their resolved key. Groups are listed
// in the order their first file came; the order carries no meaning.
struct FileGroups {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  std::unordered_set<std::string> root_keys;
};

// Writes "Warning: File not found: <file>" for a file that resolves to no key;
// a key without a root tool key is dropped silently.
FileGroups group_files(const std::vector<std::string>& files, const CatalogView& catalog);

// One recomposed tool per group: its root chunk (or the placeholder) with
// every retrieved property chunk climbed and merged in, named by its tool id,
// enums filtered when the results carry any score. No defined order.
std::vector<JsonValue> retrieve_core(const JsonValue& results, const DecomposedCatalog::Map& catalog,
                                     const DecomposedCatalog::Map& overrides, const RetrieveOptions& options);
// Every key retrieve_core may look up for these results, whatever the catalog
// and the overrides hold: for each file path the results name (score filter or
// not), its decomposed key and the path itself, each with its root tool key
// and the ancestor files climbing visits. No defined order.
std::unordered_set<std::string> keys_read_for(const JsonValue& results);

// The same over chunk sources: only the chunks the results lead to are looked up.
std::vector<JsonValue> retrieve_core(const JsonValue& results, const ChunkSource& catalog, const ChunkSource& overrides,
                                     const RetrieveOptions& options);

// A copy of the results, its "json" completed with reinstated chunks when a
// description policy is in force, and the override map of its "json" chunks.
std::pair<JsonValue, DecomposedCatalog> apply_description_reinstate_to_data(const policies::PolicyContext& context,
                                                                           const JsonValue& results,
                                                                           const JsonValue& catalog_dict);

std::vector<JsonValue> retrieve_tools_from_catalog(const policies::PolicyContext& context, const JsonValue& results,
                                                   const JsonValue& catalog_dict, const DecomposedCatalog& catalog,
                                                   const RetrieveOptions& options);

// Preserve sets from the catalog's required enum values (the given list only
// when the catalog has no system values) and the prune_optional tools of the
// decomposed catalog. score_filter is false.
RetrieveOptions build_process_groups_options(const policies::PolicyContext& context, const JsonValue& catalog_dict,
                                             const DecomposedCatalog& catalog,
                                             const std::optional<std::vector<std::string>>& system_enum_values);

using TextListsByTool = std::unordered_map<std::string, std::vector<std::string>>;

RetrieveOptions process_groups_options_from_fields(const std::optional<TextListsByTool>& required_by_tool,
                                                   const std::optional<TextListsByTool>& required_enum_values_by_tool,
                                                   const std::optional<std::vector<std::string>>& system_preserve,
                                                   const std::optional<std::vector<std::string>>& mcp_preserve,
                                                   const std::optional<std::vector<std::string>>& prune_optional_tools);

// ---- The retrieveTools road ------------------------------------------------------

// Whether the retrieveTools road reads this file of a catalog index: the JSON
// files under the decomposed prefix, which make both the catalog dict's "json"
// chunks and the decomposed catalog. The dict's "md" chunks and "tools" are
// never read on the road.
bool road_reads_index_file(std::string_view key, const paths::PathConfig& config);

// retrieveTools for a catalog index: what resolve_build_catalog and
// decomposed_catalog_from_value make of the index, built once (every file
// parsed once, the catalog dict only when a description policy reads it), then
// build_process_groups_options and retrieve_tools_from_catalog. `index` needs
// only the files that road_reads_index_file takes.
std::vector<JsonValue> retrieve_tools_from_index(const policies::PolicyContext& context, const JsonValue& results,
                                                 const build::CatalogIndex& index,
                                                 const std::optional<std::vector<std::string>>& system_enum_values,
                                                 bool score_filter);

// ---- Removed-chunk report -------------------------------------------------------------

// The decomposed key of a string "file_path" (else the path itself); for kind
// "md" without one, "md:content:" + a string "content"; else nothing.
std::optional<std::string> chunk_survivor_key(const JsonValue& chunk, std::string_view kind);

// Copies of the catalog's `kind` chunks whose survivor key is not in the set,
// in catalog order.
std::vector<JsonValue> removed_section(const JsonValue& catalog, std::string_view kind, const TextSet& surviving);

// {"json": [...], "md": [...]}: the catalog chunks without a surviving
// counterpart in the results ("json" result chunks through the score filter
// when the flag is set).
JsonValue removed_chunks(const JsonValue& catalog, const JsonValue& results, bool score_filter);

// ---- Catalog directory loader -------------------------------------------------

// Walks `dir` and lists every decomposed JSON file, enum Markdown file and
// decomposed skill Markdown file as {"json": [...], "md": [...]} chunks with
// score 0.0, in walk order. Symbolic links are followed, except a link back
// into a directory on the current path (device and inode), so a link cycle is
// cut where it closes. `dir` is opened once and everything below it is read
// through that handle, so the load gives the catalog it opened even when the
// directory is moved meanwhile. A file or directory that a writer removes
// between its listing and its opening is passed over, as if it had not been
// listed; but `dir` itself, removed while it is read, is not found.
// Fails with "Directory not found: <dir>", the OS text of a failed listing or
// JSON read, "stream did not contain valid UTF-8", or the JSON reader's error.
// Writes one warning line to standard error when nothing is admitted.
support::Result<JsonValue> load_catalog_from_dir(std::string_view dir);

}  // namespace retrieve
