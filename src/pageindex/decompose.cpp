#include "pageindex/decompose.hpp"

#include <vector>

#include "bm25_cohesion/chunker.hpp"
#include "pageindex/chunk_id.hpp"
#include "pageindex/node_id.hpp"
#include "pageindex/tree.hpp"
#include "support/unicode.hpp"

namespace pageindex::decompose {

namespace {

using Object = JsonValue::object_t;

const std::string kEmpty;

std::uint32_t node_id_of(const JsonValue& node) { return node_id::node_id_from_value(support::json::find(node, "node_id")); }

// "line_num" when it is an unsigned integer, else 0.
std::uint64_t line_of(const JsonValue& node) {
  const JsonValue* line = support::json::find(node, "line_num");
  if (line == nullptr || !line->is_number_integer()) return 0;
  if (line->is_number_unsigned()) return line->get<std::uint64_t>();
  const auto value = line->get<std::int64_t>();
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

const std::string& string_member(const JsonValue& node, std::string_view key) {
  const std::string* text = support::json::find_string(node, key);
  return text != nullptr ? *text : kEmpty;
}

void append_number(std::string& out, std::uint64_t number) { out += std::to_string(number); }

std::string document_dir(std::string_view doc_id) {
  std::string dir = "skills/decomposed/";
  dir += doc_id;
  dir += '/';
  return dir;
}

// The opening block of a node or chunk file, up to and including "---\n".
std::string file_header(std::string_view doc_id, std::uint32_t node_id, std::optional<std::uint32_t> chunk_id,
                        std::uint64_t line, std::optional<std::uint64_t> token_count, std::size_t body_size) {
  std::string out;
  out.reserve(96 + doc_id.size() + body_size);
  out += "---\ndoc_id: ";
  out += doc_id;
  out += "\nnode_id: ";
  append_number(out, node_id);
  if (chunk_id) {
    out += "\nchunk_id: ";
    append_number(out, *chunk_id);
  }
  out += "\nline_num: ";
  append_number(out, line);
  if (token_count) {
    out += "\ntoken_count: ";
    append_number(out, *token_count);
  }
  out += "\n---\n";
  return out;
}

}  // namespace

support::Status attach_chunks_to_structure(JsonValue& structure, const config::PageIndexConfig& config,
                                           Files& files, std::string_view doc_id) {
  bm25_cohesion::config::Bm25CohesionConfig settings = config.bm25_cohesion;
  if (!config.enable_bm25_chunking) settings.chunk_size = 0;  // every text one whole chunk
  auto chunker = bm25_cohesion::chunker::Bm25CohesionChunker::create(std::move(settings));
  if (!chunker) return support::fail(std::move(chunker.error()));

  std::uint32_t highest = 0;
  bool found = false;
  chunk_id::walk_structure(structure, highest, found);
  std::uint32_t next_id = !found ? 0 : highest == UINT32_MAX ? UINT32_MAX : highest + 1;

  // The references of each node go to the first node of its id, which is
  // the node itself unless ids repeat (node ids off). Collecting the nodes
  // first spares a search of the whole structure per node.
  std::vector<JsonValue*> nodes;
  tree::for_each_node(structure, [&](JsonValue& node) { nodes.push_back(&node); });
  std::unordered_map<std::uint32_t, JsonValue*> first_of_id;
  for (JsonValue* node : nodes) first_of_id.try_emplace(node_id_of(*node), node);

  const std::string dir = document_dir(doc_id) + "chunks/";
  for (JsonValue* node : nodes) {
    const std::string& text = string_member(*node, "text");
    if (support::unicode::is_blank(text)) continue;
    const std::uint32_t id = node_id_of(*node);
    const std::uint64_t line = line_of(*node);
    JsonValue::array_t references;
    for (bm25_cohesion::types::CohesionChunk& chunk : chunker->chunk(text)) {
      const std::uint32_t chunk_id = next_id;
      if (next_id != UINT32_MAX) ++next_id;
      std::string content = file_header(doc_id, id, chunk_id, line, chunk.token_count, chunk.text.size());
      content += chunk.text;
      files.insert_or_assign(dir + std::to_string(chunk_id) + ".md", std::move(content));
      Object reference;
      reference.emplace("chunk_id", chunk_id);
      references.emplace_back(std::move(reference));
    }
    first_of_id.at(id)->get_ref<Object&>().insert_or_assign("chunks", JsonValue(std::move(references)));
  }
  return {};
}

bool insert_chunks_on_node(JsonValue& structure, std::uint32_t node_id, JsonValue chunks) {
  JsonValue* target = nullptr;
  tree::for_each_node(structure, [&](JsonValue& node) {
    if (target == nullptr && node_id_of(node) == node_id) target = &node;
  });
  if (target == nullptr) return false;
  target->get_ref<Object&>().insert_or_assign("chunks", std::move(chunks));
  return true;
}

void decompose_document(Files& files, const types::SkillDocument& doc, const JsonValue& structure) {
  const std::string dir = document_dir(doc.id);
  files.insert_or_assign(dir + "document.json", support::json::to_string_pretty(doc.to_json()));
  tree::for_each_node(structure, [&](const JsonValue& node) {
    const std::uint32_t id = node_id_of(node);
    const std::string& text = string_member(node, "text");
    const std::string& kind = string_member(node, "kind");
    // A prefix node's text is its body even when empty; a header node
    // without text still shows its header.
    const bool prefix = kind == "frontmatter" || kind == "preamble";
    std::string body;
    if (!prefix && text.empty()) body = "# " + string_member(node, "title") + "\n";
    const std::string& shown = prefix || !text.empty() ? text : body;
    std::string content = file_header(doc.id, id, std::nullopt, line_of(node), std::nullopt, shown.size());
    content += shown;
    files.insert_or_assign(dir + std::to_string(id) + ".md", std::move(content));
  });
}

}  // namespace pageindex::decompose
