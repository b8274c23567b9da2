#pragma once

// Writing a catalog index below a catalog directory, with pruning of what an
// earlier, larger catalog left behind. Hidden paths (a component below the
// directory that begins with ".") are never removed.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "build.hpp"
#include "support/result.hpp"

namespace catalog_io {

// The directory given, else the configured default catalog directory; the
// prune flag given, else the configured one. One snapshot of the settings.
std::pair<std::filesystem::path, bool> resolve_write_catalog_paths(const std::optional<std::string>& dir,
                                                                   std::optional<bool> prune);

// Writes every file of the index below `dir` (support::files::write_tree:
// atomic writes that never follow a link below `dir`), leaving files whose
// text is already right untouched; with `prune`, then removes every other
// non-hidden file and every empty non-hidden directory below `dir`. Keys come
// from third-party tool definitions: every key is checked first, and a
// refused key (empty, absolute, with a ".." component or a NUL byte) fails the
// call before anything is created, written or removed. Otherwise the first
// failure ends the call with its error text.
support::Status write_catalog_index(const build::CatalogIndex& index, const std::filesystem::path& dir, bool prune);

// Appends every path below `dir` in pre-order (a directory before what is
// below it), in listing order. A symbolic link is listed but never descended,
// so links cannot lead the prune outside the directory or round a cycle.
// Appends nothing when `dir` (links followed) is no directory.
support::Status collect_paths(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out);

// Whether `path` lies below `dir` (whole components) and a component of the
// rest begins with "." (".." included). The directory's own name never counts.
bool should_skip_hidden(const std::filesystem::path& path, const std::filesystem::path& dir);

}  // namespace catalog_io
