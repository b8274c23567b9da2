#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog_io.hpp"
#include "paths.hpp"
#include "policies_fixture.hpp"
#include "changed_when_seen.hpp"
#include "descriptor_limit.hpp"
#include "retrieve.hpp"
#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using policies_fixture::parse;
using policies_fixture::text;

const std::string kWarning = "Warning: No .json or .md files found in ";

// Every test works in fresh temporary directories, removed afterwards.
class LoaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    paths::configure({});
    std::error_code ignored;
    for (const fs::path& dir : made_) fs::remove_all(dir, ignored);
  }

  fs::path temp_dir() {
    char pattern[] = "/tmp/kelvo-loader-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern), nullptr);
    made_.emplace_back(pattern);
    return made_.back();
  }

  static void put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(support::files::write_file(path, content).has_value()) << path;
  }

  // Loads with standard error captured into `warning`.
  static support::Result<JsonValue> load(const std::string& dir, std::string& warning) {
    ::testing::internal::CaptureStderr();
    auto out = retrieve::load_catalog_from_dir(dir);
    warning = ::testing::internal::GetCapturedStderr();
    return out;
  }

  std::vector<fs::path> made_;
};

// A string member as text; anything else shows as its JSON text in brackets,
// so kinds never compare equal by accident.
std::string str(const JsonValue& value) {
  return value.is_string() ? value.get<std::string>() : "<" + text(value) + ">";
}

// Chunks keyed by file path.
std::map<std::string, JsonValue> by_path(const JsonValue& list) {
  std::map<std::string, JsonValue> out;
  for (const JsonValue& chunk : list) out.emplace(chunk.at("file_path").get<std::string>(), chunk);
  return out;
}

TEST_F(LoaderTest, RoundTripWithTheWriter) {
  const fs::path dir = temp_dir() / "catalog";
  const auto index = policies_fixture::catalog_index();
  ASSERT_TRUE(catalog_io::write_catalog_index(index, dir, true).has_value());

  std::string warning;
  const auto loaded = load(dir.string(), warning);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(warning, "");
  EXPECT_EQ(loaded->size(), 2u);  // no "tools"

  // The build's dict under the same directory text differs only in score.
  JsonValue expected = index.to_catalog_dict_with_prefix(dir.string());
  for (const char* list : {"json", "md"}) {
    for (JsonValue& chunk : expected[list]) chunk["score"] = 0.0;
  }
  // The enum file of the empty text would be ".md"; the fixture has none.
  for (const char* list : {"json", "md"}) {
    const auto got = by_path(loaded->at(list));
    const auto want = by_path(expected.at(list));
    ASSERT_EQ(got.size(), want.size()) << list;
    for (const auto& [path, chunk] : want) {
      ASSERT_TRUE(got.contains(path)) << path;
      EXPECT_EQ(text(got.at(path)), text(chunk)) << path;
    }
  }
  EXPECT_EQ(loaded->at("json").size(), 5u);
  EXPECT_EQ(loaded->at("md").size(), 6u);
}

TEST_F(LoaderTest, AdmittedAndSkippedFiles) {
  const fs::path root = temp_dir();
  const fs::path outside = temp_dir();
  const fs::path d = root / "schemas" / "decomposed";
  put(d / "t.json", "{\"id\": \"t\",\n \"n\": 1.0}\n");
  put(d / "X.JSON", "{}");
  put(d / "arr.json", "[1, 2]");
  put(d / "seven.json", R"({"id": 7})");
  put(d / "nullid.json", R"({"id": null})");
  put(d / "t" / "p.json", "{\n}");
  put(d / "red.md", "red\nsecond line");
  put(d / "Upper.Md", "upper");
  put(d / ".md", "");
  put(d / "dot.", "{}");
  put(d / "notes.txt", "x");
  put(root / "skills" / "decomposed" / "doc" / "1.md", "node");
  put(root / "skills" / "decomposed" / "doc" / "chunks" / "1.md", "chunk");
  put(root / "skills" / "decomposed" / "doc" / "document.json", "{}");
  put(root / "skills_index.json", "{}");
  put(root / "tools.json", "[]");
  put(root / "schemas" / "full" / "t.json", "{}");
  put(outside / "real.json", R"({"id": "linked"})");
  put(outside / "schemas" / "decomposed" / "far.json", "{}");
  fs::create_symlink(outside / "real.json", d / "link.json");
  fs::create_symlink(outside / "missing.json", d / "dangling.json");
  fs::create_symlink(outside, d / "outside");  // a directory outside: entered
  fs::create_symlink(root, d / "loop");        // a cycle: cut
  fs::create_symlink("..", d / "t" / "up");    // a cycle: cut
  ASSERT_EQ(::mkfifo((d / "fifo.json").c_str(), 0600), 0);

  std::string warning;
  const auto loaded = load(root.string(), warning);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(warning, "");

  const std::string base = root.string() + "/";
  struct JsonRow {
    const char* rel;
    const char* id;
    std::uint64_t end_line;
    const char* content;
  };
  const JsonRow json_rows[] = {
      {"schemas/decomposed/t.json", R"("t")", 2, R"({"id":"t","n":1.0})"},
      {"schemas/decomposed/X.JSON", R"("X.JSON")", 1, "{}"},
      {"schemas/decomposed/arr.json", R"("arr")", 1, "[1,2]"},
      {"schemas/decomposed/seven.json", "7", 1, R"({"id":7})"},
      {"schemas/decomposed/nullid.json", "null", 1, R"({"id":null})"},
      {"schemas/decomposed/t/p.json", R"("t")", 2, "{}"},
      {"schemas/decomposed/link.json", R"("linked")", 1, R"({"id":"linked"})"},
      {"schemas/decomposed/outside/real.json", R"("linked")", 1, R"({"id":"linked"})"},
      {"schemas/decomposed/outside/schemas/decomposed/far.json", R"("outside")", 1, "{}"},
  };
  const auto json = by_path(loaded->at("json"));
  EXPECT_EQ(json.size(), std::size(json_rows));
  for (const JsonRow& row : json_rows) {
    const std::string path = base + row.rel;
    ASSERT_TRUE(json.contains(path)) << path;
    const JsonValue& chunk = json.at(path);
    EXPECT_EQ(text(chunk.at("content")), row.content) << path;
    EXPECT_EQ(text(chunk.at("id")), row.id) << path;
    EXPECT_EQ(text(chunk.at("name")), row.id) << path;
    EXPECT_EQ(chunk.at("end_line").get<std::uint64_t>(), row.end_line) << path;
    EXPECT_EQ(text(chunk.at("score")), "0.0") << path;
    EXPECT_EQ(text(chunk.at("start_line")), "1") << path;
    EXPECT_EQ(str(chunk.at("language")), "json") << path;
    EXPECT_EQ(chunk.size(), 8u) << path;
  }

  struct MdRow {
    const char* rel;
    const char* id;
    const char* content;
  };
  const MdRow md_rows[] = {
      {"schemas/decomposed/red.md", "red", "red\nsecond line"},
      {"schemas/decomposed/Upper.Md", "Upper", "upper"},
      {"skills/decomposed/doc/1.md", "1", "node"},
      {"skills/decomposed/doc/chunks/1.md", "1", "chunk"},
  };
  const auto md = by_path(loaded->at("md"));
  EXPECT_EQ(md.size(), std::size(md_rows));
  for (const MdRow& row : md_rows) {
    const std::string path = base + row.rel;
    ASSERT_TRUE(md.contains(path)) << path;
    const JsonValue& chunk = md.at(path);
    EXPECT_EQ(str(chunk.at("id")), row.id) << path;
    EXPECT_EQ(str(chunk.at("content")), row.content) << path;
    EXPECT_EQ(text(chunk.at("end_line")), "1") << path;
    EXPECT_EQ(text(chunk.at("score")), "0.0") << path;
    EXPECT_EQ(str(chunk.at("language")), "markdown") << path;
    EXPECT_EQ(chunk.size(), 7u) << path;
  }
}

// A file or directory that a writer removes between its listing and its
// opening is passed over, as if it had not been listed.
TEST_F(LoaderTest, EntriesRemovedAfterTheirListingArePassedOver) {
  struct Row {
    const char* name;
    std::vector<std::string> watched;  // below schemas/decomposed
    std::vector<std::string> removed;
    std::size_t left;                  // JSON files loaded
  };
  const Row rows[] = {
      {"a file", {""}, {"gone.json"}, 3},
      {"a directory", {"x", "y"}, {"x", "y"}, 3},  // the one listed second
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path root = temp_dir();
    const fs::path d = root / "schemas" / "decomposed";
    for (const char* file : {"t.json", "gone.json", "x/a.json", "y/b.json"}) put(d / file, "{}");
    std::vector<fs::path> watched;
    std::vector<fs::path> removed;
    for (const std::string& rel : row.watched) watched.push_back(rel.empty() ? d : d / rel);
    for (const std::string& rel : row.removed) removed.push_back(d / rel);
    ChangedWhenSeen writer(support::files::Seen::listed, watched, removed);

    std::string warning;
    const auto loaded = load(root.string(), warning);
    EXPECT_TRUE(writer.fired());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    std::size_t present = 0;
    for (const auto& [path, chunk] : by_path(loaded->at("json"))) present += fs::exists(path) ? 1 : 0;
    EXPECT_EQ(present, row.left);
    EXPECT_EQ(loaded->at("json").size(), row.left);
  }
}

// A load opens the catalog directory once and reads everything below it
// through that handle: moved away, or replaced by another catalog, while the
// load runs, it still gives the whole catalog it opened, under the paths the
// load was given. Removed while the load reads it, the catalog directory is
// missing, as if it had never been there, while a directory below that goes
// is passed over and leaves the rest of the catalog.
TEST_F(LoaderTest, ALoadReadsTheDirectoryItOpened) {
  using support::files::Seen;
  using Step = ChangedWhenSeen::Step;
  struct Row {
    const char* name;
    std::vector<Step> steps;
    std::size_t left;  // JSON files loaded, when the load succeeds
    bool not_found;
  };
  const fs::path base = temp_dir();
  const fs::path root = base / "cat";
  const fs::path away = base / "cat.away";
  const fs::path other = base / "other";
  const fs::path d = root / "schemas" / "decomposed";
  const Row rows[] = {
      {"moved away once opened", {{Seen::opened, {root}, {}, {{root, away}}}}, 4, false},
      {"moved away once opened, and back once a directory below is listed",
       {{Seen::opened, {root}, {}, {{root, away}}}, {Seen::listed, {d / "x"}, {}, {{away, root}}}}, 4, false},
      {"replaced by another catalog once opened", {{Seen::opened, {root}, {}, {{root, away}, {other, root}}}}, 4,
       false},
      {"removed once opened", {{Seen::opened, {root}, {root}}}, 0, true},
      {"removed once a directory below is listed", {{Seen::listed, {root / "schemas"}, {root}}}, 0, true},
      {"a linked directory gone after its check", {{Seen::checked, {d / "l"}, {base / "outside"}}}, 3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const fs::path& dir : {root, away, other, base / "outside"}) fs::remove_all(dir);
    for (const char* file : {"t.json", "u.json", "x/a.json"}) put(d / file, "{}");
    put(base / "outside" / "l" / "b.json", "{}");
    fs::create_directory_symlink("../../../outside/l", d / "l");
    put(other / "schemas" / "decomposed" / "o.json", "{}");
    ChangedWhenSeen mover(row.steps);

    std::string warning;
    const auto loaded = load(root.string(), warning);
    EXPECT_TRUE(mover.fired());
    if (row.not_found) {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error(), "Directory not found: " + root.string());
      EXPECT_EQ(warning, "");
      continue;
    }
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->at("json").size(), row.left);
    for (const auto& [path, chunk] : by_path(loaded->at("json"))) EXPECT_TRUE(path.starts_with(d.string())) << path;
  }
}

TEST_F(LoaderTest, FilesOfADirectoryComeBeforeItsSubdirectories) {
  const fs::path root = temp_dir() / "schemas" / "decomposed";
  put(root / "a" / "deep.json", "{}");
  put(root / "top.json", "{}");
  put(root / "b" / "deeper.md", "x");
  put(root / "top.md", "x");
  std::string warning;
  const auto loaded = load(root.string(), warning);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->at("json").size(), 2u);
  ASSERT_EQ(loaded->at("md").size(), 2u);
  EXPECT_EQ(str(loaded->at("json")[0].at("file_path")), (root / "top.json").string());
  EXPECT_EQ(str(loaded->at("md")[0].at("file_path")), (root / "top.md").string());
}

TEST_F(LoaderTest, LinksToDirectoriesAreFollowedAndCyclesCut) {
  const fs::path outside = temp_dir();
  put(outside / "decomposed" / "far.json", "{}");
  put(outside / "decomposed" / "far.md", "far");
  using Strings = std::vector<std::string>;
  struct Row {
    std::string name;
    Strings files;                                           // below the catalog, each holding {}
    std::vector<std::pair<std::string, fs::path>> links;    // below the catalog -> target
    Strings loaded;                                          // relative paths of every chunk, sorted
  };
  const auto cat = [](const std::string& relative) { return fs::path("cat") / relative; };
  const Row rows[] = {
      {"the decomposed tree is a link", {}, {{"schemas/decomposed", outside / "decomposed"}},
       {"schemas/decomposed/far.json", "schemas/decomposed/far.md"}},
      {"\"schemas\" is a link", {}, {{"schemas", outside}},
       {"schemas/decomposed/far.json", "schemas/decomposed/far.md"}},
      {"a link to the catalog itself", {"schemas/decomposed/t/a.json"}, {{"schemas/decomposed/t/loop", "cat"}},
       {"schemas/decomposed/t/a.json"}},
      {"a link to its own directory", {"schemas/decomposed/t/a.json"},
       {{"schemas/decomposed/t/self", cat("schemas/decomposed/t")}}, {"schemas/decomposed/t/a.json"}},
      {"two directories linked to each other",
       {"schemas/decomposed/t/a.json", "schemas/decomposed/u/b.json"},
       {{"schemas/decomposed/t/to_u", cat("schemas/decomposed/u")},
        {"schemas/decomposed/u/to_t", cat("schemas/decomposed/t")}},
       // Each is reached directly and through the other; each walk stops where it would close the cycle.
       {"schemas/decomposed/t/a.json", "schemas/decomposed/t/to_u/b.json", "schemas/decomposed/u/b.json",
        "schemas/decomposed/u/to_t/a.json"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path root = temp_dir();
    const fs::path dir = root / "cat";
    fs::create_directories(dir);
    for (const std::string& file : row.files) put(dir / file, "{}");
    for (const auto& [link, target] : row.links) {
      fs::create_directories((dir / link).parent_path());
      fs::create_directory_symlink(target.is_absolute() ? target : root / target, dir / link);
    }
    std::string warning;
    const auto loaded = load(dir.string(), warning);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    Strings got;
    for (const char* kind : {"json", "md"}) {
      for (const JsonValue& chunk : loaded->at(kind)) {
        got.push_back(fs::path(str(chunk.at("file_path"))).lexically_relative(dir).string());
      }
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, row.loaded);
    EXPECT_EQ(warning, "");
  }
}

TEST_F(LoaderTest, KeysThroughTheDirectoryPart) {
  // Below a directory named schemas/decomposed every file has a decomposed key.
  const fs::path dir = temp_dir() / "x" / "schemas" / "decomposed" / "cat";
  put(dir / "tools.json", R"([{"id": "a"}])");
  put(dir / "schemas" / "full" / "t.json", "{}");
  std::string warning;
  const auto loaded = load(dir.string() + "/", warning);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  const auto json = by_path(loaded->at("json"));
  EXPECT_EQ(json.size(), 2u);
  ASSERT_TRUE(json.contains(dir.string() + "/tools.json"));
  EXPECT_EQ(str(json.at(dir.string() + "/tools.json").at("id")), "cat");
}

TEST_F(LoaderTest, ConfiguredExtensionsIgnoreCaseAndOneLeadingDot) {
  const fs::path dir = temp_dir() / "schemas" / "decomposed";
  put(dir / "a.SCHEMA", "{}");
  put(dir / "b.json", "{}");
  put(dir / "c.Text", "c");
  put(dir / "d.md", "d");
  paths::PathConfig config;
  config.json_ext = "schema";
  config.md_ext = ".text";
  paths::configure(config);
  std::string warning;
  const auto loaded = load(dir.string(), warning);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(str(loaded->at("json")[0].at("file_path")), (dir / "a.SCHEMA").string());
  EXPECT_EQ(loaded->at("json").size(), 1u);
  EXPECT_EQ(loaded->at("md").size(), 1u);
  EXPECT_EQ(str(loaded->at("md")[0].at("id")), "c");
}

TEST_F(LoaderTest, NothingAdmittedWarnsOnce) {
  const fs::path empty = temp_dir();
  const fs::path only_full = temp_dir();
  put(only_full / "tools.json", "[]");
  put(only_full / "schemas" / "full" / "t.json", "{}");
  for (const fs::path& dir : {empty, only_full}) {
    std::string warning;
    const auto loaded = load(dir.string(), warning);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(text(*loaded), R"({"json":[],"md":[]})");
    EXPECT_EQ(warning, kWarning + dir.string() + "\n");
  }
}

TEST_F(LoaderTest, Failures) {
  const fs::path root = temp_dir();
  put(root / "file.txt", "x");
  const fs::path bad_json = temp_dir();
  put(bad_json / "schemas" / "decomposed" / "ok.json", "{}");
  put(bad_json / "schemas" / "decomposed" / "bad.json", "{\n  \"a\": }");
  const fs::path bad_utf8 = temp_dir();
  put(bad_utf8 / "schemas" / "decomposed" / "bad.json", "\"\xc3\x28\"");
  const fs::path bad_md = temp_dir();
  put(bad_md / "schemas" / "decomposed" / "bad.md", "\xff");
  const fs::path link_to_dir = temp_dir();
  fs::create_symlink(bad_json, link_to_dir / "link");

  struct Row {
    std::string dir;
    std::string error;
  };
  const std::string parse_error = support::json::parse("{\n  \"a\": }").error();
  ASSERT_NE(parse_error.find(" at line 2 column "), std::string::npos) << parse_error;
  const Row rows[] = {
      {(root / "missing").string(), "Directory not found: " + (root / "missing").string()},
      {(root / "file.txt").string(), "Directory not found: " + (root / "file.txt").string()},
      {"", "Directory not found: "},
      {bad_json.string(), parse_error},
      {bad_utf8.string(), "stream did not contain valid UTF-8"},
      {bad_md.string(), "stream did not contain valid UTF-8"},  // Markdown is read as JSON is
      // The starting directory may itself be a link.
      {(link_to_dir / "link").string(), parse_error},
  };
  for (const Row& row : rows) {
    std::string warning;
    const auto loaded = load(row.dir, warning);
    ASSERT_FALSE(loaded.has_value()) << row.dir;
    EXPECT_EQ(loaded.error(), row.error) << row.dir;
    EXPECT_EQ(warning, "") << row.dir;
  }
}

// A file or directory that cannot be opened fails the load with the OS text,
// Markdown as JSON: only an entry gone, no regular file or a link that leads
// nowhere is passed over. Here the descriptors run out once the catalog's
// tree is opened.
TEST_F(LoaderTest, NoDescriptorLeftFailsTheLoad) {
  static fs::path watched;
  struct Row {
    const char* name;
    const char* file;  // below schemas/decomposed
  };
  const Row rows[] = {
      {"a Markdown file", "x.md"},
      {"a JSON file", "x.json"},
      {"a directory", "sub/x.json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path root = temp_dir();
    watched = root / "schemas" / "decomposed";
    put(watched / row.file, "{}");
    testing_support::DescriptorLimit restored;
    support::files::set_seen_hook([](const fs::path& path, support::files::Seen seen) {
      if (seen == support::files::Seen::opened && path == watched) testing_support::DescriptorLimit::leave_room(0);
    });
    std::string warning;
    const auto loaded = load(root.string(), warning);
    support::files::set_seen_hook(nullptr);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "Too many open files (os error 24)");
  }
}

// A catalog `depth` folders deep below schemas/decomposed, built through
// handles, as its paths outgrow the path limit. Each folder holds "x.md" and,
// but the deepest, two folders: the one listed last leads on, and the other
// holds "y.md". A walk goes down the one listed last first, so it leaves the
// other pending at every level on its way down. From level `linked` (when
// not 0) the folders lie outside, at `outside`, reached by a link.
struct DeepCatalog {
  std::map<std::string, std::string> md;  // the loaded path of each file -> its text
  std::vector<std::string> levels;        // the loaded path of each folder, level 0 (decomposed) first
  std::string deepest;                    // the loaded path of the deepest "x.md"
};

DeepCatalog deep_catalog(const fs::path& root, std::size_t depth, std::size_t linked = 0,
                         const fs::path& outside = {}) {
  DeepCatalog out;
  std::string at = (root / "schemas" / "decomposed").string();
  fs::create_directories(at);
  out.levels.push_back(at);
  int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const auto write = [](int dir_fd, const char* name, const std::string& text) {
    const int file = ::openat(dir_fd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0) << name;
    EXPECT_EQ(::write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(file);
  };
  for (std::size_t level = 1; level <= depth; ++level) {
    for (const char* name : {"a", "b"}) {
      if (level == linked) {
        fs::create_directories(outside / name);
        EXPECT_EQ(::symlinkat((outside / name).c_str(), fd, name), 0);
      } else {
        EXPECT_EQ(::mkdirat(fd, name, 0755), 0);
      }
    }
    std::vector<std::string> listed;
    DIR* listing = ::fdopendir(::dup(fd));
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_name[0] != '.') listed.push_back(entry->d_name);
    }
    ::closedir(listing);
    const std::string next = listed.back() == "a" ? "a" : "b";
    const std::string leaf = next == "a" ? "b" : "a";
    const std::string leaf_text = "leaf " + std::to_string(level);
    write(fd, (leaf + "/y.md").c_str(), leaf_text);
    out.md.emplace(at + "/" + leaf + "/y.md", leaf_text);
    const int down = ::openat(fd, next.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = down;
    at += "/" + next;
    out.levels.push_back(at);
    write(fd, "x.md", "level " + std::to_string(level));
    out.md.emplace(at + "/x.md", "level " + std::to_string(level));
    if (level == depth) ::close(::openat(fd, "a", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));  // no folder below
  }
  ::close(fd);
  out.deepest = at + "/x.md";
  return out;
}

// The Markdown chunks of a load, path -> text.
std::map<std::string, std::string> md_texts(const JsonValue& loaded) {
  std::map<std::string, std::string> out;
  for (const JsonValue& chunk : loaded.at("md")) out.emplace(str(chunk.at("file_path")), str(chunk.at("content")));
  return out;
}

// A walk holds the handles of the top folders and of the folder it lists,
// and opens a deeper folder again when it comes back to it: so a load holds
// a bounded number of descriptors whatever the depth of the catalog.
TEST_F(LoaderTest, ADeepCatalogLoadsWholeWithFewDescriptors) {
  static std::string deepest;
  static std::size_t open_at_deepest = 0;
  const fs::path root = temp_dir();
  const DeepCatalog catalog = deep_catalog(root, 2000);
  deepest = catalog.deepest;
  open_at_deepest = 0;
  const std::size_t open_before = testing_support::open_descriptors();
  testing_support::DescriptorLimit restored;
  testing_support::DescriptorLimit::leave_room(20);
  support::files::set_seen_hook([](const fs::path& path, support::files::Seen seen) {
    if (seen == support::files::Seen::read && path.native() == deepest) {
      open_at_deepest = testing_support::open_descriptors();
    }
  });
  const auto loaded = retrieve::load_catalog_from_dir(root.string());
  support::files::set_seen_hook(nullptr);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(md_texts(*loaded), catalog.md);
  // The top folders, the deepest one and the file read.
  EXPECT_LE(open_at_deepest - open_before, 10u);
}

// Coming back to a folder it let go of, a walk opens it again up from the
// folder it holds, which finds it moved as it is, or else down by name from
// a folder it holds, through links. It reads the folder opened only when it
// is the one listed: one that stands in its place is passed over, and so is
// one gone from where its name leads.
TEST_F(LoaderTest, ADeepCatalogReadsTheFoldersItListed) {
  struct Row {
    const char* name;
    std::size_t linked;      // the level first reached by a link, or 0
    std::size_t changed;     // the level moved away once the deepest file is read, or 0
    bool replaced;           // by a copy with other texts
    std::size_t lost_below;  // the leaves of the levels from `changed` up to this one are passed over
  };
  const Row rows[] = {
      {"unchanged", 0, 0, false, 0},
      {"a folder moved away", 0, 20, false, 0},
      {"below a link", 20, 0, false, 0},
      {"below a link, a folder above it moved away", 20, 12, false, 20},
      {"below a link, a folder above it replaced", 20, 12, true, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path base = temp_dir();
    const fs::path root = base / "cat";
    const DeepCatalog catalog = deep_catalog(root, 30, row.linked, base / "outside");
    std::map<std::string, std::string> expected = catalog.md;
    std::vector<ChangedWhenSeen::Step> steps;
    if (row.changed != 0) {
      const fs::path changed = catalog.levels[row.changed];
      if (row.replaced) {
        fs::copy(changed, base / "copy", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        for (const auto& entry : fs::recursive_directory_iterator(base / "copy")) {
          if (entry.is_regular_file() && !entry.is_symlink()) put(entry.path(), "copied");
        }
      }
      steps.push_back({support::files::Seen::read, {catalog.deepest}, {}, {{changed, base / "away"}}});
      if (row.replaced) steps.back().moved.emplace_back(base / "copy", changed);
      for (std::size_t level = row.changed; level < row.lost_below; ++level) {
        std::erase_if(expected, [&](const auto& file) {
          return file.first.starts_with(catalog.levels[level] + "/") && file.first.ends_with("/y.md") &&
                 file.first.size() == catalog.levels[level].size() + 7;
        });
      }
    }
    ChangedWhenSeen mover(steps);
    std::string warning;
    const auto loaded = load(root.string(), warning);
    EXPECT_TRUE(mover.fired());
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(md_texts(*loaded), expected);
  }
}

TEST_F(LoaderTest, InvalidUtf8InThePathIsReplaced) {
  const fs::path root = temp_dir();
  put(root / "schemas" / "decomposed" / "t\xff" / "p.json", "{}");
  std::string warning;
  const auto loaded = load(root.string(), warning);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->at("json").size(), 1u);
  EXPECT_EQ(str(loaded->at("json")[0].at("file_path")), root.string() + "/schemas/decomposed/t\xef\xbf\xbd/p.json");
  EXPECT_EQ(str(loaded->at("json")[0].at("id")), "t\xef\xbf\xbd");
}

}  // namespace
