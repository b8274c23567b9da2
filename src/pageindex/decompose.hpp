#pragma once

// A parsed skill document taken apart into the files of a skills index:
// chunk ids recorded on the nodes of its structure, one file per chunk, one
// per node and "document.json".

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pageindex/config.hpp"
#include "pageindex/types.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pageindex::decompose {

// Relative path to file text, as SkillsIndex::files: a later text replaces
// an earlier one of the same path.
using Files = std::unordered_map<std::string, std::string>;

// The same files in the order they were made, for a caller that files many
// documents into one map: a map grown file by file rehashes again and again,
// while a list is moved into it at once, in order, when its size is known.
using FileList = std::vector<std::pair<std::string, std::string>>;

// Chunks every non-blank node text (whole when chunking is off), adds the
// chunk files "skills/decomposed/<doc id>/chunks/<chunk id>.md" and puts
// {"chunk_id": id} references on the nodes. Ids continue after the highest
// one the structure holds. Fails only with the chunker's validation text.
support::Status attach_chunks_to_structure(JsonValue& structure, const config::PageIndexConfig& config,
                                           Files& files, std::string_view doc_id);
support::Status attach_chunks_to_structure(JsonValue& structure, const config::PageIndexConfig& config,
                                           FileList& files, std::string_view doc_id);

// Sets "chunks" on the first node in pre-order whose id is `node_id`,
// replacing its list; false when there is none. With node ids off every
// header node reads as id 0.
bool insert_chunks_on_node(JsonValue& structure, std::uint32_t node_id, JsonValue chunks);

// Adds "document.json" (pretty JSON) and one file per node of `structure`,
// which must still hold the node texts.
void decompose_document(Files& files, const types::SkillDocument& doc, const JsonValue& structure);

// The two halves of decompose_document, for a caller that owns the document:
// the node files, "skills/decomposed/<doc id>/<node id>.md" ...
void add_node_files(FileList& files, std::string_view doc_id, const JsonValue& structure);

// ... and "document.json". The document is handed back: its JSON is made of
// its own members, moved out and back, so its structure is never copied.
types::SkillDocument add_document_json(FileList& files, types::SkillDocument doc);

}  // namespace pageindex::decompose
