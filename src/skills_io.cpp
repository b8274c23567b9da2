#include "skills_io.hpp"

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/json.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace skills_io {

namespace files = support::files;
using pageindex::types::SkillDocument;
using pageindex::types::SkillsIndex;
using std::filesystem::path;

namespace {

const char kDecomposed[] = "skills/decomposed/";

// The writer removes nothing, so an entry of an index directory that is gone
// by the time the load reads it means the directory changed under the load:
// that fails it rather than leave part of the index.
constexpr files::Removed kGone = files::Removed::fails;

// The index directory, opened. "" stands for the working directory, as it
// does when the folder's path is joined to it.
support::Result<files::Dir> open_index_dir(const path& dir) { return files::Dir::open(dir.empty() ? "." : dir); }

std::unexpected<std::string> not_found(const path& dir) {
  return support::fail("skills decomposed directory not found: " +
                       support::utf8::sanitize(support::utf8::excerpt((dir / kDecomposed).native())));
}

// Adds every regular file directly inside `folder` under `prefix` + its name,
// except a writer's temporary files; with `doc_key`, a "document.json" among
// them is also read as the document filed under that key. Gives the entry
// named "chunks" when the folder lists one that is no file.
support::Result<std::optional<files::DirEntry>> load_folder(const files::Dir& folder, const std::string& prefix,
                                                            const std::string* doc_key, SkillsIndex& index) {
  auto entries = folder.list();
  if (!entries) return std::unexpected(std::move(entries.error()));
  std::optional<files::DirEntry> chunks;
  for (files::DirEntry& entry : *entries) {
    auto text = folder.read_listed_file(entry, kGone);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) {
      if (entry.name == "chunks") chunks = std::move(entry);
      continue;
    }
    const auto stored =
        index.files.insert_or_assign(prefix + support::path_text::to_key_text(entry.name), std::move(**text)).first;
    if (doc_key == nullptr || entry.name != "document.json") continue;
    auto value = support::json::parse(stored->second);
    if (!value) return std::unexpected(std::move(value.error()));
    // Without a string "id" it stays a file only.
    if (auto doc = SkillDocument::from_json(std::move(*value))) {
      index.documents.insert_or_assign(*doc_key, std::move(*doc));
    }
  }
  return chunks;
}

// load_decomposed_files_into_index, from the opened "skills/decomposed/".
support::Status load_decomposed(const files::Dir& decomposed, SkillsIndex& index) {
  auto documents = decomposed.list();
  if (!documents) return support::fail(std::move(documents.error()));
  for (const files::DirEntry& document : *documents) {
    auto folder = decomposed.open_listed_dir(document, kGone);
    if (!folder) return support::fail(std::move(folder.error()));
    if (!*folder) continue;
    const std::string key = support::path_text::to_key_text(document.name);
    const std::string prefix = kDecomposed + key + "/";
    auto chunks = load_folder(**folder, prefix, &key, index);
    if (!chunks) return support::fail(std::move(chunks.error()));
    if (!*chunks) continue;
    auto chunks_folder = (*folder)->open_listed_dir(**chunks, kGone);
    if (!chunks_folder) return support::fail(std::move(chunks_folder.error()));
    if (!*chunks_folder) continue;
    if (auto loaded = load_folder(**chunks_folder, prefix + "chunks/", nullptr, index); !loaded) {
      return support::fail(std::move(loaded.error()));
    }
  }
  return {};
}

// load_decomposed of the "skills/decomposed/" below the opened index
// directory. None there, also one removed since the load began, adds nothing:
// the two cannot be told apart.
support::Status load_decomposed_below(const files::Dir& dir, SkillsIndex& index) {
  auto decomposed = dir.open_dir(kDecomposed);
  if (!decomposed) return support::fail(std::move(decomposed.error()));
  if (!*decomposed) return {};
  return load_decomposed(**decomposed, index);
}

// SkillsIndex::from_decomposed_dir of the index directory `dir`, opened.
support::Result<SkillsIndex> from_decomposed(const files::Dir& opened, const path& dir) {
  auto decomposed = opened.open_dir(kDecomposed);
  if (!decomposed) return std::unexpected(std::move(decomposed.error()));
  if (!*decomposed) return not_found(dir);
  SkillsIndex index;
  if (auto loaded = load_decomposed(**decomposed, index); !loaded) return std::unexpected(std::move(loaded.error()));
  if (index.documents.empty()) return support::fail("no skill documents found in decomposed directory");
  return index;
}

}  // namespace

support::Status write_skills_index(const SkillsIndex& index, const path& dir) {
  // Document ids name the directories their files are loaded back from, and
  // the loader reads a "\" in a name as "/": an id that cannot name a
  // directory, or holds a "\", would scatter them or load back as another id.
  const auto loads_back = [](const std::string& id) {
    return files::can_name_entry(id) && id.find('\\') == std::string::npos;
  };
  const std::string* refused = nullptr;
  for (const auto& [id, doc] : index.documents) {
    if (!loads_back(id) && (refused == nullptr || id < *refused)) refused = &id;
  }
  if (refused != nullptr) {
    std::string message = "refused skills index document id ";
    support::json::append_quoted(message, support::utf8::excerpt(*refused));
    return support::fail(message + ": it cannot name a directory");
  }
  std::vector<files::TreeFile> tree;
  tree.reserve(index.files.size());
  for (const auto& [key, text] : index.files) tree.push_back({key, text});
  auto written =
      files::write_tree(dir, tree, "skills index", files::Unchanged::rewrite, {}, files::Backslash::separator);
  if (!written) return written;
  return files::write_file(dir / "skills_index.json", support::json::to_string_pretty(index.to_skills_index_json()));
}

support::Status load_decomposed_files_into_index(const path& dir, SkillsIndex& index) {
  auto opened = open_index_dir(dir);
  if (!opened) return {};
  return load_decomposed_below(*opened, index);
}

support::Result<SkillsIndex> load_skills_index_from_dir(const path& dir) {
  // One handle for the whole load, so a move of the directory cannot split it.
  auto opened = open_index_dir(dir);
  if (!opened) return not_found(dir);
  const char kIndexFile[] = "skills_index.json";
  const auto info = opened->stat(kIndexFile);
  if (!info || info->type != files::FileType::file) return from_decomposed(*opened, dir);
  // Removed or replaced by something else since: as if it had not been there.
  auto text = opened->read_regular_text(kIndexFile, files::Removed::gives_nothing);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return from_decomposed(*opened, dir);
  auto value = support::json::parse(**text);
  if (!value) return std::unexpected(std::move(value.error()));
  auto index = SkillsIndex::from_skills_index_json(std::move(*value));
  if (!index) return index;
  if (auto loaded = load_decomposed_below(*opened, *index); !loaded) return std::unexpected(loaded.error());
  return index;
}

}  // namespace skills_io

namespace pageindex::types {

// Declared with the model; defined here, beside the loader it calls, so the
// model itself knows nothing of the file system.
support::Result<SkillsIndex> SkillsIndex::from_decomposed_dir(const std::filesystem::path& dir) {
  auto opened = skills_io::open_index_dir(dir);
  if (!opened) return skills_io::not_found(dir);
  return skills_io::from_decomposed(*opened, dir);
}

}  // namespace pageindex::types
