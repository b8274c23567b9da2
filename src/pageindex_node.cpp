/*
 * Exposes the page-index library to Node through Node-API. Option records from JavaScript become
 * library configuration. A SkillsIndex is read from a JavaScript object by skills_index_from_value
 * and written back by index_object, and the Convert<SkillsIndex> specialization at the end routes
 * every conversion of that type through these two. Most functions only convert their arguments and
 * forward to the build, retrieve, reconstruct, chunker or file-loading code. The SkillsBuilderNapi
 * wrapper holds one SkillsBuilder, and the two export tables bind everything to its JavaScript
 * name.
 */
#include "pageindex_node.hpp"

#include <algorithm>
#include <utility>

#include "binding/export.hpp"
#include "bm25_cohesion/chunker.hpp"
#include "pageindex/build.hpp"
#include "pageindex/chunk_id.hpp"
#include "pageindex/index.hpp"
#include "pageindex/spec_refs.hpp"
#include "skills_io.hpp"

namespace node::pageindex_node {

namespace types = pageindex::types;
namespace reconstruct = pageindex::reconstruct;

// ---- Option records ------------------------------------------------------------

pageindex::config::PageIndexConfig page_index_config_from_napi(const std::optional<PageIndexConfigNapi>& options) {
  // Only the fields the caller set are written into the object, so from_value alone decides every
  // field left out, just as for an empty options record.
  JsonValue object = JsonValue::object();
  if (options) {
    if (options->if_add_node_id) object["if_add_node_id"] = *options->if_add_node_id;
    if (options->if_add_node_text) object["if_add_node_text"] = *options->if_add_node_text;
    if (options->enable_bm25_chunking) object["enable_bm25_chunking"] = *options->enable_bm25_chunking;
    if (options->bm25_cohesion) object["bm25_cohesion"] = *options->bm25_cohesion;
  }
  return pageindex::config::PageIndexConfig::from_value(object);
}

namespace {

// Missing options and an unset field both mean false.
reconstruct::ReconstructOptions reconstruct_options(const std::optional<ReconstructOptionsNapi>& options) {
  return reconstruct::ReconstructOptions{.keep_all_headers = options && options->keep_all_headers.value_or(false)};
}

// An absent list becomes an empty one; since only the counts pick the request mode, absent and
// empty lists behave the same.
pageindex::spec_refs::OwnedSpecRefs spec_refs(SpecList line_nums, SpecList node_ids, SpecList chunk_ids) {
  return {std::move(line_nums).value_or(std::vector<std::string>{}),
          std::move(node_ids).value_or(std::vector<std::string>{}),
          std::move(chunk_ids).value_or(std::vector<std::string>{})};
}

}  // namespace

// ---- Skills index ----------------------------------------------------------------

pageindex::retrieve::Documents documents_from_value(JsonValue&& value) {
  pageindex::retrieve::Documents documents;
  // A non-object gives no documents rather than an error; documents_argument is the strict form.
  if (!value.is_object()) return documents;
  for (auto& [key, entry] : value.get_ref<JsonValue::object_t&>()) {
    // Entries that are not documents are skipped without error; each kept entry is moved out of
    // the argument and filed under its key.
    if (auto doc = types::SkillDocument::from_json(std::move(entry))) documents.insert_or_assign(key, std::move(*doc));
  }
  return documents;
}

namespace {

// Returns false when either napi query fails. null reports napi_null and arrays report
// napi_object, so both are excluded.
bool is_plain_object(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  bool array = false;
  return napi_typeof(env, value, &type) == napi_ok && type == napi_object && napi_is_array(env, value, &array) == napi_ok &&
         !array;
}

// The "files" of an index argument, one level down: string files go straight
// into the map; every other value is only checked, as a JSON value would be.
std::optional<binding::BindingError> read_index_files(napi_env env, napi_value value,
                                             std::unordered_map<std::string, std::string>& files) {
  using binding::Convert;
  auto properties = binding::read_properties(env, value);
  if (!properties) return std::move(properties.error());
  files.reserve(properties->size());
  for (auto& [name, property] : *properties) {
    napi_valuetype type = napi_undefined;
    // The status is not checked; a failed query leaves the type as undefined, so the property is
    // skipped.
    napi_typeof(env, property, &type);
    if (type == napi_undefined) continue;
    if (type == napi_string) {
      auto text = Convert<std::string>::read(env, property);
      if (!text) return std::move(text.error());
      // Stored under its property name; a later value under the same name replaces it.
      files.insert_or_assign(std::move(name), std::move(*text));
    } else if (auto checked = Convert<JsonValue>::read_nested(env, property, 2); !checked) {
      return std::move(checked.error());
    }
  }
  return std::nullopt;
}

}  // namespace

binding::Expect<types::SkillsIndex> skills_index_from_value(napi_env env, napi_value value) {
  using binding::Convert;
  types::SkillsIndex index;
  // Anything that is not a plain object yields an empty index, but it must still convert to JSON,
  // so a value that cannot convert fails here as it would elsewhere.
  if (!is_plain_object(env, value)) {
    auto checked = Convert<JsonValue>::read(env, value);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return index;
  }
  auto properties = binding::read_properties(env, value);
  if (!properties) return std::unexpected(std::move(properties.error()));
  for (auto& [name, property] : *properties) {
    if (binding::is_undefined(env, property)) continue;
    // "files" is read as a map only when it is a plain object; any other "files" falls through to
    // the JSON check below and is then ignored.
    if (name == "files" && is_plain_object(env, property)) {
      if (auto failure = read_index_files(env, property, index.files)) return std::unexpected(std::move(*failure));
      continue;
    }
    // Every other property must convert to JSON, yet only "documents" is kept; a non-object
    // "documents" gives an empty map.
    auto member = Convert<JsonValue>::read_nested(env, property, 1);
    if (!member) return std::unexpected(std::move(member.error()));
    if (name == "documents") index.documents = documents_from_value(std::move(*member));
  }
  return index;
}

namespace {

// {"documents", "files"} from the documents' JSON and the index's files.
binding::Expect<napi_value> index_object(napi_env env, const JsonValue& documents,
                                         const std::unordered_map<std::string, std::string>& files) {
  using binding::make_string;
  // Sorting by path gives the files object the same property order for the same index.
  std::vector<const std::pair<const std::string, std::string>*> sorted;
  sorted.reserve(files.size());
  for (const auto& file : files) sorted.push_back(&file);
  std::ranges::sort(sorted, {}, [](const auto* file) -> const std::string& { return file->first; });
  std::vector<std::pair<napi_value, napi_value>> properties;
  properties.reserve(sorted.size());
  for (const auto* file : sorted) {
    auto key = make_string(env, file->first);
    // Any failed creation ends the build and returns that error.
    if (!key) return key;
    auto text = make_string(env, file->second);
    if (!text) return text;
    properties.emplace_back(*key, *text);
  }
  auto files_object = binding::make_object(env, properties);
  if (!files_object) return files_object;

  auto documents_object = binding::Convert<JsonValue>::write(env, documents);
  if (!documents_object) return documents_object;
  auto documents_key = make_string(env, "documents");
  if (!documents_key) return documents_key;
  auto files_key = make_string(env, "files");
  if (!files_key) return files_key;
  // The result always has both "documents" and "files"; "files" is empty when the index has none.
  return binding::make_object(env, {{*documents_key, *documents_object}, {*files_key, *files_object}});
}

}  // namespace

binding::Expect<napi_value> skills_index_to_napi(napi_env env, const types::SkillsIndex& index) {
  return index_object(env, index.documents_as_json(), index.files);
}

binding::Expect<napi_value> skills_index_to_napi(napi_env env, types::SkillsIndex&& index) {
  // Only the documents are consumed. The files are still read from the index, and
  // documents_as_json && leaves them untouched whichever argument is evaluated first.
  return index_object(env, std::move(index).documents_as_json(), index.files);
}

// ---- Functions -------------------------------------------------------------------

types::MdIndexResult md_to_tree_napi(const std::string& markdown, const std::string& path,
                                     const std::optional<PageIndexConfigNapi>& options) {
  // Absent options give the same configuration as an empty options record.
  return pageindex::index::md_to_tree(markdown, path, page_index_config_from_napi(options));
}

support::Result<types::SkillsIndex> build_skills_index_napi(const std::vector<std::string>& roots,
                                                            const std::optional<PageIndexConfigNapi>& options) {
  return pageindex::build::build_skills_index(roots, page_index_config_from_napi(options));
}

support::Status write_skills_index_napi(const types::SkillsIndex& index, const std::filesystem::path& dir) {
  return skills_io::write_skills_index(index, dir);
}

namespace {

support::Result<pageindex::retrieve::Documents> documents_argument(JsonValue&& documents) {
  // Unlike the index reader, this treats a non-object documents argument as an error; bad entries
  // inside it are still skipped.
  if (!documents.is_object()) return support::fail("documents must be object");
  return documents_from_value(std::move(documents));
}

}  // namespace

support::Result<JsonValue> get_skill_document_napi(JsonValue documents, const std::string& doc_id) {
  auto read = documents_argument(std::move(documents));
  if (!read) return std::unexpected(std::move(read.error()));
  // The lookup sees only the entries that survived the read, so an id whose entry was malformed is
  // absent from the map passed on.
  return pageindex::retrieve::get_document(*read, doc_id);
}

support::Result<JsonValue> get_skill_structure_napi(JsonValue documents, const std::string& doc_id) {
  auto read = documents_argument(std::move(documents));
  if (!read) return std::unexpected(std::move(read.error()));
  return pageindex::retrieve::get_document_structure(*read, doc_id);
}

support::Result<std::vector<std::uint32_t>> parse_skill_node_ids_napi(const std::string& spec) {
  return pageindex::retrieve::parse_node_ids(spec);
}

support::Result<std::vector<std::uint32_t>> parse_skill_chunk_ids_napi(const std::string& spec) {
  return pageindex::chunk_id::parse_chunk_ids(spec);
}

JsonValue get_skill_line_content_napi(const types::SkillsIndex& index, const std::string& doc_id, SpecList line_nums,
                                      SpecList node_ids, SpecList chunk_ids) {
  return pageindex::retrieve::get_line_content(
      index, doc_id, spec_refs(std::move(line_nums), std::move(node_ids), std::move(chunk_ids)));
}

// One spec, so the query never meets an empty request.
JsonValue get_skill_line_content_from_spec_napi(const types::SkillsIndex& index, const std::string& doc_id,
                                                std::string spec) {
  // The spec goes in as the only line-number text.
  return pageindex::retrieve::get_line_content(index, doc_id, spec_refs(std::vector{std::move(spec)}, {}, {}));
}

support::Result<types::SkillsIndex> load_skills_index_from_dir_napi(const std::filesystem::path& dir) {
  return skills_io::load_skills_index_from_dir(dir);
}

support::Result<types::SkillsIndex> skills_index_from_decomposed_dir_napi(const std::filesystem::path& dir) {
  return types::SkillsIndex::from_decomposed_dir(dir);
}

support::Result<std::filesystem::path> write_reconstructed_skill_napi(
    const std::filesystem::path& output_dir, const types::SkillsIndex& index, const std::string& doc_id,
    SpecList line_nums, SpecList node_ids, SpecList chunk_ids, const std::optional<ReconstructOptionsNapi>& options) {
  return reconstruct::write_reconstructed_skill(output_dir, index, doc_id,
                                                spec_refs(std::move(line_nums), std::move(node_ids), std::move(chunk_ids)),
                                                reconstruct_options(options));
}

support::Result<reconstruct::ReconstructResult> reconstruct_skill_markdown_napi(
    const types::SkillsIndex& index, const std::string& doc_id, SpecList line_nums, SpecList node_ids,
    SpecList chunk_ids, const std::optional<ReconstructOptionsNapi>& options) {
  return reconstruct::reconstruct_skill_markdown(
      index, doc_id, spec_refs(std::move(line_nums), std::move(node_ids), std::move(chunk_ids)),
      reconstruct_options(options));
}

JsonValue get_skill_content_retrieve_result_napi(const types::SkillsIndex& index, const std::string& doc_id,
                                                 SpecList line_nums, SpecList node_ids, SpecList chunk_ids,
                                                 const std::optional<ReconstructOptionsNapi>& options) {
  return reconstruct::get_content_retrieve_result(
      index, doc_id, spec_refs(std::move(line_nums), std::move(node_ids), std::move(chunk_ids)),
      reconstruct_options(options));
}

// ---- Chunker -------------------------------------------------------------------

support::Result<std::vector<bm25_cohesion::types::CohesionChunk>> bm25_cohesion_chunk_napi(
    const std::string& text, const std::optional<JsonValue>& settings) {
  using bm25_cohesion::config::Bm25CohesionConfig;
  // Without settings the chunker uses Bm25CohesionConfig::defaults; with settings, from_partial
  // builds the config. A failed create returns its error before any chunking.
  auto chunker = bm25_cohesion::chunker::Bm25CohesionChunker::create(
      settings ? Bm25CohesionConfig::from_partial(*settings) : Bm25CohesionConfig::defaults());
  if (!chunker) return std::unexpected(std::move(chunker.error()));
  return chunker->chunk(text);
}

// ---- SkillsBuilderNapi class -------------------------------------------------------

namespace {

// Error text shared by every builder method that needs a built index.
constexpr std::string_view kNotBuilt = "index not built";

}  // namespace

SkillsBuilderNapi skills_builder_new(std::optional<bool> memory_only, std::optional<std::string> output_dir) {
  // memory_only defaults to true when JavaScript passes nothing; output_dir stays optional.
  return SkillsBuilderNapi{skills_builder::SkillsBuilder(memory_only.value_or(true), std::move(output_dir))};
}

support::Result<KeptIndex> skills_builder_build_from_dirs(SkillsBuilderNapi& self, const std::vector<std::string>& roots,
                                                          const std::optional<PageIndexConfigNapi>& options) {
  // The builder's own error is passed through unchanged; on success the built result is wrapped in
  // KeptIndex.
  auto built = self.builder.build_from_dirs(roots, page_index_config_from_napi(options));
  if (!built) return std::unexpected(std::move(built.error()));
  return KeptIndex{*built};
}

support::Result<JsonValue> skills_builder_to_skills_dict(const SkillsBuilderNapi& self) {
  // index() returns null until a build succeeds, so calling this first fails with "index not
  // built".
  const types::SkillsIndex* index = self.builder.index();
  if (index == nullptr) return support::fail(std::string(kNotBuilt));
  return index->to_skills_dict();
}

support::Result<JsonValue> skills_builder_to_skills_index_json(const SkillsBuilderNapi& self) {
  const types::SkillsIndex* index = self.builder.index();
  if (index == nullptr) return support::fail(std::string(kNotBuilt));
  return index->to_skills_index_json();
}

support::Result<KeptIndex> skills_builder_write_catalog(const SkillsBuilderNapi& self) {
  // The builder reports its own failures here, and their text is passed through unchanged.
  auto written = self.builder.write_catalog();
  if (!written) return std::unexpected(std::move(written.error()));
  return KeptIndex{*written};
}

namespace {

using binding::def;

// Binds each free function to the JavaScript name next to it.
const binding::Exports skills_exports{
    def<&md_to_tree_napi>("mdToTreeNapi"),
    def<&build_skills_index_napi>("buildSkillsIndexNapi"),
    def<&get_skill_document_napi>("getSkillDocumentNapi"),
    def<&write_skills_index_napi>("writeSkillsIndexNapi"),
    def<&get_skill_structure_napi>("getSkillStructureNapi"),
    def<&parse_skill_node_ids_napi>("parseSkillNodeIdsNapi"),
    def<&parse_skill_chunk_ids_napi>("parseSkillChunkIdsNapi"),
    def<&get_skill_line_content_napi>("getSkillLineContentNapi"),
    def<&get_skill_line_content_from_spec_napi>("getSkillLineContentFromSpecNapi"),
    def<&load_skills_index_from_dir_napi>("loadSkillsIndexFromDirNapi"),
    def<&skills_index_from_decomposed_dir_napi>("skillsIndexFromDecomposedDirNapi"),
    def<&write_reconstructed_skill_napi>("writeReconstructedSkillNapi"),
    def<&reconstruct_skill_markdown_napi>("reconstructSkillMarkdownNapi"),
    def<&get_skill_content_retrieve_result_napi>("getSkillContentRetrieveResultNapi"),
    def<&bm25_cohesion_chunk_napi>("bm25CohesionChunkNapi"),
};

// The class is constructed by skills_builder_new and has four methods, each receiving the wrapped
// SkillsBuilderNapi as self.
const binding::Exports class_exports{
    binding::def_class<SkillsBuilderNapi, &skills_builder_new>({
        binding::method<&skills_builder_build_from_dirs>("buildFromDirs"),
        binding::method<&skills_builder_to_skills_dict>("toSkillsDict"),
        binding::method<&skills_builder_to_skills_index_json>("toSkillsIndexJson"),
        binding::method<&skills_builder_write_catalog>("writeCatalog"),
    }),
};

}  // namespace

}  // namespace node::pageindex_node

namespace binding {

// Every SkillsIndex read in the bindings goes through skills_index_from_value.
Expect<pageindex::types::SkillsIndex> Convert<pageindex::types::SkillsIndex>::read(napi_env env, napi_value value) {
  return node::pageindex_node::skills_index_from_value(env, value);
}

// Copies the documents into JSON and leaves the index intact.
Expect<napi_value> Convert<pageindex::types::SkillsIndex>::write(napi_env env,
                                                                const pageindex::types::SkillsIndex& index) {
  return node::pageindex_node::skills_index_to_napi(env, index);
}

// Consumes the documents of an index the caller gives up, which saves one copy of every structure.
Expect<napi_value> Convert<pageindex::types::SkillsIndex>::write(napi_env env, pageindex::types::SkillsIndex&& index) {
  return node::pageindex_node::skills_index_to_napi(env, std::move(index));
}

}  // namespace binding
