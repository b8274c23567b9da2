/*
 * Keeps the catalog's path constants in one process-wide shared record and turns file paths into
 * catalog keys. Each getter copies the whole record through snapshot and returns one field, while
 * the overloads taking a PathConfig let a caller reuse one snapshot for many paths. A key is the
 * path from a whole-component pair such as "schemas", "decomposed" onward; root_tool_key_of_key
 * maps such a key to its tool's root file, and tool_id_from_decomposed_rel reads the tool id back
 * out. collect_enums_inner is a separate recursive walk over JSON.
 */
#include "paths.hpp"

#include <algorithm>

namespace paths {

// Returns a copy, so separate getter calls can see different records if configure runs between
// them; take one snapshot when several constants must agree.
PathConfig snapshot() { return config_lock::CONFIG.snapshot(); }

void configure(PathConfig config) { config_lock::CONFIG.replace(std::move(config)); }

std::string json_ext() { return snapshot().json_ext; }
std::string md_ext() { return snapshot().md_ext; }
std::string decomposed_prefix() { return snapshot().decomposed_prefix; }
std::filesystem::path decomposed_root() { return snapshot().decomposed_root; }
std::string catalog_prefix() { return snapshot().catalog_prefix; }
std::filesystem::path default_catalog_dir() { return snapshot().default_catalog_dir; }

}  // namespace paths

namespace paths {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

using support::path_text::ComponentViews;
using support::path_text::split_views;

// Index of the first component pair (first, second), or npos.
std::size_t find_pair(const ComponentViews& components, std::string_view first, std::string_view second) {
  // Stopping at i + 1 < size reads both members of each pair and stays correct for an empty list,
  // where size - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (components[i] == first && components[i + 1] == second) return i;
  }
  return std::string::npos;
}

// Whether splitting the path and joining its components back gives its own
// text from any component on: no empty components, no "." after the first.
bool joins_back(std::string_view path) {
  // When this holds, the substring from a component boundary is exactly what splitting and
  // re-joining would give, so key_from_pair can skip the split.
  return path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos &&
         !path.ends_with('/') && !path.ends_with("/.");
}

std::optional<std::string> key_from_pair(std::string_view path, std::string_view first, std::string_view second) {
  if (joins_back(path)) {
    // The first place where the two whole components follow each other.
    std::string needle(first);
    needle += '/';
    needle += second;
    // Searching again from at + 1 skips hits that are not whole components: for
    // "a/xschemas/decomposed/schemas/decomposed/t.json" the first hit is rejected because 'x'
    // precedes it, and the second gives "schemas/decomposed/t.json".
    for (std::size_t at = path.find(needle); at != std::string_view::npos; at = path.find(needle, at + 1)) {
      const std::size_t end = at + needle.size();
      if ((at == 0 || path[at - 1] == '/') && (end == path.size() || path[end] == '/')) {
        return std::string(path.substr(at));
      }
    }
    return std::nullopt;
  }
  // Other paths are split and the tail re-joined from the pair, so the key is the joined form of
  // the components rather than a substring of the input.
  ComponentViews components;
  split_views(path, components);
  const std::size_t i = find_pair(components, first, second);
  if (i == std::string::npos) return std::nullopt;
  return join_components(std::span<const std::string_view>(components).subspan(i));
}

}  // namespace

std::optional<std::vector<std::string>> strip_leading_components(std::span<const std::string> components,
                                                                 std::span<const std::string> prefix) {
  // A prefix longer than the path never matches; an empty prefix passes the loop untouched and
  // every component is returned.
  if (prefix.size() > components.size()) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (components[i] != prefix[i]) return std::nullopt;
  }
  return std::vector<std::string>(components.begin() + static_cast<std::ptrdiff_t>(prefix.size()), components.end());
}

std::optional<std::vector<std::string>> strip_leading_components(std::string_view path, std::string_view prefix) {
  return strip_leading_components(split_components(path), split_components(prefix));
}

std::optional<std::string> to_decomposed_key(std::string_view path) {
  return key_from_pair(path, "schemas", "decomposed");
}

std::optional<std::string> to_skills_decomposed_key(std::string_view path) {
  return key_from_pair(path, "skills", "decomposed");
}

std::optional<std::string> get_root_tool_key(std::string_view path) { return get_root_tool_key(path, snapshot()); }

std::optional<std::string> get_root_tool_key(std::string_view path, const PathConfig& config) {
  auto key = to_decomposed_key(path);
  if (!key) return std::nullopt;
  return root_tool_key_of_key(std::move(*key), config);
}

std::optional<std::string> root_tool_key_of_key(std::string key, const PathConfig& config) {
  ComponentViews components;
  split_views(key, components);
  ComponentViews root;
  split_views(config.decomposed_root.native(), root);
  // The key must begin with every component of decomposed_root. With the defaults,
  // "schemas/decomposed/foo/bar.json" leaves rest ["foo", "bar.json"] and gives
  // "schemas/decomposed/foo.json".
  if (root.size() > components.size() || !std::equal(root.begin(), root.end(), components.begin())) return std::nullopt;
  const std::span<const std::string_view> rest = std::span(components).subspan(root.size());
  // A key that is decomposed_root itself names no tool.
  if (rest.empty()) return std::nullopt;
  // A single component ending in json_ext is already a tool's root file and comes back as given; a
  // bare "foo" still becomes "schemas/decomposed/foo.json".
  if (rest.size() == 1 && ends_with(rest.front(), config.json_ext)) return key;
  std::string out = config.decomposed_prefix;
  out += rest.front();
  out += config.json_ext;
  return out;
}

std::string tool_id_from_decomposed_rel(std::string_view path) { return tool_id_from_decomposed_rel(path, snapshot()); }

std::string tool_id_from_decomposed_rel(std::string_view path, const PathConfig& config) {
  std::string_view rest = path;
  // The prefix is removed as text, not by components; a path without it is read from its own first
  // component.
  if (rest.starts_with(config.decomposed_prefix)) rest.remove_prefix(config.decomposed_prefix.size());
  ComponentViews components;
  split_views(rest, components);
  if (components.empty()) return {};
  std::string_view id = components.front();
  // An empty extension would match forever: it removes nothing.
  if (!config.json_ext.empty()) {
    while (id.ends_with(config.json_ext)) id.remove_suffix(config.json_ext.size());
  }
  return std::string(id);
}

// Recursion enters only arrays and objects, and nothing is deduplicated, so an enum value found
// twice is appended twice.
void collect_enums_inner(const JsonValue& value, std::vector<JsonValue>& out) {
  if (value.is_array()) {
    for (const JsonValue& element : value) {
      if (element.is_array() || element.is_object()) collect_enums_inner(element, out);
    }
    return;
  }
  if (!value.is_object()) return;
  const auto& object = value.get_ref<const JsonValue::object_t&>();
  // An object's own "enum" elements come before anything found in its members; the member loop
  // then walks the "enum" array again, which adds only enums nested inside its elements.
  if (const auto it = object.find("enum"); it != object.end() && it->second.is_array()) {
    out.insert(out.end(), it->second.begin(), it->second.end());
  }
  for (const auto& [key, member] : object) {
    if (member.is_array() || member.is_object()) collect_enums_inner(member, out);
  }
}

}  // namespace paths
