/*
 * Turns a parsed document structure into the text files of a decomposed index below
 * "skills/decomposed/<doc_id>/". Chunking runs first: it gives each node with text a "chunks" list
 * of ids and writes one chunk file per chunk under "chunks/". Node files and "document.json"
 * follow. Every writer is a template over two sinks: a Files map, where a repeated key replaces
 * the earlier text, and a FileList vector, where each write is appended in order. Chunk ids
 * continue after the highest id already in the structure.
 */
#include "pageindex/decompose.hpp"

#include <charconv>
#include <vector>

#include "bm25_cohesion/chunker.hpp"
#include "pageindex/chunk_id.hpp"
#include "pageindex/node_id.hpp"
#include "pageindex/tree.hpp"

namespace pageindex::decompose {

namespace {

using Object = JsonValue::object_t;

// A static empty string lets string_member return a reference even for a missing or non-string
// member.
const std::string kEmpty;

void put(Files& files, std::string key, std::string text) { files.insert_or_assign(std::move(key), std::move(text)); }
void put(FileList& files, std::string key, std::string text) { files.emplace_back(std::move(key), std::move(text)); }

std::uint32_t node_id_of(const JsonValue& node) {
  return node_id::node_id_from_value(support::json::find(node, "node_id"));
}

// "line_num" when it is an unsigned integer, else 0.
std::uint64_t line_of(const JsonValue& node) {
  const JsonValue* line = support::json::find(node, "line_num");
  if (line == nullptr || !line->is_number_integer()) return 0;
  if (line->is_number_unsigned()) return line->get<std::uint64_t>();
  const auto value = line->get<std::int64_t>();
  // Negative integers and any float read as 0, the same as a missing line.
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

const std::string& string_member(const JsonValue& node, std::string_view key) {
  const std::string* text = support::json::find_string(node, key);
  return text != nullptr ? *text : kEmpty;
}

void append_number(std::string& out, std::uint64_t number) {
  // Twenty characters hold the longest uint64_t, 18446744073709551615.
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

std::string document_dir(std::string_view doc_id) {
  // With doc_id "a" this gives "skills/decomposed/a/".
  std::string dir = "skills/decomposed/";
  dir += doc_id;
  dir += '/';
  return dir;
}

// "<dir><id>.md".
std::string numbered_file(std::string_view dir, std::uint32_t id) {
  std::string key;
  // Thirteen covers the longest uint32_t id (10 digits) plus ".md".
  key.reserve(dir.size() + 13);
  key += dir;
  append_number(key, id);
  key += ".md";
  return key;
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

template <class Sink>
support::Status attach_chunks(JsonValue& structure, const config::PageIndexConfig& config, Sink& files,
                              std::string_view doc_id) {
  // A copy, so switching chunking off does not change the caller's config.
  bm25_cohesion::config::Bm25CohesionConfig settings = config.bm25_cohesion;
  if (!config.enable_bm25_chunking) settings.chunk_size = 0;  // every text one whole chunk
  auto chunker = bm25_cohesion::chunker::Bm25CohesionChunker::create(std::move(settings));
  if (!chunker) return support::fail(std::move(chunker.error()));

  std::uint32_t highest = 0;
  bool found = false;
  chunk_id::walk_structure(structure, highest, found);
  // With no chunks yet, numbering starts at 0; a highest id of 5 starts at 6; a highest of
  // UINT32_MAX is kept rather than wrapping to 0.
  std::uint32_t next_id = !found ? 0 : highest == UINT32_MAX ? UINT32_MAX : highest + 1;

  // The references of each node go to the first node of its id, which is
  // the node itself unless ids repeat (node ids off). Collecting the nodes
  // first spares a search of the whole structure per node.
  struct Node {
    JsonValue* object;
    std::uint32_t id;
  };
  std::vector<Node> nodes;
  tree::for_each_node(structure, [&](JsonValue& node) { nodes.push_back({&node, node_id_of(node)}); });
  // Ids that rise node by node (node ids on) are all distinct: each node is
  // then the first of its id, and no map is needed.
  bool rising = true;
  // Ids 1, 2, 3 are rising; 0, 0 or 2, 1 are not, and only then is the map built.
  for (std::size_t i = 1; i < nodes.size() && rising; ++i) rising = nodes[i - 1].id < nodes[i].id;
  std::unordered_map<std::uint32_t, JsonValue*> first_of_id;
  if (!rising) {
    first_of_id.reserve(nodes.size());
    // try_emplace keeps the first node seen for each id.
    for (const Node& node : nodes) first_of_id.try_emplace(node.id, node.object);
  }

  const std::string dir = document_dir(doc_id) + "chunks/";
  for (const auto& [node, id] : nodes) {
    // A blank text gives no chunks, and its node no list.
    std::vector<bm25_cohesion::types::CohesionChunk> chunks = chunker->chunk(string_member(*node, "text"));
    if (chunks.empty()) continue;
    const std::uint64_t line = line_of(*node);
    JsonValue::array_t references;
    references.reserve(chunks.size());
    for (bm25_cohesion::types::CohesionChunk& chunk : chunks) {
      const std::uint32_t chunk_id = next_id;
      if (next_id != UINT32_MAX) ++next_id;
      std::string content = file_header(doc_id, id, chunk_id, line, chunk.token_count, chunk.text.size());
      content += chunk.text;
      put(files, numbered_file(dir, chunk_id), std::move(content));
      Object reference;
      reference.emplace("chunk_id", chunk_id);
      references.emplace_back(std::move(reference));
    }
    // When two nodes share an id, the later node's list replaces the earlier one's on the first
    // node, since insert_or_assign overwrites "chunks".
    JsonValue* target = rising ? node : first_of_id.at(id);
    target->get_ref<Object&>().insert_or_assign("chunks", JsonValue(std::move(references)));
  }
  return {};
}

template <class Sink>
void node_files(Sink& files, std::string_view doc_id, const JsonValue& structure) {
  const std::string dir = document_dir(doc_id);
  tree::for_each_node(structure, [&](const JsonValue& node) {
    const std::uint32_t id = node_id_of(node);
    const std::string& text = string_member(node, "text");
    const std::string& kind = string_member(node, "kind");
    // A prefix node's text is its body even when empty; a header node
    // without text still shows its header.
    const bool prefix = kind == "frontmatter" || kind == "preamble";
    std::string body;
    // A node titled "Setup" with no text gets "# Setup\n"; a missing title gives "# \n".
    if (!prefix && text.empty()) body = "# " + string_member(node, "title") + "\n";
    const std::string& shown = prefix || !text.empty() ? text : body;
    std::string content = file_header(doc_id, id, std::nullopt, line_of(node), std::nullopt, shown.size());
    content += shown;
    // Nodes sharing an id share a file name, so in a Files map the last one's text wins.
    put(files, numbered_file(dir, id), std::move(content));
  });
}

}  // namespace

bool insert_chunks_on_node(JsonValue& structure, std::uint32_t node_id, JsonValue chunks) {
  // The first node of the id in for_each_node order gets the list, replacing any it had; false
  // means no node has that id and nothing changed.
  JsonValue* target = nullptr;
  tree::for_each_node(structure, [&](JsonValue& node) {
    if (target == nullptr && node_id_of(node) == node_id) target = &node;
  });
  if (target == nullptr) return false;
  target->get_ref<Object&>().insert_or_assign("chunks", std::move(chunks));
  return true;
}

support::Status attach_chunks_to_structure(JsonValue& structure, const config::PageIndexConfig& config,
                                           Files& files, std::string_view doc_id) {
  return attach_chunks(structure, config, files, doc_id);
}

support::Status attach_chunks_to_structure(JsonValue& structure, const config::PageIndexConfig& config,
                                           FileList& files, std::string_view doc_id) {
  return attach_chunks(structure, config, files, doc_id);
}

void decompose_document(Files& files, const types::SkillDocument& doc, const JsonValue& structure) {
  // Calls to_json on the const document, then adds node files from the structure passed
  // separately.
  put(files, document_dir(doc.id) + "document.json", support::json::to_string_pretty(doc.to_json()));
  node_files(files, doc.id, structure);
}

void add_node_files(FileList& files, std::string_view doc_id, const JsonValue& structure) {
  node_files(files, doc_id, structure);
}

types::SkillDocument add_document_json(FileList& files, types::SkillDocument doc) {
  // The key is built before doc is moved into to_json, while doc.id can still be read.
  std::string key = document_dir(doc.id) + "document.json";
  JsonValue json = std::move(doc).to_json();
  put(files, std::move(key), support::json::to_string_pretty(json));
  // A document reads back from its own JSON unchanged.
  return std::move(*types::SkillDocument::from_json(std::move(json)));
}

}  // namespace pageindex::decompose
