#include "retrieve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "json_util.hpp"
#include "paths.hpp"
#include "runtime_config.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"

namespace retrieve {

namespace {

namespace files = support::files;

// One write per line so concurrent writers never interleave inside it.
void warn_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The part of a file name after its last "."; nothing for a name without one
// or a name whose only "." leads it, or when the part is not UTF-8.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (!support::utf8::is_valid(ext)) return std::nullopt;
  return ext;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool extension_matches(std::optional<std::string_view> ext, std::string_view setting) {
  if (!ext) return false;
  if (setting.starts_with('.')) setting.remove_prefix(1);
  return ascii_iequal(*ext, setting);
}

// Line feeds, plus one when text follows the last of them.
std::uint64_t line_count(std::string_view text) {
  std::uint64_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

JsonValue markdown_chunk(std::string text, const std::string& file_path, const std::string& name) {
  JsonValue chunk = JsonValue::object();
  chunk["content"] = std::move(text);
  chunk["end_line"] = std::uint64_t{1};
  chunk["file_path"] = file_path;
  chunk["id"] = paths::file_stem(name);
  chunk["language"] = "markdown";
  chunk["score"] = 0.0;
  chunk["start_line"] = std::uint64_t{1};
  return chunk;
}

JsonValue json_chunk(JsonValue content, std::uint64_t end_line, const std::string& file_path,
                     const std::string& key) {
  JsonValue id;
  if (const JsonValue* member = support::json::find(content, "id")) {
    id = *member;
  } else {
    id = paths::tool_id_from_decomposed_rel(key);
  }
  JsonValue chunk = JsonValue::object();
  chunk["content"] = std::move(content);
  chunk["end_line"] = end_line;
  chunk["file_path"] = file_path;
  chunk["id"] = id;
  chunk["language"] = "json";
  chunk["name"] = std::move(id);
  chunk["score"] = 0.0;
  chunk["start_line"] = std::uint64_t{1};
  return chunk;
}

// Elements and scores of one "enum" array being rewritten.
struct ScoredValue {
  JsonValue value;
  double score;
};

// Falling score; NaN has one place, after every number, so the order is a
// strict weak ordering and ties (NaN among them) keep enum order.
bool scores_before(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

// The floor of values an enum keeps whatever their scores.
constexpr std::size_t kEnumFloor = 3;

void rewrite_enum(JsonValue& array, const ScoreMap& scores, const TextSet* preserve, double threshold) {
  std::vector<JsonValue> kept;
  std::vector<ScoredValue> rest;
  for (JsonValue& element : array) {
    const std::string text = json_util::value_to_string(element);
    if (preserve != nullptr && preserve->contains(text)) {
      kept.push_back(std::move(element));
      continue;
    }
    const auto it = scores.find(text);
    rest.push_back({std::move(element), it != scores.end() ? it->second : 0.0});
  }
  std::stable_sort(rest.begin(), rest.end(),
                   [](const ScoredValue& a, const ScoredValue& b) { return scores_before(a.score, b.score); });

  const std::size_t floor = std::min(kEnumFloor, rest.size());
  // NaN never reaches the threshold.
  auto reaches = [threshold](const ScoredValue& v) { return v.score >= threshold; };
  std::size_t keep = floor;
  if (std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(floor), reaches)) {
    keep = static_cast<std::size_t>(
        std::find_if_not(rest.begin(), rest.end(), reaches) - rest.begin());
  }
  for (std::size_t i = 0; i < keep; ++i) kept.push_back(std::move(rest[i].value));
  array = JsonValue(std::move(kept));
}

void walk_enums(JsonValue& value, const ScoreMap& scores, const TextSet* preserve, double threshold) {
  if (value.is_array()) {
    for (JsonValue& element : value) walk_enums(element, scores, preserve, threshold);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.key() == "enum") {
      // An "enum" that is not an array (a property named "enum") is left whole.
      if (it->is_array()) rewrite_enum(*it, scores, preserve, threshold);
      continue;
    }
    walk_enums(*it, scores, preserve, threshold);
  }
}

}  // namespace

// ---- Decomposed catalog -----------------------------------------------------------

DecomposedCatalog DecomposedCatalog::from_catalog_dict(const JsonValue& dict) {
  DecomposedCatalog out;
  const JsonValue* json = support::json::find(dict, "json");
  if (json == nullptr || !json->is_array()) return out;
  for (const JsonValue& chunk : *json) {
    const std::string* path = support::json::find_string(chunk, "file_path");
    const JsonValue* content = support::json::find(chunk, "content");
    if (path == nullptr || content == nullptr || !content->is_object()) continue;
    auto key = paths::to_decomposed_key(*path);
    if (!key) continue;
    out.entries.insert_or_assign(std::move(*key), *content);
  }
  return out;
}

DecomposedCatalog DecomposedCatalog::from_catalog_index(const build::CatalogIndex& index) {
  const paths::PathConfig config = paths::snapshot();
  DecomposedCatalog out;
  for (const auto& [key, text] : index.files) {
    if (!key.starts_with(config.decomposed_prefix) || !key.ends_with(config.json_ext)) continue;
    auto content = support::json::parse(text);
    if (!content || !content->is_object()) continue;
    out.entries.insert_or_assign(key, std::move(*content));
  }
  return out;
}

std::optional<std::string> DecomposedCatalog::resolve_key(std::string_view path) const {
  return CatalogView(*this).resolve_key(path);
}

const JsonValue* DecomposedCatalog::find(std::string_view key) const {
  const auto it = entries.find(std::string(key));
  return it != entries.end() ? &it->second : nullptr;
}

const JsonValue* CatalogView::find(std::string_view key) const {
  const std::string text(key);
  if (overrides_ != nullptr) {
    if (const auto it = overrides_->find(text); it != overrides_->end()) return &it->second;
  }
  const auto it = catalog_.find(text);
  return it != catalog_.end() ? &it->second : nullptr;
}

std::optional<std::string> CatalogView::resolve_key(std::string_view path) const {
  if (auto key = paths::to_decomposed_key(path); key && contains(*key)) return key;
  if (contains(path)) return std::string(path);
  return std::nullopt;
}

DecomposedCatalog decomposed_catalog_from_value(const JsonValue& value) {
  if (value.is_object() && value.contains("tools") && value.contains("files")) {
    return DecomposedCatalog::from_catalog_index(build::catalog_index_from_value(value));
  }
  DecomposedCatalog out;
  if (!value.is_object()) return out;
  for (const auto& [key, member] : value.items()) {
    if (member.is_object()) out.entries.insert_or_assign(key, member);
  }
  return out;
}

JsonValue resolve_build_catalog(const JsonValue& catalog, const JsonValue& fallback) {
  if (catalog.is_object() && catalog.contains("tools") && catalog.contains("files")) {
    return build::catalog_index_from_value(catalog).to_catalog_dict_with_prefix(paths::catalog_prefix());
  }
  const JsonValue* json = support::json::find(catalog, "json");
  if (json != nullptr && json->is_array() && !json->empty()) return catalog;
  return fallback;
}

// ---- Schema recomposition ----------------------------------------------------------

JsonValue deep_merge(const JsonValue& base, const JsonValue& overlay) {
  if (!base.is_object() || !overlay.is_object()) return overlay;
  JsonValue out = base;
  for (auto it = overlay.begin(); it != overlay.end(); ++it) {
    const auto existing = out.find(it.key());
    if (existing != out.end() && existing->is_object() && it->is_object()) {
      *existing = deep_merge(*existing, *it);
    } else {
      out[it.key()] = *it;
    }
  }
  return out;
}

JsonValue climb_and_merge(std::string_view path, const CatalogView& catalog) {
  std::string key;
  if (auto resolved = catalog.resolve_key(path)) {
    key = std::move(*resolved);
  } else if (auto decomposed = paths::to_decomposed_key(path)) {
    key = std::move(*decomposed);
  } else {
    key = std::string(path);
  }
  const JsonValue* own = catalog.find(key);
  if (own == nullptr) return JsonValue::object();
  JsonValue merged = *own;

  const paths::PathConfig config = paths::snapshot();
  const std::vector<std::string> root = paths::split_components(config.decomposed_root.string());
  std::vector<std::string> current = paths::split_components(key);
  if (!current.empty()) current.pop_back();  // the directory holding the file
  // Whole components, so "schemas//decomposed/" and "schemas/decomposed" agree.
  while (current.size() >= 2) {
    const std::span<const std::string> parent(current.data(), current.size() - 1);
    if (parent.size() == root.size() || !paths::strip_leading_components(parent, root)) break;
    std::string ancestor = paths::join_components(parent);
    ancestor += '/';
    ancestor += current.back();
    ancestor += config.json_ext;
    if (const JsonValue* entry = catalog.find(ancestor)) merged = deep_merge(*entry, merged);
    current.pop_back();
  }
  return merged;
}

JsonValue tool_shell_from_root_key(std::string_view root_key) {
  JsonValue schema = JsonValue::object();
  schema["properties"] = JsonValue::object();
  schema["type"] = "object";
  JsonValue shell = JsonValue::object();
  shell["inputSchema"] = std::move(schema);
  shell["name"] = support::utf8::sanitize(paths::file_stem(root_key));
  return shell;
}

// ---- Enum filtering by score -----------------------------------------------------------

void filter_and_sort_enums(JsonValue& value, const ScoreMap& scores, const TextSet* preserve) {
  walk_enums(value, scores, preserve, runtime_config::snapshot().enum_score);
}

// ---- Catalog directory loader -------------------------------------------------

support::Result<JsonValue> load_catalog_from_dir(std::string_view dir) {
  const files::Path root{std::string(dir)};
  const auto root_stat = files::stat(root, true);
  if (!root_stat || root_stat->type != files::FileType::directory) {
    return support::fail("Directory not found: " + std::string(dir));
  }

  // Depth first from the last-listed subdirectory. Only real directories are
  // stacked: a link to a directory is left for the file pass, which skips it.
  std::vector<files::Path> stack{root};
  std::vector<files::DirEntry> found;
  while (!stack.empty()) {
    const files::Path current = std::move(stack.back());
    stack.pop_back();
    auto entries = files::list_dir(current);
    if (!entries) return support::fail(std::move(entries.error()));
    for (files::DirEntry& entry : *entries) {
      if (entry.type == files::FileType::directory) {
        stack.push_back(std::move(entry.path));
      } else {
        found.push_back(std::move(entry));
      }
    }
  }

  const paths::PathConfig config = paths::snapshot();
  JsonValue json_chunks = JsonValue::array();
  JsonValue md_chunks = JsonValue::array();
  for (const files::DirEntry& entry : found) {
    const auto entry_stat = files::stat(entry.path, true);
    if (!entry_stat || entry_stat->type != files::FileType::file) continue;

    const std::string path_text = support::utf8::sanitize(entry.path.native());
    const auto key = paths::to_decomposed_key(path_text);
    const bool skills_key = paths::to_skills_decomposed_key(path_text).has_value();
    if (!key && !skills_key) continue;

    const auto ext = extension_of(entry.name);
    const bool is_md = extension_matches(ext, config.md_ext);
    if ((skills_key && is_md && entry.name != "document.json") || (key && is_md)) {
      auto text = files::read_text(entry.path);
      if (!text) continue;
      md_chunks.push_back(markdown_chunk(std::move(*text), path_text, support::utf8::sanitize(entry.name)));
    } else if (key && extension_matches(ext, config.json_ext)) {
      auto text = files::read_text(entry.path);
      if (!text) return support::fail(std::move(text.error()));
      auto content = support::json::parse(*text);
      if (!content) return support::fail(std::move(content.error()));
      json_chunks.push_back(json_chunk(std::move(*content), line_count(*text), path_text, *key));
    }
  }

  if (json_chunks.empty() && md_chunks.empty()) {
    warn_line("Warning: No .json or .md files found in " + std::string(dir));
  }
  JsonValue out = JsonValue::object();
  out["json"] = std::move(json_chunks);
  out["md"] = std::move(md_chunks);
  return out;
}

}  // namespace retrieve
