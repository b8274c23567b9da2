/*
 * Converts the skills page-index records to and from JSON and derives document ids and node file
 * paths. Each conversion comes in a copying and a consuming form: the public overloads forward to
 * shared templates, which copy members when given a const or lvalue value and move them out when
 * given one the caller gives up. from_skills_index_json reads every entry of "documents" with the
 * same reader as SkillDocument::from_json, and to_skills_index_json wraps documents_as_json.
 * build_skill_document assembles a document from a parse and passes its structure through the tree
 * output filter.
 */
#include "pageindex/types.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "pageindex/id_spec.hpp"
#include "pageindex/tree.hpp"
#include "support/path_text.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace pageindex::types {

namespace {

using Object = JsonValue::object_t;

// The document JSON from a document we may copy from or take apart.
template <class Document>
JsonValue document_json(Document&& doc) {
  Object object;
  // Each std::forward names a different member, so moving one leaves the others intact;
  // frontmatter and preamble are tested before their own move.
  object.emplace("doc_name", std::forward<Document>(doc).doc_name);
  if (doc.frontmatter) object.emplace("frontmatter", *std::forward<Document>(doc).frontmatter);
  object.emplace("id", std::forward<Document>(doc).id);
  object.emplace("line_count", doc.line_count);
  object.emplace("path", std::forward<Document>(doc).path);
  if (doc.preamble) object.emplace("preamble", *std::forward<Document>(doc).preamble);
  object.emplace("structure", std::forward<Document>(doc).structure);
  object.emplace("type", std::forward<Document>(doc).type);
  return JsonValue(std::move(object));
}

// Reads a document from an object; moves its members out when `Members` is
// not const.
template <class Members>
std::optional<SkillDocument> read_document(Members& object) {
  constexpr bool take = !std::is_const_v<Members>;
  // Returns a pointer to the member, const exactly when the object is const, or null when the key
  // is absent.
  const auto member = [&](std::string_view key) -> decltype(&object.begin()->second) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
  };
  const auto text = [&](std::string_view key) -> std::optional<std::string> {
    auto* value = member(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    if constexpr (take) {
      // Consuming form: the string is moved out, and the source member is left moved-from.
      return std::move(value->template get_ref<std::string&>());
    } else {
      return value->template get_ref<const std::string&>();
    }
  };

  auto id = text("id");
  // Without a string "id" there is no document, whatever else the object holds.
  if (!id) return std::nullopt;
  SkillDocument doc;
  doc.id = std::move(*id);
  // A missing or non-string "type" keeps the default "md".
  if (auto type = text("type")) doc.type = std::move(*type);
  doc.path = text("path").value_or("");
  doc.doc_name = text("doc_name").value_or("");
  doc.frontmatter = text("frontmatter");
  doc.preamble = text("preamble");
  // Taken whatever kind it is, null or scalar included; only a missing key keeps the empty array.
  if (auto* structure = member("structure")) {
    if constexpr (take) {
      doc.structure = std::move(*structure);
    } else {
      doc.structure = *structure;
    }
  }
  // A line count that fails the 32-bit read becomes 0 instead of rejecting the document.
  if (const auto* count = member("line_count")) doc.line_count = id_spec::u32_from_json(*count).value_or(0);
  return doc;
}

// Value is const JsonValue for the const overloads and JsonValue otherwise, and that choice
// decides between copying and moving in read_document.
template <class Value>
std::optional<SkillDocument> document_from(Value& value) {
  if (!value.is_object()) return std::nullopt;
  using Members = std::conditional_t<std::is_const_v<Value>, const Object, Object>;
  return read_document(value.template get_ref<Members&>());
}

template <class Value>
support::Result<SkillsIndex> index_from(Value& value) {
  using Members = std::conditional_t<std::is_const_v<Value>, const Object, Object>;
  // Walks down to value["documents"]; a non-object at either level leaves the pointer null.
  auto* documents = value.is_object() ? &value.template get_ref<Members&>() : nullptr;
  if (documents != nullptr) {
    const auto it = documents->find("documents");
    documents = it != documents->end() && it->second.is_object() ? &it->second.template get_ref<Members&>() : nullptr;
  }
  if (documents == nullptr) return support::fail("skills index missing documents object");

  // The members are in ascending key order, so the first failure named is
  // the entry whose key sorts first.
  SkillsIndex index;
  index.documents.reserve(documents->size());
  for (auto& [key, entry] : *documents) {
    auto doc = document_from(entry);
    if (!doc) return support::fail("invalid document entry for " + key);
    // Each document is filed under its entry key, which can differ from the document's own "id".
    index.documents.emplace(key, std::move(*doc));
  }
  return index;
}

template <class Documents>
JsonValue documents_object(Documents&& documents) {
  Object object;
  for (auto& [id, doc] : documents) {
    // Copies unless the map arrived as an rvalue; in that case each document is converted by its
    // consuming to_json.
    if constexpr (std::is_const_v<std::remove_reference_t<Documents>> || std::is_lvalue_reference_v<Documents>) {
      object.emplace(id, doc.to_json());
    } else {
      object.emplace(id, std::move(doc).to_json());
    }
  }
  return JsonValue(std::move(object));
}

JsonValue skills_index_json(JsonValue documents) {
  Object object;
  object.emplace("documents", std::move(documents));
  return JsonValue(std::move(object));
}

}  // namespace

JsonValue SkillDocument::to_json() const& { return document_json(*this); }
JsonValue SkillDocument::to_json() && { return document_json(std::move(*this)); }

std::optional<SkillDocument> SkillDocument::from_json(const JsonValue& value) { return document_from(value); }
// Inside this overload the parameter is a named non-const lvalue, so the reader moves members out
// of the caller's argument.
std::optional<SkillDocument> SkillDocument::from_json(JsonValue&& value) { return document_from(value); }

JsonValue SkillsIndex::documents_as_json() const& { return documents_object(documents); }
JsonValue SkillsIndex::documents_as_json() && { return documents_object(std::move(documents)); }

JsonValue SkillsIndex::to_skills_index_json() const& { return skills_index_json(documents_as_json()); }
JsonValue SkillsIndex::to_skills_index_json() && { return skills_index_json(std::move(*this).documents_as_json()); }

support::Result<SkillsIndex> SkillsIndex::from_skills_index_json(const JsonValue& value) { return index_from(value); }
// As in from_json, every entry's members are moved out of the argument.
support::Result<SkillsIndex> SkillsIndex::from_skills_index_json(JsonValue&& value) { return index_from(value); }

JsonValue SkillsIndex::to_skills_dict() const {
  // Stores pointers to the map entries, so sorting copies no file text.
  std::vector<const std::pair<const std::string, std::string>*> listed;
  for (const auto& file : files) {
    const auto extension = support::path_text::extension(file.first);
    // The extension is compared lower-cased, so "md", "MD" and "Md" all count.
    if (extension && support::unicode::ascii_lower(*extension) == "md") listed.push_back(&file);
  }
  // The map has no order of its own; sorting by path gives the same chunk order on every call.
  std::sort(listed.begin(), listed.end(), [](const auto* a, const auto* b) { return a->first < b->first; });

  JsonValue::array_t chunks;
  chunks.reserve(listed.size());
  for (const auto* file : listed) {
    const std::string& key = file->first;
    Object chunk;
    chunk.emplace("content", file->second);
    if (key.find("/chunks/") != std::string::npos) {
      // The document directory: chunks/ sits inside it.
      if (auto doc_id = support::path_text::file_name(key, 2)) chunk.emplace("doc_id", std::move(*doc_id));
    }
    // The line numbers and the score are fixed values, the same for every chunk.
    chunk.emplace("end_line", std::uint64_t{1});
    chunk.emplace("file_path", key);
    chunk.emplace("id", support::utf8::sanitize(support::path_text::file_stem(key)));
    chunk.emplace("language", "markdown");
    chunk.emplace("score", 1.0);
    chunk.emplace("start_line", std::uint64_t{1});
    chunks.emplace_back(std::move(chunk));
  }
  Object dict;
  dict.emplace("md", std::move(chunks));
  return JsonValue(std::move(dict));
}

// Only a lower-case ".md" suffix is cut, and only ASCII letters are lowered. For example,
// "Docs\Guide.MD" becomes "Docs/Guide.MD", keeps its suffix, and gives "docs__guide.md".
std::string doc_id_from_rel_path(std::string_view rel_path) {
  std::string path(rel_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.ends_with(".md")) path.resize(path.size() - 3);
  std::string id;
  // Each "/" grows the id by one byte; the 8 spare bytes cover that many before a reallocation.
  id.reserve(path.size() + 8);
  for (char c : path) {
    if (c == '/') {
      id += "__";
    } else {
      id += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return id;
}

// For example, ("tools__git", 3) gives "skills/decomposed/tools__git/3.md".
std::string node_md_rel(std::string_view doc_id, std::uint32_t node_id) {
  std::string rel = "skills/decomposed/";
  rel += doc_id;
  rel += '/';
  rel += std::to_string(node_id);
  rel += ".md";
  return rel;
}

namespace {

template <class Parsed>
SkillDocument skill_document(std::string doc_id, std::string path, Parsed&& parsed,
                             const config::PageIndexConfig& config, std::optional<std::string> frontmatter,
                             std::optional<std::string> preamble) {
  SkillDocument doc;
  doc.id = std::move(doc_id);
  doc.path = std::move(path);
  // doc_name and structure are forwarded separately as distinct members; line_count is a scalar
  // read afterwards and is unaffected by either move.
  doc.doc_name = std::forward<Parsed>(parsed).doc_name;
  doc.frontmatter = std::move(frontmatter);
  doc.preamble = std::move(preamble);
  // The structure is copied when the parse is a const lvalue and filtered in place when the parse
  // is consumed.
  doc.structure = tree::format_structure_for_output(std::forward<Parsed>(parsed).structure, config);
  doc.line_count = parsed.line_count;
  return doc;
}

}  // namespace

SkillDocument build_skill_document(std::string doc_id, std::string path, const MdIndexResult& parsed,
                                   const config::PageIndexConfig& config, std::optional<std::string> frontmatter,
                                   std::optional<std::string> preamble) {
  return skill_document(std::move(doc_id), std::move(path), parsed, config, std::move(frontmatter),
                        std::move(preamble));
}

SkillDocument build_skill_document(std::string doc_id, std::string path, MdIndexResult&& parsed,
                                   const config::PageIndexConfig& config, std::optional<std::string> frontmatter,
                                   std::optional<std::string> preamble) {
  return skill_document(std::move(doc_id), std::move(path), std::move(parsed), config, std::move(frontmatter),
                        std::move(preamble));
}

}  // namespace pageindex::types
