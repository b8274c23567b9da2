/*
 * Rebuilds part of a skill document as Markdown from a skills index. Nodes are picked either by
 * line numbers and node ids or by chunk ids, and the selection is widened with every ancestor
 * through a child-to-parent map. assemble walks the structure in pre-order and joins parts with
 * blank lines: the frontmatter, the preamble, then node bodies, or only a node's selected chunks.
 * The output path comes from the document's path. reconstruct_skill_markdown feeds both
 * write_reconstructed_skill, which writes the text under "skills/retrieve", and
 * get_content_retrieve_result, which reports it as JSON with one entry per retrieved node.
 */
#include "pageindex/reconstruct.hpp"

#include <algorithm>

#include "pageindex/parse.hpp"
#include "pageindex/retrieve.hpp"
#include "pageindex/tree.hpp"
#include "support/path_text.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pageindex::reconstruct {

namespace {

// The same prefix names the file that is written and the "restored_path" that is reported.
constexpr std::string_view kRetrieveDir = "skills/retrieve";

bool in_filter(std::span<const std::uint32_t> ids, std::uint32_t id) {
  // The binary search finds an id only when `ids` is sorted ascending.
  return std::binary_search(ids.begin(), ids.end(), id);
}

// Whether the node's "chunks" list names one of `chunk_ids` (ascending).
bool lists_chunk(const JsonValue& node, std::span<const std::uint32_t> chunk_ids) {
  const JsonValue* chunks = support::json::find(node, "chunks");
  // A node without a "chunks" array lists no chunk.
  if (chunks == nullptr || !chunks->is_array()) return false;
  return std::any_of(chunks->begin(), chunks->end(),
                     [&](const JsonValue& entry) { return in_filter(chunk_ids, retrieve::chunk_entry_id(entry)); });
}

bool kept(const JsonValue& node, const NodeSet& nodes) { return nodes.contains(retrieve::node_id_of(node)); }

// The nodes of prune_structure(value, nodes) in pre-order, without building it.
template <class Visit>
void for_each_kept_node(const JsonValue& value, const NodeSet& nodes, Visit&& visit) {
  // An object whose id is not kept is skipped together with its whole subtree, as prune drops it.
  // Scalars are ignored.
  if (value.is_array()) {
    for (const JsonValue& element : value) for_each_kept_node(element, nodes, visit);
  } else if (value.is_object() && kept(value, nodes)) {
    visit(value);
    const JsonValue* children = support::json::find(value, "nodes");
    if (children != nullptr && children->is_array()) for_each_kept_node(*children, nodes, visit);
  }
}

// Nothing when the value is dropped.
std::optional<JsonValue> prune(const JsonValue& value, const NodeSet& nodes) {
  // A null is dropped entirely, even from inside an array.
  if (value.is_null()) return std::nullopt;
  if (value.is_array()) {
    JsonValue::array_t out;
    for (const JsonValue& element : value) {
      if (auto pruned = prune(element, nodes)) out.push_back(std::move(*pruned));
    }
    return JsonValue(std::move(out));
  }
  // A scalar passes through unchanged.
  if (!value.is_object()) return value;
  if (!kept(value, nodes)) return std::nullopt;
  JsonValue::object_t out;
  for (const auto& [key, member] : value.get_ref<const JsonValue::object_t&>()) {
    // Each member other than an array "nodes" is copied as is. Members are taken in the source
    // object's iteration order, so each one is placed with a hint at the end.
    if (key != "nodes" || !member.is_array()) {
      out.emplace_hint(out.end(), key, member);
      continue;
    }
    // prune never drops an array, so dereferencing the result here is defined.
    JsonValue children = *prune(member, nodes);
    // A child list emptied by pruning is left out, so a kept leaf carries no "nodes": [].
    if (!children.empty()) out.emplace_hint(out.end(), key, std::move(children));
  }
  return JsonValue(std::move(out));
}

void walk_parents(const JsonValue& value, std::optional<std::uint32_t> parent, ParentMap& parents) {
  if (value.is_array()) {
    for (const JsonValue& element : value) walk_parents(element, parent, parents);
  } else if (value.is_object()) {
    const std::uint32_t id = retrieve::node_id_of(value);
    // Top-level nodes get no entry. When two nodes share an id, the later one in the walk sets the
    // parent.
    if (parent) parents.insert_or_assign(id, *parent);
    const JsonValue* children = support::json::find(value, "nodes");
    if (children != nullptr && children->is_array()) walk_parents(*children, id, parents);
  }
}

// The pieces of a chunk-aware body, in order, concatenated without separator.
void body_pieces(const types::SkillsIndex& index, std::string_view doc_id, const JsonValue* node,
                 std::span<const std::uint32_t> chunk_filter, std::vector<std::string_view>& pieces) {
  // The vector is cleared so that assemble can reuse one buffer for every node.
  pieces.clear();
  const JsonValue* chunks = node != nullptr ? support::json::find(*node, "chunks") : nullptr;
  // Chunk pieces are used only when a filter is given and the node has a "chunks" array. The
  // pieces follow the node's own chunk order, not the filter's.
  if (!chunk_filter.empty() && chunks != nullptr && chunks->is_array()) {
    for (const JsonValue& entry : *chunks) {
      const std::uint32_t id = retrieve::chunk_entry_id(entry);
      if (in_filter(chunk_filter, id)) pieces.push_back(resolve_chunk_body(index, doc_id, id));
    }
    // When none of the node's chunks is in the filter, the whole node body is used instead. This
    // is the case for an ancestor pulled in only to give context.
    if (!pieces.empty()) return;
  }
  pieces.push_back(resolve_node_body(index, doc_id, node));
}

// Parts joined with a blank line.
class Parts {
 public:
  void add(std::span<const std::string_view> pieces) {
    // The "\n\n" goes only between parts, so the text never starts with a blank line.
    if (started_) text_ += "\n\n";
    for (const std::string_view piece : pieces) text_ += piece;
    started_ = true;
  }
  void add(std::string_view part) { add(std::span(&part, 1)); }
  // The method is rvalue-qualified so that the text is moved out only from an expiring Parts.
  std::string take() && { return std::move(text_); }

 private:
  std::string text_;
  bool started_ = false;
};

// The frontmatter and preamble of the document's source file, read once and
// only when the document lacks one of them. Only a regular file is read: a
// FIFO or device at the recorded path must not block or feed the host.
class SourcePrefix {
 public:
  // Only a reference to the path is kept, so the object must not outlive the string it was given;
  // assemble passes doc.path.
  explicit SourcePrefix(const std::string& path) : path_(path) {}

  const parse::SkillPrefix& get() {
    if (!prefix_) {
      // The prefix is set before the read, so a failed or refused read is never retried and yields
      // an empty prefix.
      prefix_.emplace();
      // The prefix is parsed only when the read succeeds and also yields text.
      if (auto text = support::files::read_regular_text(path_); text && *text) {
        *prefix_ = parse::extract_skill_prefix(**text);
      }
    }
    return *prefix_;
  }

 private:
  const std::string& path_;
  std::optional<parse::SkillPrefix> prefix_;
};

bool has_kind(std::span<const JsonValue* const> nodes, std::string_view kind) {
  return std::any_of(nodes.begin(), nodes.end(), [&](const JsonValue* node) {
    const std::string* value = support::json::find_string(*node, "kind");
    return value != nullptr && *value == kind;
  });
}

// The header line that stands for a node left out under keep_all_headers.
void add_header_line(Parts& parts, const types::SkillsIndex& index, std::string_view doc_id, const JsonValue& node) {
  const std::string_view body = resolve_node_body(index, doc_id, &node);
  // The first line of the node body stands in for the node, so "## Setup\nsteps" gives "## Setup".
  // When that line is blank, the title is used, always at level one.
  const std::string_view line = support::unicode::trim(body.substr(0, body.find('\n')));
  if (!line.empty()) {
    parts.add(line);
  } else if (const std::string* title = support::json::find_string(node, "title")) {
    parts.add("# " + *title);
  }
}

std::string assemble(const types::SkillsIndex& index, const types::SkillDocument& doc, const NodeSet& retrieved,
                     std::span<const std::uint32_t> chunk_filter, const ReconstructOptions& options) {
  std::vector<const JsonValue*> walked;
  const auto add_node = [&](const JsonValue& node) { walked.push_back(&node); };
  // With keep_all_headers, every node is walked, even below dropped ones. Otherwise the walk
  // covers only retrieved nodes whose ancestors are all retrieved.
  if (options.keep_all_headers) {
    tree::for_each_node(doc.structure, add_node);
  } else {
    for_each_kept_node(doc.structure, retrieved, add_node);
  }

  Parts parts;
  SourcePrefix source(doc.path);
  // The stored frontmatter is added only when no walked node already carries it. The source file
  // is read only when the document has none stored; the preamble check below works the same way.
  if (!has_kind(walked, "frontmatter")) {
    if (doc.frontmatter) {
      parts.add(*doc.frontmatter);
    } else if (const auto& found = source.get().frontmatter) {
      parts.add(*found);
    }
  }
  if (!has_kind(walked, "preamble")) {
    if (doc.preamble) {
      parts.add(*doc.preamble);
    } else if (const auto& found = source.get().preamble) {
      parts.add(*found);
    }
  }

  std::vector<std::string_view> pieces;
  for (const JsonValue* node : walked) {
    // Under keep_all_headers, a node that was not retrieved contributes only its header line.
    if (options.keep_all_headers && !kept(*node, retrieved)) {
      add_header_line(parts, index, doc.id, *node);
      continue;
    }
    body_pieces(index, doc.id, node, chunk_filter, pieces);
    // A node whose pieces are all empty adds no part, so it produces no extra blank line.
    if (std::any_of(pieces.begin(), pieces.end(), [](std::string_view piece) { return !piece.empty(); })) {
      parts.add(pieces);
    }
  }
  return std::move(parts).take();
}

std::vector<std::uint32_t> to_list(const NodeSet& nodes) { return {nodes.begin(), nodes.end()}; }

JsonValue to_json_list(std::span<const std::uint32_t> ids) {
  return JsonValue(JsonValue::array_t(ids.begin(), ids.end()));
}

// The parts of the output path: the file part, and the name of the parent
// directory of the document's path when it has one that is a plain name.
struct OutputName {
  std::optional<std::string> parent;
  std::string file;
};

// The file part when the path gives none. A loaded index is outside input,
// and a host may write to the path itself: only the last component of the
// name is taken, so the path cannot lead out of its directory.
std::string file_from_doc_name(std::string_view doc_name) {
  // When there is no "/", rfind gives npos and npos + 1 wraps to 0, so the whole name is taken.
  // For example, "a/b" gives "b".
  const std::string_view last = doc_name.substr(doc_name.rfind('/') + 1);
  if (!support::files::is_plain_name(last)) return "document.md";
  return support::utf8::sanitize(last) + ".md";
}

OutputName output_name(const types::SkillDocument& doc) {
  const std::vector<std::string> components = support::path_text::split_components(doc.path);
  // from_end 1 is the last path component and 2 is the one before it. For example,
  // "skills/foo/SKILL.md" gives "foo/SKILL.md", while a bare "SKILL.md" has no parent.
  const auto name_at = [&](std::size_t from_end) -> std::optional<std::string> {
    if (components.size() < from_end) return std::nullopt;
    const std::string& component = components[components.size() - from_end];
    if (!support::files::is_plain_name(component)) return std::nullopt;  // "/", "..", a NUL byte
    return support::utf8::sanitize(component);
  };
  OutputName out;
  out.file = name_at(1).value_or(file_from_doc_name(doc.doc_name));
  out.parent = name_at(2);
  return out;
}

}  // namespace

bool MatchCriteria::matches(const JsonValue& node) const { return retrieve::node_matches(node, line_nums, node_ids); }

support::Result<NodeSet> collect_matched_node_ids(const types::SkillDocument& doc,
                                                  std::span<const std::string> line_specs,
                                                  std::span<const std::string> node_specs) {
  auto line_nums = retrieve::merge_line_num_specs(line_specs);
  if (!line_nums) return std::unexpected(std::move(line_nums.error()));
  auto node_ids = retrieve::merge_node_id_specs(node_specs);
  if (!node_ids) return std::unexpected(std::move(node_ids.error()));
  // Spec errors are reported before the check for empty specs. An empty result is still possible
  // when the specs are valid but no node matches.
  if (line_nums->empty() && node_ids->empty())
    return support::fail("content query requires at least one --line_num or --node_id");
  const MatchCriteria criteria{std::move(*line_nums), std::move(*node_ids)};
  NodeSet matched;
  tree::for_each_node(doc.structure, [&](const JsonValue& node) {
    // Node ids are collected, not nodes, so nodes sharing an id collapse into one entry.
    if (criteria.matches(node)) matched.insert(retrieve::node_id_of(node));
  });
  return matched;
}

support::Result<NodeSet> collect_retrieved_node_ids(const types::SkillDocument& doc,
                                                    std::span<const std::string> line_specs,
                                                    std::span<const std::string> node_specs) {
  auto matched = collect_matched_node_ids(doc, line_specs, node_specs);
  if (!matched) return matched;
  return expand_with_ancestors(*matched, walk_parent_map(doc.structure));
}

ParentMap walk_parent_map(const JsonValue& structure) {
  ParentMap parents;
  // The walk starts with no parent, so the top-level nodes are the roots of the map.
  walk_parents(structure, std::nullopt, parents);
  return parents;
}

NodeSet expand_with_ancestors(const NodeSet& nodes, const ParentMap& parents) {
  NodeSet out = nodes;
  for (const std::uint32_t member : nodes) {
    // An ancestor already in the result has its own ancestors there, or is a
    // member whose walk adds them; stopping there also ends every cycle.
    for (auto up = parents.find(member); up != parents.end(); up = parents.find(up->second)) {
      if (!out.insert(up->second).second) break;
    }
  }
  return out;
}

JsonValue prune_structure(const JsonValue& value, const NodeSet& nodes) {
  // A dropped top-level value gives a JSON null.
  return prune(value, nodes).value_or(JsonValue());
}

std::string_view resolve_node_body(const types::SkillsIndex& index, std::string_view doc_id, const JsonValue* node) {
  return retrieve::node_content(index, doc_id, node);
}

std::string_view resolve_chunk_body(const types::SkillsIndex& index, std::string_view doc_id,
                                    std::uint32_t chunk_id) {
  // An unknown chunk id gives an empty body.
  return retrieve::chunk_content(index, doc_id, chunk_id).value_or(std::string_view());
}

std::string resolve_node_body_chunk_aware(const types::SkillsIndex& index, std::string_view doc_id,
                                          const JsonValue* node, std::span<const std::uint32_t> chunk_filter) {
  std::vector<std::string_view> pieces;
  body_pieces(index, doc_id, node, chunk_filter, pieces);
  std::string body;
  // Pieces are joined with no separator, as assemble joins them within one part.
  for (const std::string_view piece : pieces) body += piece;
  return body;
}

std::string retrieve_output_rel_path(const types::SkillDocument& doc) {
  const OutputName name = output_name(doc);
  return name.parent ? *name.parent + "/" + name.file : name.file;
}

support::Result<ReconstructResult> reconstruct_skill_markdown(const types::SkillsIndex& index,
                                                              const std::string& doc_id,
                                                              const spec_refs::OwnedSpecRefs& specs,
                                                              const ReconstructOptions& options) {
  const auto found = index.documents.find(doc_id);
  if (found == index.documents.end()) return support::fail(retrieve::document_not_found(doc_id));
  const types::SkillDocument& doc = found->second;

  ReconstructResult result;
  NodeSet matched;
  // Any chunk spec string switches to chunk mode, and the line and node specs are then ignored. A
  // node matches when its "chunks" list names one of the ids.
  if (!specs.chunk_ids.empty()) {
    // Chunk mode holds even when the specs name no id.
    auto chunk_ids = retrieve::merge_chunk_id_specs(specs.chunk_ids);
    if (!chunk_ids) return std::unexpected(std::move(chunk_ids.error()));
    tree::for_each_node(doc.structure, [&](const JsonValue& node) {
      if (lists_chunk(node, *chunk_ids)) matched.insert(retrieve::node_id_of(node));
    });
    // These ids become the chunk filter of assemble. In line mode they stay empty, so every node
    // gives its whole body.
    result.matched_chunk_ids = std::move(*chunk_ids);
  } else {
    auto by_lines = collect_matched_node_ids(doc, specs.line_nums, specs.node_ids);
    if (!by_lines) return std::unexpected(std::move(by_lines.error()));
    matched = std::move(*by_lines);
  }
  // Ancestors are added to the matched nodes, so the assembled text keeps the headers leading down
  // to each match.
  const NodeSet retrieved = expand_with_ancestors(matched, walk_parent_map(doc.structure));

  result.markdown = assemble(index, doc, retrieved, result.matched_chunk_ids, options);
  result.matched_node_ids = to_list(matched);
  result.node_ids = to_list(retrieved);
  result.output_rel_path = retrieve_output_rel_path(doc);
  return result;
}

support::Result<support::files::Path> write_reconstructed_skill(const support::files::Path& output_dir,
                                                               const types::SkillsIndex& index,
                                                               const std::string& doc_id,
                                                               const spec_refs::OwnedSpecRefs& specs,
                                                               const ReconstructOptions& options) {
  auto result = reconstruct_skill_markdown(index, doc_id, specs, options);
  if (!result) return std::unexpected(std::move(result.error()));
  // Below the directory the caller named, nothing is created or written
  // through a symbolic link.
  const std::string key = std::string(kRetrieveDir) + "/" + result->output_rel_path;
  const support::files::TreeFile file{.key = key, .text = result->markdown};
  // An empty directory is the working directory, as joining paths reads it.
  const support::files::Path dir = output_dir.empty() ? support::files::Path(".") : output_dir;
  if (auto written = support::files::write_tree(dir, std::span(&file, 1), "output",
                                                support::files::Unchanged::rewrite);
      !written) {
    return std::unexpected(std::move(written.error()));
  }
  // The returned path is joined onto output_dir as given, so an empty directory yields a relative
  // path.
  return output_dir / kRetrieveDir / result->output_rel_path;
}

JsonValue get_content_retrieve_result(const types::SkillsIndex& index, const std::string& doc_id,
                                      const spec_refs::OwnedSpecRefs& specs, const ReconstructOptions& options) {
  const auto found = index.documents.find(doc_id);
  // An unknown document gives the error object before any reconstruction is tried.
  if (found == index.documents.end()) return retrieve::error_object(retrieve::document_not_found(doc_id));
  auto result = reconstruct_skill_markdown(index, doc_id, specs, options);
  if (!result) return retrieve::error_object(std::move(result.error()));

  // Node files are looked up under the requested id here.
  JsonValue::array_t nodes;
  const NodeSet retrieved(result->node_ids.begin(), result->node_ids.end());
  // The per-node entries always follow the retrieved nodes, even under keep_all_headers, which
  // adds header lines only to the markdown.
  for_each_kept_node(found->second.structure, retrieved, [&](const JsonValue& node) {
    JsonValue::object_t entry;
    entry.emplace("content", resolve_node_body_chunk_aware(index, doc_id, &node, result->matched_chunk_ids));
    entry.emplace("line_num", retrieve::node_line_num(node));
    entry.emplace("node_id", retrieve::node_id_of(node));
    nodes.emplace_back(std::move(entry));
  });

  JsonValue::object_t report;
  // The keys are added in alphabetical order; each id list is copied as it stands in the result.
  report.emplace("doc_id", doc_id);
  report.emplace("matched_chunk_ids", to_json_list(result->matched_chunk_ids));
  report.emplace("matched_node_ids", to_json_list(result->matched_node_ids));
  report.emplace("node_ids", to_json_list(result->node_ids));
  report.emplace("nodes", std::move(nodes));
  report.emplace("restored_markdown", std::move(result->markdown));
  report.emplace("restored_path", std::string(kRetrieveDir) + "/" + result->output_rel_path);
  return JsonValue(std::move(report));
}

}  // namespace pageindex::reconstruct
