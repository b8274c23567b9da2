#pragma once

// A skills builder keeps the index it built last and writes it on demand.

#include <optional>
#include <span>
#include <string>

#include "pageindex/config.hpp"
#include "pageindex/types.hpp"
#include "support/result.hpp"

namespace skills_builder {

class SkillsBuilder {
 public:
  // An absent output directory means ".catalog" below the working directory
  // at the time of a write. A memory-only builder never writes.
  explicit SkillsBuilder(bool memory_only = true, std::optional<std::string> output_dir = std::nullopt)
      : output_dir_(std::move(output_dir)), memory_only_(memory_only) {}

  // Builds a new index and keeps it; a failed build keeps the earlier one.
  // The index handed back stays valid until the next successful build.
  support::Result<const pageindex::types::SkillsIndex*> build_from_dirs(
      std::span<const std::string> roots, const pageindex::config::PageIndexConfig& config);

  // Writes the kept index into the output directory unless memory-only, and
  // hands it back; "call build_from_dirs before write_catalog" without one.
  support::Result<const pageindex::types::SkillsIndex*> write_catalog() const;

  // The kept index, or nullptr before the first successful build.
  const pageindex::types::SkillsIndex* index() const { return index_ ? &*index_ : nullptr; }
  const std::optional<std::string>& output_dir() const { return output_dir_; }
  bool memory_only() const { return memory_only_; }

 private:
  std::optional<std::string> output_dir_;
  std::optional<pageindex::types::SkillsIndex> index_;
  bool memory_only_;
};

}  // namespace skills_builder
