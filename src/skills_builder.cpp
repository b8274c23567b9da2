/*
 * Builds a skills index from root directories and keeps it in the builder; write_catalog writes it
 * unless memory-only, and needs a successful build_from_dirs first.
 */
#include "skills_builder.hpp"

#include "pageindex/build.hpp"
#include "skills_io.hpp"

namespace skills_builder {

support::Result<const pageindex::types::SkillsIndex*> SkillsBuilder::build_from_dirs(
    std::span<const std::string> roots, const pageindex::config::PageIndexConfig& config) {
  auto built = pageindex::build::build_skills_index(roots, config);
  if (!built) return std::unexpected(std::move(built.error()));
  // Only a successful build reaches here, so a failed one leaves the earlier index in place.
  index_ = std::move(*built);
  return &*index_;
}

support::Result<const pageindex::types::SkillsIndex*> SkillsBuilder::write_catalog() const {
  if (!index_) return support::fail("call build_from_dirs before write_catalog");
  // A memory-only builder hands back the kept index without writing any files.
  if (memory_only_) return &*index_;
  if (auto written = skills_io::write_skills_index(*index_, output_dir_.value_or(".catalog")); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return &*index_;
}

}  // namespace skills_builder
