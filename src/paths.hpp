#pragma once

// Path constants of the catalog (process-wide settings) and the catalog key helpers.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/path_text.hpp"
#include "support/shared_record.hpp"

namespace paths {

struct PathConfig {
  std::string json_ext = ".json";
  std::string md_ext = ".md";
  std::string decomposed_prefix = "schemas/decomposed/";
  std::filesystem::path decomposed_root = "schemas/decomposed";
  std::string catalog_prefix = "catalog";
  std::filesystem::path default_catalog_dir = "catalog";
  bool builder_memory_only = false;
  bool write_catalog_prune = true;
};

namespace config_lock {
inline constinit const support::SharedRecord<PathConfig> CONFIG;
}

PathConfig snapshot();
void configure(PathConfig config);

std::string json_ext();
std::string md_ext();
std::string decomposed_prefix();
std::filesystem::path decomposed_root();
std::string catalog_prefix();
std::filesystem::path default_catalog_dir();

// ---- Path components and catalog keys --------------------------------------

using support::path_text::file_stem;
using support::path_text::join_components;
using support::path_text::split_components;

// The components left after `prefix`'s components, compared whole and byte for
// byte; nothing when `components` does not begin with them. An empty prefix
// strips nothing.
std::optional<std::vector<std::string>> strip_leading_components(std::span<const std::string> components,
                                                                 std::span<const std::string> prefix);
// Same on path texts (both split with split_components).
std::optional<std::vector<std::string>> strip_leading_components(std::string_view path, std::string_view prefix);

// The path from its first "schemas", "decomposed" component pair on, re-joined;
// nothing without such a pair.
std::optional<std::string> to_decomposed_key(std::string_view path);

// The same with the pair "skills", "decomposed".
std::optional<std::string> to_skills_decomposed_key(std::string_view path);

// The decomposed key of the root file of the tool the path belongs to.
std::optional<std::string> get_root_tool_key(std::string_view path);
// The same with constants the caller has taken.
std::optional<std::string> get_root_tool_key(std::string_view path, const PathConfig& config);
// The same for a path already turned into its decomposed key.
std::optional<std::string> root_tool_key_of_key(std::string key, const PathConfig& config);

// The first component after `decomposed_prefix` (when the text starts with it)
// with every trailing `json_ext` removed. The empty text when nothing is left.
std::string tool_id_from_decomposed_rel(std::string_view path);
std::string tool_id_from_decomposed_rel(std::string_view path, const PathConfig& config);

// Appends every element of every "enum" array found anywhere in `value`, depth
// first, members in key order (the "enum" array itself is searched too).
void collect_enums_inner(const JsonValue& value, std::vector<JsonValue>& out);

}  // namespace paths
