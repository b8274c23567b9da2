#pragma once

// The Markdown parser's entry point.

#include <string_view>

#include "pageindex/config.hpp"
#include "pageindex/parse.hpp"
#include "pageindex/types.hpp"

namespace pageindex::index {

// Never fails. Only the file stem of `path` is used, as "doc_name"; the
// structure always keeps the node texts.
types::MdIndexResult md_to_tree(std::string_view markdown, std::string_view path,
                                const config::PageIndexConfig& config);

// The same, also handing back the frontmatter and preamble read on the way,
// which a skill document records beside its structure.
types::MdIndexResult md_to_tree(std::string_view markdown, std::string_view path,
                                const config::PageIndexConfig& config, parse::SkillPrefix& prefix);

}  // namespace pageindex::index
