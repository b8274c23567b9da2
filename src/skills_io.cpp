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

bool directory_at(const path& p) {
  const auto info = files::stat(p);
  return info && info->type == files::FileType::directory;
}

// Whether a listed entry names a directory, links followed.
bool names_directory(const files::DirEntry& entry) {
  if (entry.type == files::FileType::directory) return true;
  return entry.type == files::FileType::symlink && directory_at(entry.path);
}

// Adds every regular file directly inside `folder` under `prefix` + its name,
// except a writer's temporary files; with `doc_key`, a "document.json" among
// them is also read as the document filed under that key.
support::Status load_folder(const path& folder, const std::string& prefix, const std::string* doc_key,
                            SkillsIndex& index) {
  auto entries = files::list_dir_if_present(folder);
  if (!entries) return support::fail(std::move(entries.error()));
  if (!*entries) return {};  // removed since it was listed
  for (const files::DirEntry& entry : **entries) {
    auto text = files::read_listed_file(entry);
    if (!text) return support::fail(std::move(text.error()));
    if (!*text) continue;
    const auto stored =
        index.files.insert_or_assign(prefix + support::path_text::to_key_text(entry.name), std::move(**text)).first;
    if (doc_key == nullptr || entry.name != "document.json") continue;
    auto value = support::json::parse(stored->second);
    if (!value) return support::fail(std::move(value.error()));
    // Without a string "id" it stays a file only.
    if (auto doc = SkillDocument::from_json(std::move(*value))) {
      index.documents.insert_or_assign(*doc_key, std::move(*doc));
    }
  }
  return {};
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
  const path decomposed = dir / kDecomposed;
  if (!directory_at(decomposed)) return {};
  auto documents = files::list_dir_if_present(decomposed);
  if (!documents) return support::fail(std::move(documents.error()));
  if (!*documents) return {};  // removed since it was seen
  for (const files::DirEntry& document : **documents) {
    if (!names_directory(document)) continue;
    const std::string key = support::path_text::to_key_text(document.name);
    const std::string prefix = kDecomposed + key + "/";
    if (auto loaded = load_folder(document.path, prefix, &key, index); !loaded) return loaded;
    const path chunks = document.path / "chunks";
    if (!directory_at(chunks)) continue;
    if (auto loaded = load_folder(chunks, prefix + "chunks/", nullptr, index); !loaded) return loaded;
  }
  return {};
}

support::Result<SkillsIndex> load_skills_index_from_dir(const path& dir) {
  const path index_file = dir / "skills_index.json";
  const auto info = files::stat(index_file);
  if (!info || info->type != files::FileType::file) return SkillsIndex::from_decomposed_dir(dir);
  // Removed or replaced by something else since: as if it had not been there.
  auto text = files::read_regular_text(index_file, files::Removed::gives_nothing);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return SkillsIndex::from_decomposed_dir(dir);
  auto value = support::json::parse(**text);
  if (!value) return std::unexpected(std::move(value.error()));
  auto index = SkillsIndex::from_skills_index_json(std::move(*value));
  if (!index) return index;
  if (auto loaded = load_decomposed_files_into_index(dir, *index); !loaded) return std::unexpected(loaded.error());
  return index;
}

}  // namespace skills_io

namespace pageindex::types {

// Declared with the model; defined here, beside the loader it calls, so the
// model itself knows nothing of the file system.
support::Result<SkillsIndex> SkillsIndex::from_decomposed_dir(const std::filesystem::path& dir) {
  const std::filesystem::path decomposed = dir / skills_io::kDecomposed;
  if (!skills_io::directory_at(decomposed)) {
    return support::fail("skills decomposed directory not found: " +
                         support::utf8::sanitize(support::utf8::excerpt(decomposed.native())));
  }
  SkillsIndex index;
  if (auto loaded = skills_io::load_decomposed_files_into_index(dir, index); !loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  if (index.documents.empty()) return support::fail("no skill documents found in decomposed directory");
  return index;
}

}  // namespace pageindex::types
