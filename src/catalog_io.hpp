#pragma once

// Writing a catalog index below a catalog directory, with pruning of what an
// earlier, larger catalog left behind. Hidden paths (a component below the
// directory that begins with ".") are never removed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "build.hpp"
#include "support/result.hpp"

namespace catalog_io {

// The directory given, else the configured default catalog directory; the
// prune flag given, else the configured one. One snapshot of the settings.
std::pair<std::filesystem::path, bool> resolve_write_catalog_paths(const std::optional<std::string>& dir,
                                                                   std::optional<bool> prune);

// Nothing when the key may be joined to the catalog directory; otherwise an
// error text naming it. Keys come from third-party tool definitions, so an
// empty key, an absolute one, one with a ".." component or a NUL byte is
// refused rather than allowed to write or prune outside the directory.
std::optional<std::string> check_file_key(std::string_view key);

// Writes every file of the index below `dir`, leaving files whose text is
// already right untouched; with `prune`, then removes every other non-hidden
// file and every empty non-hidden directory below `dir`. Every key is checked
// first: a refused key fails the call before anything is created, written or
// removed. Otherwise the first failure ends the call with its OS error text.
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
