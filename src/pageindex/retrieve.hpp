#pragma once

// Content queries over a skills index, and the node-id and line-number specs
// that name what they return.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pageindex/spec_refs.hpp"
#include "pageindex/types.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pageindex::retrieve {

// ---- Specs -----------------------------------------------------------------
//
// Comma lists of numbers and inclusive ranges a-b, parsed into ascending,
// distinct lists; the merges parse each spec in order and stop at the first
// error.

support::Result<std::vector<std::uint32_t>> parse_node_ids(std::string_view spec);
support::Result<std::vector<std::uint32_t>> parse_line_nums(std::string_view spec);

support::Result<std::vector<std::uint32_t>> merge_node_id_specs(std::span<const std::string> specs);
support::Result<std::vector<std::uint32_t>> merge_chunk_id_specs(std::span<const std::string> specs);
support::Result<std::vector<std::uint32_t>> merge_line_num_specs(std::span<const std::string> specs);

// ---- Queries ---------------------------------------------------------------
//
// Queries borrow the index and report every failure inside their result as
// {"error": message}; the index is never changed.

using Documents = decltype(types::SkillsIndex::documents);

JsonValue error_object(std::string message);

// "Document <id> not found", the id cut as an argument in a message is.
std::string document_not_found(std::string_view doc_id);

// {"doc_id" (as requested), "doc_name", "line_count", "status": "completed", "type"}.
JsonValue get_document(const Documents& documents, const std::string& doc_id);

// A deep copy of the document's "structure" without any "text" key.
JsonValue get_document_structure(const Documents& documents, const std::string& doc_id);

// Chunk entries {"chunk_id", "content"} by chunk id when the chunk specs name
// any id, else content entries {"content", "line_num", "node_id"} of the nodes
// matched by line or node id, one per node id, ordered by line. Errors are
// tested in order: unknown document, no spec texts at all, then the line,
// node and chunk specs (a later list is not parsed after an error).
JsonValue get_line_content(const types::SkillsIndex& index, const std::string& doc_id,
                           const spec_refs::OwnedSpecRefs& specs);

// The text after the leading "---" block of a node or chunk file, leading
// White_Space removed; the text unchanged when it has no such block. A view
// into `text`.
std::string_view strip_decomposed_frontmatter(std::string_view text);

// ---- Reading nodes and their files -------------------------------------------

// "line_num" when an integer 0..4294967295, else 0.
std::uint32_t node_line_num(const JsonValue& node);

// "node_id" by the node-id rule: 0 when missing or unreadable.
std::uint32_t node_id_of(const JsonValue& node);

// Whether the node's line is in `line_nums` or its id in `node_ids` (both ascending).
bool node_matches(const JsonValue& node, std::span<const std::uint32_t> line_nums,
                  std::span<const std::uint32_t> node_ids);

// A "chunks" entry's "chunk_id" by the chunk-id rule; 0 for an entry that is no object.
std::uint32_t chunk_entry_id(const JsonValue& entry);

// "skills/decomposed/<doc id>/chunks/<chunk id>.md".
std::string chunk_md_rel(std::string_view doc_id, std::uint32_t chunk_id);

// The node's "text" when it is a non-empty string, else its node file (node 0
// without a node) after its block, else empty. A view into the node or the index.
std::string_view node_content(const types::SkillsIndex& index, std::string_view doc_id, const JsonValue* node);

// The chunk file after its block, or nothing when the index lacks the file.
std::optional<std::string_view> chunk_content(const types::SkillsIndex& index, std::string_view doc_id,
                                              std::uint32_t chunk_id);

}  // namespace pageindex::retrieve
