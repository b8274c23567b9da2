#include "pageindex/build.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "pageindex/decompose.hpp"
#include "pageindex/index.hpp"
#include "pageindex/parse.hpp"
#include "support/files.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"
#include "support/warning.hpp"

namespace pageindex::build {

namespace {

namespace files = support::files;

// The file path with the home directory shortened to "~".
std::string display_path(const files::Path& file, std::string_view home) {
  std::string text = support::path_text::to_key_text(file.native());
  if (text == home) return "~";
  if (text.size() > home.size() && text.starts_with(home) && text[home.size()] == '/') {
    return "~" + text.substr(home.size());
  }
  return text;
}

// The file each document of a build came from: its path below its root
// (bytes as listed) and the path shown in warnings.
struct Source {
  std::string rel;
  std::string shown;
};
using Sources = std::unordered_map<std::string, Source>;  // by document id

struct Walk {
  const config::PageIndexConfig& config;
  types::SkillsIndex& index;
  Sources& sources;                // of every root walked so far
  std::vector<files::DirId> open;  // the directories on the current path
  decompose::FileList files;       // filed into the index when the walk ends
};

void warn_skipped(std::string_view why, const files::Path& file) {
  support::warn_line("Warning: Skipping a skill file whose document id " + std::string(why) + ": " +
                     support::utf8::sanitize(file.native()));
}

void move_files_into_index(Walk& walk) {
  walk.index.files.reserve(walk.index.files.size() + walk.files.size());
  for (auto& [key, text] : walk.files) walk.index.files.insert_or_assign(std::move(key), std::move(text));
  walk.files.clear();
}

support::Status add_skill_file(Walk& walk, const files::Path& file, const std::string& rel) {
  std::string doc_id = types::doc_id_from_rel_path(support::path_text::to_key_text(rel));
  // The id names the document's directory in a written index; one that
  // cannot would make the whole index unwritable, or scatter its files.
  if (!files::can_name_entry(doc_id)) {
    warn_skipped("cannot name a directory", file);
    return {};
  }
  if (const auto held = walk.index.documents.find(doc_id); held != walk.index.documents.end()) {
    // The first file of an id wins. The same path below a later root is
    // meant to be shadowed; another file of the same id is dropped, and says so.
    const auto source = walk.sources.find(doc_id);
    if (source == walk.sources.end()) {
      warn_skipped("is already taken by " + support::utf8::sanitize(held->second.path), file);
    } else if (source->second.rel != rel) {
      warn_skipped("is already taken by " + source->second.shown, file);
    }
    return {};
  }

  auto read = files::read_regular_text(file);
  if (!read) return support::fail(std::move(read.error()));
  if (!*read) return {};  // a FIFO, socket or device: never read
  const std::string& text = **read;

  auto home = home_dir();
  if (!home) return support::fail(std::move(home.error()));
  std::string path = display_path(file, *home);

  parse::SkillPrefix prefix;
  types::MdIndexResult parsed = index::md_to_tree(text, path, walk.config, prefix);
  if (auto attached = decompose::attach_chunks_to_structure(parsed.structure, walk.config, walk.files, doc_id);
      !attached) {
    return attached;
  }
  // Node files first, while the structure still holds the node texts; then
  // the structure moves into the document, which drops them.
  decompose::add_node_files(walk.files, doc_id, parsed.structure);
  types::SkillDocument doc = types::build_skill_document(doc_id, std::move(path), std::move(parsed), walk.config,
                                                         std::move(prefix.frontmatter), std::move(prefix.preamble));
  doc = decompose::add_document_json(walk.files, std::move(doc));
  walk.sources.insert_or_assign(doc_id, Source{rel, support::utf8::sanitize(file.native())});
  walk.index.documents.emplace(std::move(doc_id), std::move(doc));
  return {};
}

// `rel` is the path of `dir` below the root, "" or ending in "/".
support::Status walk_dir(Walk& walk, const files::Path& dir, const std::string& rel) {
  auto entries = files::list_dir(dir);
  if (!entries) return support::fail(std::move(entries.error()));
  for (const files::DirEntry& entry : *entries) {
    // Links are followed: a link to a directory is walked like one.
    std::optional<files::DirId> subdir;
    if (entry.type == files::FileType::directory || entry.type == files::FileType::symlink) {
      if (auto id = files::dir_id(entry.path)) subdir = *id;
    }
    if (subdir) {
      if (std::find(walk.open.begin(), walk.open.end(), *subdir) != walk.open.end()) continue;  // a link cycle
      walk.open.push_back(*subdir);
      auto walked = walk_dir(walk, entry.path, rel + entry.name + "/");
      walk.open.pop_back();
      if (!walked) return walked;
    } else if (support::path_text::extension(entry.name) == "md") {
      if (auto added = add_skill_file(walk, entry.path, rel + entry.name); !added) return added;
    }
  }
  return {};
}

support::Status walk_below_root(const std::filesystem::path& root, const std::filesystem::path& dir,
                                const config::PageIndexConfig& config, types::SkillsIndex& index, Sources& sources) {
  // The document ids are paths below the root.
  const std::vector<std::string> root_parts = support::path_text::split_components(root.native());
  const std::vector<std::string> dir_parts = support::path_text::split_components(dir.native());
  std::string rel;
  if (dir_parts.size() >= root_parts.size() && std::equal(root_parts.begin(), root_parts.end(), dir_parts.begin())) {
    for (std::size_t i = root_parts.size(); i < dir_parts.size(); ++i) rel += dir_parts[i] + "/";
  }
  Walk walk{config, index, sources, {}, {}};
  if (auto id = files::dir_id(dir)) walk.open.push_back(*id);
  auto walked = walk_dir(walk, dir, rel);
  move_files_into_index(walk);
  return walked;
}

}  // namespace

support::Result<std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || !support::utf8::is_valid(home)) return support::fail("HOME not set");
  return std::string(home);
}

support::Status walk_skill_md_files(const std::filesystem::path& root, const std::filesystem::path& dir,
                                    const config::PageIndexConfig& config, types::SkillsIndex& index) {
  Sources sources;
  return walk_below_root(root, dir, config, index, sources);
}

support::Result<types::SkillsIndex> build_skills_index(std::span<const std::string> roots,
                                                       const config::PageIndexConfig& config) {
  types::SkillsIndex index;
  Sources sources;
  for (const std::string& root : roots) {
    files::Path dir;
    if (root == "~" || root.starts_with("~/")) {
      auto home = home_dir();
      if (!home) return std::unexpected(std::move(home.error()));
      dir = files::Path(*home);
      if (root.size() > 2) dir /= root.substr(2);
    } else {
      dir = files::Path(root);
    }
    const auto stat = files::stat(dir);
    if (!stat || stat->type != files::FileType::directory) {
      return support::fail("skills directory not found: " +
                           support::utf8::sanitize(support::utf8::excerpt(dir.native())));
    }
    if (auto walked = walk_below_root(dir, dir, config, index, sources); !walked) {
      return std::unexpected(std::move(walked.error()));
    }
  }
  return index;
}

}  // namespace pageindex::build
