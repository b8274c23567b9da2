#pragma once

// The skills page-index API and the chunker as seen from JavaScript: glue
// between the exported names and the core, in plain C++ values.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "binding/class.hpp"
#include "binding/convert.hpp"
#include "bm25_cohesion/types.hpp"
#include "pageindex/config.hpp"
#include "pageindex/reconstruct.hpp"
#include "pageindex/retrieve.hpp"
#include "pageindex/types.hpp"
#include "skills_builder.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace node::pageindex_node {

// ---- Option records ------------------------------------------------------------

// Page-index options; a null "bm25Cohesion" is the JSON value null.
struct PageIndexConfigNapi {
  std::optional<bool> if_add_node_id;
  std::optional<bool> if_add_node_text;
  std::optional<bool> enable_bm25_chunking;
  std::optional<JsonValue> bm25_cohesion;
};

struct ReconstructOptionsNapi {
  std::optional<bool> keep_all_headers;
};

// The configuration of an empty object plus the properties given.
pageindex::config::PageIndexConfig page_index_config_from_napi(const std::optional<PageIndexConfigNapi>& options);

// ---- Skills index ----------------------------------------------------------------

// An index argument: converted as a JSON value (with its failures), then read
// tolerantly: documents under their entry keys (entries that are no document
// skipped), string files only, anything else ignored.
binding::Expect<pageindex::types::SkillsIndex> skills_index_from_value(napi_env env, napi_value value);

// A documents object read like the "documents" of an index.
pageindex::retrieve::Documents documents_from_value(JsonValue&& value);

// {"documents", "files"}: each document's JSON and every file, keys ascending
// inside each. A temporary index gives its documents up instead of copying them.
binding::Expect<napi_value> skills_index_to_napi(napi_env env, const pageindex::types::SkillsIndex& index);
binding::Expect<napi_value> skills_index_to_napi(napi_env env, pageindex::types::SkillsIndex&& index);

// An index kept by a builder, handed to JavaScript without a copy.
struct KeptIndex {
  const pageindex::types::SkillsIndex* index;
};

// An optional array of spec texts; absent is the empty list.
using SpecList = std::optional<std::vector<std::string>>;

// ---- Functions -------------------------------------------------------------------

pageindex::types::MdIndexResult md_to_tree_napi(const std::string& markdown, const std::string& path,
                                                const std::optional<PageIndexConfigNapi>& options);
support::Result<pageindex::types::SkillsIndex> build_skills_index_napi(const std::vector<std::string>& roots,
                                                                       const std::optional<PageIndexConfigNapi>& options);
support::Result<JsonValue> get_skill_document_napi(JsonValue documents, const std::string& doc_id);
support::Status write_skills_index_napi(const pageindex::types::SkillsIndex& index, const std::filesystem::path& dir);
support::Result<JsonValue> get_skill_structure_napi(JsonValue documents, const std::string& doc_id);
support::Result<std::vector<std::uint32_t>> parse_skill_node_ids_napi(const std::string& spec);
support::Result<std::vector<std::uint32_t>> parse_skill_chunk_ids_napi(const std::string& spec);
JsonValue get_skill_line_content_napi(const pageindex::types::SkillsIndex& index, const std::string& doc_id,
                                      SpecList line_nums, SpecList node_ids, SpecList chunk_ids);
JsonValue get_skill_line_content_from_spec_napi(const pageindex::types::SkillsIndex& index, const std::string& doc_id,
                                                std::string spec);
support::Result<pageindex::types::SkillsIndex> load_skills_index_from_dir_napi(const std::filesystem::path& dir);
support::Result<pageindex::types::SkillsIndex> skills_index_from_decomposed_dir_napi(const std::filesystem::path& dir);
support::Result<std::filesystem::path> write_reconstructed_skill_napi(
    const std::filesystem::path& output_dir, const pageindex::types::SkillsIndex& index, const std::string& doc_id,
    SpecList line_nums, SpecList node_ids, SpecList chunk_ids, const std::optional<ReconstructOptionsNapi>& options);
support::Result<pageindex::reconstruct::ReconstructResult> reconstruct_skill_markdown_napi(
    const pageindex::types::SkillsIndex& index, const std::string& doc_id, SpecList line_nums, SpecList node_ids,
    SpecList chunk_ids, const std::optional<ReconstructOptionsNapi>& options);
JsonValue get_skill_content_retrieve_result_napi(const pageindex::types::SkillsIndex& index, const std::string& doc_id,
                                                 SpecList line_nums, SpecList node_ids, SpecList chunk_ids,
                                                 const std::optional<ReconstructOptionsNapi>& options);

// ---- Chunker -------------------------------------------------------------------

// Chunks `text` with the defaults when `settings` is absent, else with the
// settings read from it; the validation text is the failure.
support::Result<std::vector<bm25_cohesion::types::CohesionChunk>> bm25_cohesion_chunk_napi(
    const std::string& text, const std::optional<JsonValue>& settings);

// ---- SkillsBuilderNapi class -------------------------------------------------------

struct SkillsBuilderNapi {
  skills_builder::SkillsBuilder builder;
};

SkillsBuilderNapi skills_builder_new(std::optional<bool> memory_only, std::optional<std::string> output_dir);
support::Result<KeptIndex> skills_builder_build_from_dirs(SkillsBuilderNapi& self, const std::vector<std::string>& roots,
                                                          const std::optional<PageIndexConfigNapi>& options);
support::Result<JsonValue> skills_builder_to_skills_dict(const SkillsBuilderNapi& self);
support::Result<JsonValue> skills_builder_to_skills_index_json(const SkillsBuilderNapi& self);
support::Result<KeptIndex> skills_builder_write_catalog(const SkillsBuilderNapi& self);

}  // namespace node::pageindex_node

template <>
struct binding::ClassTraits<node::pageindex_node::SkillsBuilderNapi> {
  static constexpr std::string_view js_name = "SkillsBuilderNapi";
  static constexpr std::string_view native_name = "SkillsBuilderNapi";
};

template <>
struct binding::Record<node::pageindex_node::PageIndexConfigNapi> {
  using R = node::pageindex_node::PageIndexConfigNapi;
  static constexpr std::string_view name = "PageIndexConfigNapi";
  static constexpr auto fields = std::tuple{
      Field{"ifAddNodeId", &R::if_add_node_id},
      Field{"ifAddNodeText", &R::if_add_node_text},
      Field{"enableBm25Chunking", &R::enable_bm25_chunking},
      Field{"bm25Cohesion", &R::bm25_cohesion},
  };
};

template <>
struct binding::Record<node::pageindex_node::ReconstructOptionsNapi> {
  using R = node::pageindex_node::ReconstructOptionsNapi;
  static constexpr std::string_view name = "ReconstructOptionsNapi";
  static constexpr auto fields = std::tuple{Field{"keepAllHeaders", &R::keep_all_headers}};
};

// Result records: properties in ascending key order, as every JSON object.
template <>
struct binding::Record<pageindex::types::MdIndexResult> {
  using R = pageindex::types::MdIndexResult;
  static constexpr std::string_view name = "MdIndexResult";
  static constexpr auto fields = std::tuple{
      Field{"doc_name", &R::doc_name},
      Field{"line_count", &R::line_count},
      Field{"structure", &R::structure},
  };
};

template <>
struct binding::Record<pageindex::reconstruct::ReconstructResult> {
  using R = pageindex::reconstruct::ReconstructResult;
  static constexpr std::string_view name = "ReconstructResult";
  static constexpr auto fields = std::tuple{
      Field{"markdown", &R::markdown},
      Field{"matched_chunk_ids", &R::matched_chunk_ids},
      Field{"matched_node_ids", &R::matched_node_ids},
      Field{"node_ids", &R::node_ids},
      Field{"output_rel_path", &R::output_rel_path},
  };
};

template <>
struct binding::Record<bm25_cohesion::types::CohesionChunk> {
  using R = bm25_cohesion::types::CohesionChunk;
  static constexpr std::string_view name = "CohesionChunk";
  static constexpr auto fields = std::tuple{
      Field{"end_index", &R::end_index},
      Field{"start_index", &R::start_index},
      Field{"text", &R::text},
      Field{"token_count", &R::token_count},
  };
};

// An index argument is a JSON value read tolerantly; an index result is
// {"documents", "files"}, keys ascending inside each.
template <>
struct binding::Convert<pageindex::types::SkillsIndex> {
  static Expect<pageindex::types::SkillsIndex> read(napi_env env, napi_value value);
  static Expect<napi_value> write(napi_env env, const pageindex::types::SkillsIndex& index);
  static Expect<napi_value> write(napi_env env, pageindex::types::SkillsIndex&& index);
};


template <>
struct binding::Convert<node::pageindex_node::KeptIndex> {
  static Expect<napi_value> write(napi_env env, node::pageindex_node::KeptIndex kept) {
    return node::pageindex_node::skills_index_to_napi(env, *kept.index);
  }
};
