#pragma once

// A parsed skill document taken apart into the files of a skills index:
// chunk ids recorded on the nodes of its structure, one file per chunk, one
// per node and "document.json".

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pageindex/config.hpp"
#include "pageindex/types.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pageindex::decompose {

// Relative path to file text, as SkillsIndex::files.
using Files = std::unordered_map<std::string, std::string>;

// Chunks every non-blank node text (whole when chunking is off), adds the
// chunk files "skills/decomposed/<doc id>/chunks/<chunk id>.md" and puts
// {"chunk_id": id} references on the nodes. Ids continue after the highest
// one the structure holds. Fails only with the chunker's validation text.
support::Status attach_chunks_to_structure(JsonValue& structure, const config::PageIndexConfig& config,
                                           Files& files, std::string_view doc_id);

// Sets "chunks" on the first node in pre-order whose id is `node_id`,
// replacing its list; false when there is none. With node ids off every
// header node reads as id 0.
bool insert_chunks_on_node(JsonValue& structure, std::uint32_t node_id, JsonValue chunks);

// Adds "document.json" (pretty JSON) and one file per node of `structure`,
// which must still hold the node texts.
void decompose_document(Files& files, const types::SkillDocument& doc, const JsonValue& structure);

}  // namespace pageindex::decompose
