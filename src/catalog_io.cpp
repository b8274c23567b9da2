#include "catalog_io.hpp"

#include <algorithm>
#include <unordered_set>

#include "paths.hpp"
#include "support/files.hpp"

namespace catalog_io {

namespace files = support::files;
using std::filesystem::path;

namespace {

// Paths compared component by component: "a//b" and "a/./b" are one path.
std::string normalized(const path& p) {
  const auto components = paths::split_components(p.native());
  return paths::join_components(components);
}

}  // namespace

std::pair<path, bool> resolve_write_catalog_paths(const std::optional<std::string>& dir, std::optional<bool> prune) {
  const paths::PathConfig config = paths::snapshot();
  return {dir ? path(*dir) : config.default_catalog_dir, prune.value_or(config.write_catalog_prune)};
}

support::Status write_catalog_index(const build::CatalogIndex& index, const path& dir, bool prune) {
  std::vector<files::TreeFile> tree;
  tree.reserve(index.files.size());
  std::unordered_set<std::string> targets;
  targets.reserve(index.files.size());
  for (const auto& [key, text] : index.files) {
    tree.push_back({key, text});
    targets.insert(normalized(dir / key));
  }
  // "schemas" is made even for an index without files below it.
  static const std::string kAlwaysMade[] = {"schemas"};
  if (auto written = files::write_tree(dir, tree, "catalog", files::Unchanged::skip, kAlwaysMade); !written)
    return written;

  if (!prune) return {};
  if (!files::stat(dir)) return {};
  std::vector<path> found;
  if (auto collected = collect_paths(dir, found); !collected) return collected;

  for (const auto& p : found) {
    if (should_skip_hidden(p, dir)) continue;
    const auto info = files::stat(p);
    if (!info || info->type != files::FileType::file) continue;
    if (targets.contains(normalized(p))) continue;
    if (auto removed = files::remove_file(p); !removed) return removed;
  }

  // Deepest first, so a directory emptied by removing its empty children goes
  // in the same pass.
  std::vector<std::pair<std::size_t, const path*>> by_depth;
  by_depth.reserve(found.size());
  for (const auto& p : found) by_depth.emplace_back(paths::split_components(p.native()).size(), &p);
  std::stable_sort(by_depth.begin(), by_depth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [depth, p] : by_depth) {
    if (should_skip_hidden(*p, dir)) continue;
    // A link to a directory is not ours to remove, whatever it points at.
    const auto info = files::stat(*p, false);
    if (!info || info->type != files::FileType::directory) continue;
    const auto entries = files::list_dir(*p);
    if (entries && entries->empty()) (void)files::remove_empty_dir(*p);
  }
  return {};
}

support::Status collect_paths(const path& dir, std::vector<path>& out) {
  const auto info = files::stat(dir);
  if (!info || info->type != files::FileType::directory) return {};
  auto entries = files::list_dir(dir);
  if (!entries) return support::fail(std::move(entries.error()));
  for (auto& entry : *entries) {
    out.push_back(entry.path);
    // The listing's own type: a symbolic link is never taken for a directory.
    if (entry.type == files::FileType::directory) {
      if (auto below = collect_paths(entry.path, out); !below) return below;
    }
  }
  return {};
}

bool should_skip_hidden(const path& p, const path& dir) {
  const auto rest = paths::strip_leading_components(p.native(), dir.native());
  if (!rest) return false;
  return std::any_of(rest->begin(), rest->end(), [](const std::string& c) { return !c.empty() && c.front() == '.'; });
}

}  // namespace catalog_io
