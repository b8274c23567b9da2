/*
 * Keeps tool entries in the order they are added, a (server, tool) lookup to each entry's
 * position, and the enum values found in each entry's full input schema. Each add drops the cached
 * index. index() then rebuilds it from the entries and enum values, and listing and writing both
 * go through it, so they share one build until the next add.
 */
#include "catalog_builder.hpp"

#include "catalog_io.hpp"
#include "paths.hpp"

namespace catalog_builder {

namespace {

std::string string_member(const JsonValue& entry, std::string_view key) {
  const std::string* text = support::json::find_string(entry, key);
  return text != nullptr ? *text : std::string();
}

}  // namespace

CatalogBuilder CatalogBuilder::new_with_options(std::optional<bool> memory_only,
                                                std::optional<std::string> catalog_dir) {
  const bool flag = memory_only.has_value() ? *memory_only : paths::snapshot().builder_memory_only;
  return CatalogBuilder(flag, std::move(catalog_dir));
}

support::Status CatalogBuilder::add_tool(JsonValue entry) {
  // Checked before anything changes, so a refused entry leaves the entries, lookup, enums and
  // cache as they were.
  if (auto fits = build::check_entry_nesting(std::span(&entry, 1)); !fits) return fits;
  // tools_.size() is the position the entry is about to take; insert_or_assign repoints a repeated
  // pair to the newest entry.
  tool_positions_.insert_or_assign(std::pair{string_member(entry, "server"), string_member(entry, "tool")},
                                   tools_.size());
  if (const JsonValue* full = support::json::find(entry, "full_schema"); full != nullptr && full->is_object()) {
    if (const JsonValue* schema = support::json::find(*full, "inputSchema")) paths::collect_enums_inner(*schema, enums_);
  }
  tools_.push_back(std::move(entry));
  // Without this reset, index() would keep serving a build that lacks the new entry and its enum
  // values.
  cached_index_.reset();
  return {};
}

const JsonValue* CatalogBuilder::get_tool_info(std::string_view server, std::string_view tool) const {
  const auto it = tool_positions_.find(std::pair{std::string(server), std::string(tool)});
  return it == tool_positions_.end() ? nullptr : &tools_[it->second];
}

const build::CatalogIndex& CatalogBuilder::index() {
  if (!cached_index_) cached_index_ = build::build_catalog_index(tools_, enums_);
  return *cached_index_;
}

JsonValue CatalogBuilder::to_catalog_dict() { return index().to_catalog_dict_with_prefix(paths::catalog_prefix()); }

support::Result<const build::CatalogIndex*> CatalogBuilder::write_catalog() {
  const build::CatalogIndex& built = index();
  if (memory_only_) return &built;
  // Resolved on every write, so the configured directory and prune flag in force at that moment
  // apply.
  const auto [dir, prune] = catalog_io::resolve_write_catalog_paths(catalog_dir_, std::nullopt);
  if (auto written = catalog_io::write_catalog_index(built, dir, prune); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return &built;
}

}  // namespace catalog_builder
