#pragma once

// Records of the skills page index and their JSON forms: the index, one
// document and the parse result; the document id of a skill file and the
// relative path of a node file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pageindex/config.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace pageindex::types {

// What the Markdown parser gives for one document.
struct MdIndexResult {
  std::string doc_name;
  JsonValue structure = JsonValue::array();  // prefix nodes, then the header tree
  std::uint32_t line_count = 1;
};

// One indexed Markdown skill. "structure" holds SkillNode objects ("title",
// "node_id", "kind", "line_num", "text", "chunks", "nodes").
struct SkillDocument {
  std::string id;
  std::string type = "md";
  std::string path;  // display path, the home directory shortened to "~"
  std::string doc_name;
  std::optional<std::string> frontmatter;
  std::optional<std::string> preamble;
  JsonValue structure = JsonValue::array();
  std::uint32_t line_count = 0;

  // Keys "doc_name", "id", "line_count", "path", "structure", "type", and
  // "frontmatter" / "preamble" only when present.
  JsonValue to_json() const&;
  JsonValue to_json() &&;

  // Nothing unless an object with a string "id"; every other field falls back
  // to its default when missing or of another kind, except "structure", kept
  // whatever it holds. "line_count" reads only from an integer 0..4294967295.
  static std::optional<SkillDocument> from_json(const JsonValue& value);
  static std::optional<SkillDocument> from_json(JsonValue&& value);
};

struct SkillsIndex {
  std::unordered_map<std::string, SkillDocument> documents;  // by document id
  std::unordered_map<std::string, std::string> files;        // relative path to file text

  // {"documents": documents_as_json()}; the files are not part of it.
  JsonValue to_skills_index_json() const&;
  JsonValue to_skills_index_json() &&;

  // Document id to document JSON, as one object.
  JsonValue documents_as_json() const&;
  JsonValue documents_as_json() &&;

  // Strict at the top ("skills index missing documents object"), then every
  // entry in ascending key order; the first that is no document fails with
  // "invalid document entry for <key>". Documents are filed under their entry
  // key; the files map stays empty.
  static support::Result<SkillsIndex> from_skills_index_json(const JsonValue& value);
  static support::Result<SkillsIndex> from_skills_index_json(JsonValue&& value);

  // The index that the decomposed files below `dir` hold: "skills
  // decomposed directory not found: <dir>/skills/decomposed/" when there are
  // none, "no skill documents found in decomposed directory" when no
  // "document.json" yields a document. Defined with the loaders
  // (skills_io.cpp): the model itself does no I/O.
  static support::Result<SkillsIndex> from_decomposed_dir(const std::filesystem::path& dir);

  // {"md": [...]}: one chunk per file whose name has the extension md in any
  // case, in byte order of the paths; chunk files also carry "doc_id".
  JsonValue to_skills_dict() const;
};

// "\" to "/", one trailing ".md" removed, "/" to "__", ASCII lower-cased:
// "Tools/Git/SKILL.md" gives "tools__git__skill".
std::string doc_id_from_rel_path(std::string_view rel_path);

// "skills/decomposed/<doc id>/<node id>.md".
std::string node_md_rel(std::string_view doc_id, std::uint32_t node_id);

// A document of type "md" from a parse; the structure passes the output
// filter, so node texts stay only when the configuration keeps them.
SkillDocument build_skill_document(std::string doc_id, std::string path, const MdIndexResult& parsed,
                                   const config::PageIndexConfig& config, std::optional<std::string> frontmatter,
                                   std::optional<std::string> preamble);
// The same, taking the parse apart instead of copying its structure.
SkillDocument build_skill_document(std::string doc_id, std::string path, MdIndexResult&& parsed,
                                   const config::PageIndexConfig& config, std::optional<std::string> frontmatter,
                                   std::optional<std::string> preamble);

}  // namespace pageindex::types
