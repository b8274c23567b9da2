#pragma once

// Building a skills index from skill directories: every Markdown file below
// them is parsed, chunked and taken apart into files, in memory.

#include <filesystem>
#include <span>
#include <string>

#include "pageindex/config.hpp"
#include "pageindex/types.hpp"
#include "support/result.hpp"

namespace pageindex::build {

// Walks the roots in order ("~" and "~/..." stand for HOME and below); the
// first file met for a document id wins. A file whose document id cannot name
// a directory (".", "..", more than 255 bytes) is passed over with a warning
// line on standard error naming it; so is a later file of an id already
// taken ("A.md" after "a.md", "a__b.md" after "a/b.md"), its line naming
// both files. The same path below a later root is passed over silently. The
// first failure ends the build and only its text is returned: "skills
// directory not found: <dir>", "HOME not set", an OS error text or a chunker
// validation text.
support::Result<types::SkillsIndex> build_skills_index(std::span<const std::string> roots,
                                                       const config::PageIndexConfig& config);

// Adds every skill file below `dir` (a directory at or below `root`) to the
// index, depth first in listing order. Directory links are followed, but a
// directory already open on the way down is not entered again, so a link
// cycle ends the branch instead of the walk. Only regular files named
// "*.md" (lower case) are read; a FIFO, socket or device so named is passed
// over, since reading one could block the host.
support::Status walk_skill_md_files(const std::filesystem::path& root, const std::filesystem::path& dir,
                                    const config::PageIndexConfig& config, types::SkillsIndex& index);

// The value of HOME, or "HOME not set" when it is unset or not UTF-8.
support::Result<std::string> home_dir();

}  // namespace pageindex::build
