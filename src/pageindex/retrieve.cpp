/*
 * Parses node-id, line-number and chunk-id specs, reads node and chunk bodies out of the index's
 * stored files, and answers the JSON content queries. Node and line specs go to the shared
 * `id_spec` parser through the two `Kind` tables below, which only choose how each item or range
 * side is parsed and how failures are worded. `get_line_content` checks the document, demands some
 * spec text, then merges the line, node and chunk specs in that order. A non-empty chunk list
 * answers from chunk files. Otherwise matching nodes are collected from the document structure and
 * answered from their "text" or node files. Returned contents are views into the index, so they
 * live only as long as the index does.
 */
#include "pageindex/retrieve.hpp"

#include <algorithm>
#include <unordered_set>

#include "pageindex/chunk_id.hpp"
#include "pageindex/id_spec.hpp"
#include "pageindex/node_id.hpp"
#include "pageindex/tree.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pageindex::retrieve {

// ---- Specs -----------------------------------------------------------------

namespace {

// Node ids quote the trimmed side that failed.
support::Result<std::uint32_t> node_side(std::string_view /*item*/, std::string_view text) {
  // The whole item is ignored, so a failing range side is reported with the error text of
  // `parse_node_id_token` for that trimmed side alone.
  return node_id::parse_node_id_token(support::unicode::trim(text));
}

// A single item goes straight to the token parser, while each range side is trimmed first by
// `node_side`.
constexpr id_spec::Kind kNodeIds{
    .single = &node_id::parse_node_id_token,
    .start = &node_side,
    .end = &node_side,
    .order_prefix = "invalid node_id range '",
};

// Line numbers name the whole item whichever side failed.
support::Result<std::uint32_t> line_single(std::string_view item) {
  // Unlike node ids, a failure here quotes the whole item, cut by `excerpt`.
  if (const auto number = id_spec::parse_number(item)) return *number;
  return support::fail("invalid line_num '" + support::utf8::excerpt(item) + "'");
}

support::Result<std::uint32_t> line_start(std::string_view item, std::string_view text) {
  // The number is read from this side's text, but the message still quotes the whole item, so
  // "5-x" and "x-5" both show "5-x"/"x-5" in full.
  if (const auto number = id_spec::parse_number(text)) return *number;
  return support::fail("invalid line_num range start in '" + support::utf8::excerpt(item) + "'");
}

support::Result<std::uint32_t> line_end(std::string_view item, std::string_view text) {
  if (const auto number = id_spec::parse_number(text)) return *number;
  return support::fail("invalid line_num range end in '" + support::utf8::excerpt(item) + "'");
}

constexpr id_spec::Kind kLineNums{
    .single = &line_single,
    .start = &line_start,
    .end = &line_end,
    .order_prefix = "invalid range '",
};

}  // namespace

support::Result<std::vector<std::uint32_t>> parse_node_ids(std::string_view spec) {
  return id_spec::parse(spec, kNodeIds);
}

support::Result<std::vector<std::uint32_t>> parse_line_nums(std::string_view spec) {
  return id_spec::parse(spec, kLineNums);
}

support::Result<std::vector<std::uint32_t>> merge_node_id_specs(std::span<const std::string> specs) {
  return id_spec::merge(specs, kNodeIds);
}

support::Result<std::vector<std::uint32_t>> merge_chunk_id_specs(std::span<const std::string> specs) {
  return id_spec::merge(specs, chunk_id::spec_kind());
}

support::Result<std::vector<std::uint32_t>> merge_line_num_specs(std::span<const std::string> specs) {
  return id_spec::merge(specs, kLineNums);
}

// ---- Reading nodes and their files -------------------------------------------

std::uint32_t node_line_num(const JsonValue& node) {
  const JsonValue* line = support::json::find(node, "line_num");
  return line != nullptr ? id_spec::u32_from_json(*line).value_or(0) : 0;
}

std::uint32_t node_id_of(const JsonValue& node) {
  return node_id::node_id_from_value(support::json::find(node, "node_id"));
}

bool node_matches(const JsonValue& node, std::span<const std::uint32_t> line_nums,
                  std::span<const std::uint32_t> node_ids) {
  return (!line_nums.empty() && std::binary_search(line_nums.begin(), line_nums.end(), node_line_num(node))) ||
         (!node_ids.empty() && std::binary_search(node_ids.begin(), node_ids.end(), node_id_of(node)));
}

std::uint32_t chunk_entry_id(const JsonValue& entry) {
  return entry.is_object() ? chunk_id::chunk_id_from_value(support::json::find(entry, "chunk_id")) : 0;
}

std::string chunk_md_rel(std::string_view doc_id, std::uint32_t chunk_id) {
  // Example: doc "a" and chunk 4 give "skills/decomposed/a/chunks/4.md".
  std::string rel = "skills/decomposed/";
  rel += doc_id;
  rel += "/chunks/";
  rel += std::to_string(chunk_id);
  rel += ".md";
  return rel;
}

namespace {

std::optional<std::string_view> file_content(const types::SkillsIndex& index, const std::string& rel) {
  const auto file = index.files.find(rel);
  // A missing file gives nullopt rather than an empty view, so callers can tell absence apart from
  // an empty body.
  if (file == index.files.end()) return std::nullopt;
  return strip_decomposed_frontmatter(file->second);
}

}  // namespace

std::string_view node_content(const types::SkillsIndex& index, std::string_view doc_id, const JsonValue* node) {
  if (node != nullptr) {
    const std::string* text = support::json::find_string(*node, "text");
    // An empty "text" falls through to the node file, the same as a missing one.
    if (text != nullptr && !text->empty()) return *text;
  }
  // A null node reads the file of node 0.
  const std::uint32_t id = node != nullptr ? node_id_of(*node) : 0;
  return file_content(index, types::node_md_rel(doc_id, id)).value_or(std::string_view());
}

std::optional<std::string_view> chunk_content(const types::SkillsIndex& index, std::string_view doc_id,
                                              std::uint32_t chunk_id) {
  return file_content(index, chunk_md_rel(doc_id, chunk_id));
}

std::string_view strip_decomposed_frontmatter(std::string_view text) {
  // Example: "---\nname: x\n---\nBody" finds "\n---" at 11, takes the text from 15 ("\nBody") and
  // trims it to "Body". Because the search starts at 3, "---\n---" closes at once with an empty
  // block.
  if (!text.starts_with("---")) return text;
  const std::size_t close = text.find("\n---", 3);
  // With no closing marker, the text is returned as is, opening "---" included.
  if (close == std::string_view::npos) return text;
  return support::unicode::trim_start(text.substr(close + 4));
}

// ---- Queries ---------------------------------------------------------------

namespace {

JsonValue not_found(const std::string& doc_id) { return error_object(document_not_found(doc_id)); }

JsonValue chunk_entries(const types::SkillsIndex& index, const std::string& doc_id,
                        std::span<const std::uint32_t> chunk_ids) {
  JsonValue::array_t entries;
  // Ids whose chunk file is absent are skipped without error, so the array can be shorter than the
  // request.
  for (const std::uint32_t id : chunk_ids) {  // ascending already
    const auto content = chunk_content(index, doc_id, id);
    if (!content) continue;
    JsonValue::object_t entry;
    entry.emplace("chunk_id", id);
    entry.emplace("content", *content);
    entries.emplace_back(std::move(entry));
  }
  return JsonValue(std::move(entries));
}

JsonValue node_entries(const types::SkillsIndex& index, const std::string& doc_id, const JsonValue& structure,
                       std::span<const std::uint32_t> line_nums, std::span<const std::uint32_t> node_ids) {
  struct Match {
    std::uint32_t line;
    std::uint32_t id;
    const JsonValue* node;
  };
  std::vector<Match> matches;
  std::unordered_set<std::uint32_t> taken;
  tree::for_each_node(structure, [&](const JsonValue& node) {
    // The `taken` set keeps only the first node visited for each node id, so a repeated id yields
    // one entry.
    if (!node_matches(node, line_nums, node_ids)) return;
    const std::uint32_t id = node_id_of(node);
    if (taken.insert(id).second) matches.push_back({node_line_num(node), id, &node});
  });
  // `stable_sort` keeps the traversal order among nodes that share a line number.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.line < b.line; });
  JsonValue::array_t entries;
  entries.reserve(matches.size());
  for (const Match& match : matches) {
    JsonValue::object_t entry;
    entry.emplace("content", node_content(index, doc_id, match.node));
    entry.emplace("line_num", match.line);
    entry.emplace("node_id", match.id);
    entries.emplace_back(std::move(entry));
  }
  return JsonValue(std::move(entries));
}

// Prefixed to line and node spec errors only; the chunk error message does not carry it.
constexpr std::string_view kFormats = "Use \"5-7\", \"3,8\", or \"12\". Error: ";

}  // namespace

std::string document_not_found(std::string_view doc_id) {
  return "Document " + support::utf8::excerpt(doc_id) + " not found";
}

JsonValue error_object(std::string message) {
  JsonValue::object_t object;
  object.emplace("error", std::move(message));
  return JsonValue(std::move(object));
}

JsonValue get_document(const Documents& documents, const std::string& doc_id) {
  const auto found = documents.find(doc_id);
  if (found == documents.end()) return not_found(doc_id);
  const types::SkillDocument& doc = found->second;
  JsonValue::object_t summary;
  summary.emplace("doc_id", doc_id);
  summary.emplace("doc_name", doc.doc_name);
  summary.emplace("line_count", doc.line_count);
  summary.emplace("status", "completed");
  summary.emplace("type", doc.type);
  return JsonValue(std::move(summary));
}

JsonValue get_document_structure(const Documents& documents, const std::string& doc_id) {
  const auto found = documents.find(doc_id);
  if (found == documents.end()) return not_found(doc_id);
  // Only "text" keys are removed, using the single-element field list.
  constexpr std::string_view kText[] = {"text"};
  return tree::remove_fields(found->second.structure, kText);
}

JsonValue get_line_content(const types::SkillsIndex& index, const std::string& doc_id,
                           const spec_refs::OwnedSpecRefs& specs) {
  const auto found = index.documents.find(doc_id);
  if (found == index.documents.end()) return not_found(doc_id);
  // This tests whether any spec texts were given, not what they parse to, so blank texts pass this
  // check.
  if (specs.line_nums.empty() && specs.node_ids.empty() && specs.chunk_ids.empty())
    return error_object("content query requires at least one --line_num, --node_id, or --chunk_id");
  // Each merge returns before the next list is parsed, so a bad line spec hides any error in the
  // node or chunk specs.
  const auto line_nums = merge_line_num_specs(specs.line_nums);
  if (!line_nums) return error_object("Invalid line_num format. " + std::string(kFormats) + line_nums.error());
  const auto node_ids = merge_node_id_specs(specs.node_ids);
  if (!node_ids) return error_object("Invalid node_id format. " + std::string(kFormats) + node_ids.error());
  const auto chunk_ids = merge_chunk_id_specs(specs.chunk_ids);
  if (!chunk_ids) return error_object("Invalid chunk_id format. Error: " + chunk_ids.error());
  // Chunk ids win over lines and node ids.
  if (!chunk_ids->empty()) return chunk_entries(index, doc_id, *chunk_ids);
  // With line and node lists both empty after merging, the result is an empty array rather than an
  // error.
  return node_entries(index, doc_id, found->second.structure, *line_nums, *node_ids);
}

}  // namespace pageindex::retrieve
