#include "retrieve.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "paths.hpp"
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
  chunk["end_line"] = 1;
  chunk["file_path"] = file_path;
  chunk["id"] = paths::file_stem(name);
  chunk["language"] = "markdown";
  chunk["score"] = 0.0;
  chunk["start_line"] = 1;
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
  chunk["start_line"] = 1;
  return chunk;
}

}  // namespace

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
