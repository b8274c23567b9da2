#pragma once

// Reduced skill documents: the frontmatter, the preamble and the requested
// nodes with every node above them, rebuilt from a skills index and returned,
// written under "skills/retrieve" or reported with each node's content.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pageindex/spec_refs.hpp"
#include "pageindex/types.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pageindex::reconstruct {

struct ReconstructOptions {
  // Also emit the header line of every node that was not retrieved.
  bool keep_all_headers = false;
};

// Requested line numbers and node ids, each ascending and distinct.
struct MatchCriteria {
  std::vector<std::uint32_t> line_nums;
  std::vector<std::uint32_t> node_ids;

  // The node's "line_num" is requested, or its node id is.
  bool matches(const JsonValue& node) const;
};

using NodeSet = std::set<std::uint32_t>;
using ParentMap = std::unordered_map<std::uint32_t, std::uint32_t>;  // child id to parent id

struct ReconstructResult {
  std::string markdown;
  std::vector<std::uint32_t> matched_node_ids;   // ascending
  std::vector<std::uint32_t> matched_chunk_ids;  // every requested chunk id in chunk mode, else empty
  std::vector<std::uint32_t> node_ids;           // matched nodes and their ancestors, ascending
  std::string output_rel_path;                   // below "skills/retrieve"
};

// Chunk specs, when any are given (even blank ones), select the nodes that
// list a requested chunk and restrict their bodies to those chunks; the line
// and node specs are then not read. Otherwise lines and node ids select whole
// nodes. Fails with "Document <id> not found", a spec's own error text or
// "content query requires at least one --line_num or --node_id".
support::Result<ReconstructResult> reconstruct_skill_markdown(const types::SkillsIndex& index,
                                                              const std::string& doc_id,
                                                              const spec_refs::OwnedSpecRefs& specs,
                                                              const ReconstructOptions& options);

// Writes the markdown to <output_dir>/skills/retrieve/<output_rel_path>,
// creating its directories, and returns that path.
support::Result<support::files::Path> write_reconstructed_skill(const support::files::Path& output_dir,
                                                               const types::SkillsIndex& index,
                                                               const std::string& doc_id,
                                                               const spec_refs::OwnedSpecRefs& specs,
                                                               const ReconstructOptions& options);

// {"doc_id", "matched_chunk_ids", "matched_node_ids", "node_ids", "nodes",
// "restored_markdown", "restored_path"}, or {"error": message}; never fails.
JsonValue get_content_retrieve_result(const types::SkillsIndex& index, const std::string& doc_id,
                                      const spec_refs::OwnedSpecRefs& specs, const ReconstructOptions& options);

// ---- Steps -----------------------------------------------------------------

// Node ids of the nodes whose "line_num" or node id is requested.
support::Result<NodeSet> collect_matched_node_ids(const types::SkillDocument& doc,
                                                  std::span<const std::string> line_specs,
                                                  std::span<const std::string> node_specs);

// The matched nodes and all their ancestors.
support::Result<NodeSet> collect_retrieved_node_ids(const types::SkillDocument& doc,
                                                    std::span<const std::string> line_specs,
                                                    std::span<const std::string> node_specs);

// Child id to parent id for every node inside a "nodes" list; a later child
// of the same id replaces the earlier.
ParentMap walk_parent_map(const JsonValue& structure);

// The set with every ancestor of its members. Repeated ids can make a node
// its own ancestor, so a walk stops at an id already in the result.
NodeSet expand_with_ancestors(const NodeSet& nodes, const ParentMap& parents);

// Node objects whose id is in the set, with their pruned children under
// "nodes" (dropped when none is left); other objects go with their subtree,
// null elements too.
JsonValue prune_structure(const JsonValue& value, const NodeSet& nodes);

// The node's non-empty "text", else its node file after the block, else
// empty; node 0 without a node. A view into the node or the index.
std::string_view resolve_node_body(const types::SkillsIndex& index, std::string_view doc_id, const JsonValue* node);

// The chunk file after its block; empty when the index lacks it. A view into the index.
std::string_view resolve_chunk_body(const types::SkillsIndex& index, std::string_view doc_id, std::uint32_t chunk_id);

// The bodies of the node's listed chunks that are in `chunk_filter`
// (ascending), in list order; the full body when the filter is empty or keeps
// none of them.
std::string resolve_node_body_chunk_aware(const types::SkillsIndex& index, std::string_view doc_id,
                                          const JsonValue* node, std::span<const std::uint32_t> chunk_filter);

// "<parent name>/<file name>" from the document's "path"; a parent that is
// not one plain path component is left out. The file name is always one plain
// component: without one in the path it is the last "/"-separated component
// of "doc_name" followed by ".md", or "document.md" when that component is
// empty, "." or "..". So the path stays below "skills/retrieve" for the
// writer and for a host that writes it itself.
std::string retrieve_output_rel_path(const types::SkillDocument& doc);

}  // namespace pageindex::reconstruct
