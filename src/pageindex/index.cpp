/*
 * Turns a Markdown text into the index result of one document. The text is split into line views,
 * and the frontmatter and preamble are read from its start. The headers outside fences are found,
 * each header's text is sliced from the lines, and a tree is built from these nodes.
 * tree::finalize_skill_structure then folds the prefix and config into the final structure. The
 * short overload reads the same prefix and discards it.
 */
#include "pageindex/index.hpp"

#include <algorithm>

#include "pageindex/parse.hpp"
#include "pageindex/tree.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace pageindex::index {

types::MdIndexResult md_to_tree(std::string_view markdown, std::string_view path,
                                const config::PageIndexConfig& config) {
  // This prefix is filled in and then dropped once the overload returns.
  parse::SkillPrefix prefix;
  return md_to_tree(markdown, path, config, prefix);
}

types::MdIndexResult md_to_tree(std::string_view markdown, std::string_view path,
                                const config::PageIndexConfig& config, parse::SkillPrefix& prefix_out) {
  const std::vector<std::string_view> lines = parse::split_lines(markdown);
  parse::SkillPrefix prefix = parse::extract_skill_prefix(lines);
  // The prefix is copied out before its members are moved into the structure below, which would
  // leave them emptied.
  prefix_out = prefix;
  const std::vector<parse::HeaderNode> headers = parse::extract_headers(lines);
  JsonValue tree = tree::build_tree_from_nodes(parse::extract_node_text_content(headers, lines));

  types::MdIndexResult result;
  // The empty text has no lines, yet line_count is at least 1. A count above 4294967295 is capped
  // there.
  result.line_count = static_cast<std::uint32_t>(std::clamp<std::size_t>(lines.size(), 1, UINT32_MAX));
  result.doc_name = support::utf8::sanitize(support::path_text::file_stem(path));
  result.structure = tree::finalize_skill_structure(std::move(tree), std::move(prefix.frontmatter),
                                                    prefix.frontmatter_line, std::move(prefix.preamble),
                                                    prefix.preamble_line, config);
  return result;
}

}  // namespace pageindex::index
