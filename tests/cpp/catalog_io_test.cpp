/*
 * Exercises writing a catalog file map to disk. write_catalog_index creates the directory and
 * writes each key as a relative path by replacing the file, leaving files whose bytes already
 * match untouched. With prune, it removes files and empty directories the map does not name,
 * except hidden ones. Keys are checked before anything is created, links below the directory are
 * never written through or descended, and failures return the operating system's message with its
 * error number. collect_paths, should_skip_hidden and resolve_write_catalog_paths are checked on
 * their own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "catalog_io.hpp"
#include "file_size_limit.hpp"
#include "paths.hpp"
#include "support/files.hpp"

namespace {

namespace files = support::files;
namespace fs = std::filesystem;
using catalog_io::write_catalog_index;

// Every test works in a fresh directory under /tmp; the catalog is root/cat.
class CatalogIoTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // root_ comes from TempDirTest. The catalog directory is not created here, so the first write
    // must create it.
    dir_ = root_ / "cat";
  }

  fs::path at(const std::string& relative) const { return dir_ / relative; }
  bool there(const std::string& relative) const { return files::exists(at(relative), false); }
  // A placeholder marks missing or unreadable files so that they cannot match expected text.
  std::string text(const std::string& relative) const { return files::read_text(at(relative)).value_or("<unreadable>"); }
  // An ASSERT in a void helper returns only from the helper, yet still fails the test.
  void put_at(const fs::path& file, const std::string& content) const {
    ASSERT_TRUE(files::create_dirs(file.parent_path()).has_value());
    ASSERT_TRUE(files::write_file(file, content).has_value()) << file;
  }
  void put(const std::string& relative, const std::string& content) const { put_at(at(relative), content); }
  void mkdir(const std::string& relative) const { ASSERT_TRUE(files::create_dirs(at(relative)).has_value()); }

  // Sets a file's modification time far in the past, so any rewrite shows.
  void age(const std::string& relative) const {
    // Sets both times to second 1000000, which is the 1000000 * 1000000000 nanoseconds compared
    // later. Flag 0 makes the call follow links.
    const timespec times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at(relative).c_str(), times, 0), 0) << relative;
  }
  std::int64_t mtime(const std::string& relative) const { return files::stat(at(relative)).value().mtime_ns; }

  // Wraps the map in an index with no tools; pruning is on unless asked otherwise.
  support::Status write(const build::FileMap& files, bool prune = true) const {
    return write_catalog_index(build::CatalogIndex{{}, files}, dir_, prune);
  }

  fs::path dir_;
};

// Tool b has a nested tree (b/q/r.json), so pruning must remove directories several levels deep.
const build::FileMap kTwoTools = {
    {"tools.json", "[]"},
    {"schemas/full/a.json", "{\"a\": 1}"},
    {"schemas/full/b.json", "{\"b\": 1}"},
    {"schemas/decomposed/a.json", "{}"},
    {"schemas/decomposed/b.json", "{}"},
    {"schemas/decomposed/b/p.json", "{\"p\": 1}"},
    {"schemas/decomposed/b/q/r.json", "{\"r\": 1}"},
    {"schemas/decomposed/red.md", "red"},
};

// Keeps only tool a and gives tools.json a different text.
const build::FileMap kOneTool = {
    {"tools.json", "[1]"},
    {"schemas/full/a.json", "{\"a\": 1}"},
    {"schemas/decomposed/a.json", "{}"},
};

TEST_F(CatalogIoTest, WritesEveryFileByteForByte) {
  ASSERT_TRUE(write(kTwoTools).has_value());
  for (const auto& [key, content] : kTwoTools) EXPECT_EQ(text(key), content) << key;
}

// Two files are changed on disk, one to bytes that are not UTF-8, and every file is aged. The
// second write must restore those two and leave the others with their old time.
TEST_F(CatalogIoTest, UnchangedFilesKeepTheirModificationTime) {
  ASSERT_TRUE(write(kTwoTools).has_value());
  put("schemas/full/b.json", "changed on disk");
  put("schemas/decomposed/red.md", "\xff\xfe not utf-8");
  for (const auto& [key, content] : kTwoTools) age(key);

  ASSERT_TRUE(write(kTwoTools).has_value());
  for (const auto& [key, content] : kTwoTools) {
    EXPECT_EQ(text(key), content) << key;
    const bool rewritten = key == "schemas/full/b.json" || key == "schemas/decomposed/red.md";
    // A rewritten file has a fresh time, while any other keeps the 1000000 seconds.
    EXPECT_EQ(mtime(key) != 1000000LL * 1000000000LL, rewritten) << key;
  }
}

// Besides files of the old map, the stray notes.txt and the empty x/y/z tree are removed as well.
TEST_F(CatalogIoTest, PruneRemovesStaleFilesAndEmptyDirectories) {
  ASSERT_TRUE(write(kTwoTools).has_value());
  put("notes.txt", "stray");
  mkdir("x/y/z");
  ASSERT_TRUE(write(kOneTool).has_value());

  for (const auto& [key, content] : kOneTool) EXPECT_EQ(text(key), content) << key;
  for (const char* gone : {"schemas/full/b.json", "schemas/decomposed/b.json", "schemas/decomposed/b/p.json",
                           "schemas/decomposed/b/q/r.json", "schemas/decomposed/b/q", "schemas/decomposed/b",
                           "schemas/decomposed/red.md", "notes.txt", "x/y/z", "x/y", "x"}) {
    EXPECT_FALSE(there(gone)) << gone;
  }
  // schemas/decomposed stays because a.json is still in it.
  EXPECT_TRUE(there("schemas/decomposed"));
}

TEST_F(CatalogIoTest, WithoutPruneNothingIsRemoved) {
  ASSERT_TRUE(write(kTwoTools).has_value());
  mkdir("empty");
  // Without prune, old files survive while the named files are still updated.
  ASSERT_TRUE(write(kOneTool, false).has_value());
  for (const auto& [key, content] : kTwoTools) EXPECT_TRUE(there(key)) << key;
  EXPECT_EQ(text("tools.json"), "[1]");
  EXPECT_TRUE(there("empty"));
}

// Any name starting with a dot below the catalog directory survives pruning, directories included,
// even when the map is empty.
TEST_F(CatalogIoTest, HiddenPathsAreNeverRemoved) {
  put(".git/config", "x");
  put("schemas/.keep", "");
  put("schemas/decomposed/b/.notes", "x");
  mkdir(".cache");
  mkdir("schemas/decomposed/.tmp");
  ASSERT_TRUE(write({}).has_value());
  for (const char* kept : {".git/config", "schemas/.keep", "schemas/decomposed/b/.notes", ".cache",
                           "schemas/decomposed/.tmp"}) {
    EXPECT_TRUE(there(kept)) << kept;
  }
}

// The catalog directory itself is never removed, only emptied.
TEST_F(CatalogIoTest, EmptyIndexWithPruneEmptiesTheDirectoryButKeepsIt) {
  ASSERT_TRUE(write(kTwoTools).has_value());
  ASSERT_TRUE(write({}).has_value());
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CatalogIoTest, EmptyIndexWithoutPruneCreatesTheDirectories) {
  // Even with no files, the write leaves a schemas directory behind.
  ASSERT_TRUE(write({}, false).has_value());
  EXPECT_TRUE(fs::is_directory(at("schemas")));
}

// A directory where tools.json should go makes the write fail with the EISDIR text. The surviving
// stale file shows that pruning never ran.
TEST_F(CatalogIoTest, FirstWriteFailureEndsTheCallBeforePruning) {
  put("stale.txt", "x");
  mkdir("tools.json");
  const auto result = write({{"tools.json", "[]"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(there("stale.txt"));
}

// The parent path is a regular file, so creating the catalog directory fails with ENOTDIR.
TEST_F(CatalogIoTest, DirectoryThatCannotBeCreatedFailsWithTheOsText) {
  put_at(root_ / "file", "x");
  const auto result = write_catalog_index(build::CatalogIndex{{}, kOneTool}, root_ / "file" / "cat", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Not a directory (os error 20)");
}

TEST_F(CatalogIoTest, RefusedKeysTouchNothing) {
  struct Row {
    std::string key;
    std::string message;
  };
  const Row rows[] = {
      {"", "refused catalog file key \"\": empty key"},
      {"/etc/evil.json", "refused catalog file key \"/etc/evil.json\": absolute path"},
      {"//evil.json", "refused catalog file key \"//evil.json\": absolute path"},
      {"../evil.json", "refused catalog file key \"../evil.json\": a \"..\" component is not allowed"},
      {"schemas/decomposed/../../../evil.json",
       "refused catalog file key \"schemas/decomposed/../../../evil.json\": a \"..\" component is not allowed"},
      {"schemas/../tools.json",
       "refused catalog file key \"schemas/../tools.json\": a \"..\" component is not allowed"},
      {"schemas/..", "refused catalog file key \"schemas/..\": a \"..\" component is not allowed"},
      {std::string("a\0b.json", 8), "refused catalog file key \"a\\u0000b.json\": contains a NUL byte"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    // An existing catalog with a stale file: a refused key must neither write nor prune.
    std::error_code ignored;
    // Each row starts from a removed catalog directory that then holds only stale.txt.
    fs::remove_all(dir_, ignored);
    put("stale.txt", "x");
    build::FileMap index = kOneTool;
    // The bad key joins an otherwise valid map, so every key must be checked before any file is
    // written. That is why tools.json and schemas must stay absent.
    index.emplace(row.key, "evil");
    const auto result = write(index);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), row.message);
    EXPECT_TRUE(there("stale.txt"));
    EXPECT_FALSE(there("tools.json"));
    EXPECT_FALSE(there("schemas"));
    EXPECT_FALSE(files::exists(root_ / "evil.json"));
  }
}

// The key check comes before the catalog directory is created.
TEST_F(CatalogIoTest, RefusedKeyIsReportedBeforeTheDirectoryIsCreated) {
  ASSERT_FALSE(write({{"../x", "y"}}).has_value());
  EXPECT_FALSE(files::exists(dir_));
}

TEST_F(CatalogIoTest, KeysThatNameOnePathLeaveOneTarget) {
  // Both keys normalize to a/b.json, so a single file results.
  ASSERT_TRUE(write({{"a//b.json", "1"}, {"./a/./b.json", "1"}}).has_value());
  EXPECT_EQ(text("a/b.json"), "1");
}

TEST_F(CatalogIoTest, DotComponentsInKeysStillMatchOnDiskFilesWhenPruning) {
  // The first key reaches a/b.json through "." and a doubled slash. The second write, with the
  // plain key, finds equal bytes and keeps the old time. Pruning does not treat that file as
  // stale.
  ASSERT_TRUE(write({{"./a//b.json", "1"}}).has_value());
  age("a/b.json");
  ASSERT_TRUE(write({{"a/b.json", "1"}}).has_value());
  EXPECT_TRUE(there("a/b.json"));
  EXPECT_EQ(mtime("a/b.json"), 1000000LL * 1000000000LL);
}

// Outside holds files reachable only through links. The map names neither linkdir, linkfile nor
// schemas/loop, so pruning meets all three.
TEST_F(CatalogIoTest, PruneNeverFollowsLinksOutOfTheDirectory) {
  const fs::path outside = root_ / "outside";
  put_at(outside / "keep.json", "precious");
  put_at(outside / "sub" / "deep.json", "precious");
  mkdir("schemas");
  fs::create_directory_symlink(outside, at("linkdir"));
  fs::create_symlink(outside / "keep.json", at("linkfile"));
  // A cycle back to the catalog directory itself.
  fs::create_directory_symlink(dir_, at("schemas/loop"));

  ASSERT_TRUE(write(kOneTool).has_value());
  EXPECT_EQ(files::read_text(outside / "keep.json").value_or(""), "precious");
  EXPECT_EQ(files::read_text(outside / "sub" / "deep.json").value_or(""), "precious");
  // A link to a file counts as a stale file: the link goes, its target stays.
  EXPECT_FALSE(there("linkfile"));
  // Links to directories are neither descended nor removed.
  EXPECT_TRUE(there("linkdir"));
  EXPECT_TRUE(there("schemas/loop"));
  for (const auto& [key, content] : kOneTool) EXPECT_EQ(text(key), content) << key;
}

// Everything directly in a directory, sorted; temporary files would show here.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Each row plants a link and then writes kOneTool. A link at a file path is replaced by a regular
// file, even when its target already holds the same text. A directory link on the way to a key
// ends the write with an error naming that link.
TEST_F(CatalogIoTest, LinksBelowTheDirectoryAreNeverWrittenThrough) {
  const fs::path outside = root_ / "outside";
  struct Row {
    std::string name;
    std::function<void()> plant;     // puts the link in place
    std::string error;               // empty: the write succeeds
  };
  const Row rows[] = {
      {"a link at a file is replaced", [&] { fs::create_symlink(outside / "victim.json", at("tools.json")); }, ""},
      {"a link with the very text is replaced too",
       [&] {
         put_at(outside / "victim.json", "[1]");
         fs::create_symlink(outside / "victim.json", at("tools.json"));
       },
       ""},
      {"a dangling link at a file", [&] { fs::create_symlink(root_ / "nowhere.json", at("tools.json")); }, ""},
      {"a link at \"schemas\"", [&] { fs::create_directory_symlink(outside, at("schemas")); },
       "refused to write through the symbolic link \"" + at("schemas").string() +
           "\": nothing below the target directory is reached through a link"},
      {"a link deeper down",
       [&] {
         mkdir("schemas");
         fs::create_directory_symlink(outside, at("schemas/full"));
       },
       "refused to write through the symbolic link \"" + at("schemas/full").string() +
           "\": nothing below the target directory is reached through a link"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    // Removing root_ also resets the outside directory, so the rows do not affect each other.
    fs::remove_all(root_, ignored);
    put_at(outside / "victim.json", "precious");
    ASSERT_TRUE(files::create_dirs(dir_).has_value());
    row.plant();
    // Read after planting, since one row first writes "[1]" to the victim.
    const std::string before = files::read_text(outside / "victim.json").value_or("");
    const auto result = write(kOneTool);
    if (row.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      for (const auto& [key, content] : kOneTool) EXPECT_EQ(text(key), content) << key;
      // tools.json must now be a file of its own rather than the planted link.
      EXPECT_EQ(files::stat(at("tools.json"), false).value().type, files::FileType::file);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), row.error);
    }
    // Nothing outside the catalog directory was written.
    EXPECT_EQ(files::read_text(outside / "victim.json").value_or(""), before);
    // Only victim.json exists in outside, so no temporary file was created next to a link target.
    EXPECT_EQ(names_in(outside), (std::vector<std::string>{"victim.json"}));
  }
}

// A link at the catalog path itself is followed, and the files land in the real directory.
TEST_F(CatalogIoTest, TheCatalogDirectoryItselfMayBeALink) {
  const fs::path real = root_ / "real";
  ASSERT_TRUE(files::create_dirs(real).has_value());
  fs::create_directory_symlink(real, dir_);
  ASSERT_TRUE(write(kTwoTools).has_value());
  for (const auto& [key, content] : kTwoTools) {
    EXPECT_EQ(files::read_text(real / key).value_or("<unreadable>"), content) << key;
  }
}

// The second hard link stands for a reader holding the old file. It keeps "[]", so the new text
// went into a new file put in place rather than into the old one.
TEST_F(CatalogIoTest, FilesAreReplacedNotRewrittenInPlace) {
  ASSERT_TRUE(write(kTwoTools).has_value());
  // A reader holding the old file (here: a second name for it) keeps the old text whole.
  ASSERT_EQ(::link(at("tools.json").c_str(), (root_ / "reader").c_str()), 0);
  ASSERT_TRUE(write(kOneTool).has_value());
  EXPECT_EQ(text("tools.json"), "[1]");
  EXPECT_EQ(files::read_text(root_ / "reader").value_or(""), "[]");
}

TEST_F(CatalogIoTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(write(kOneTool).has_value());
  const auto result = [&] {
    // The size limit of 2 lives only inside the lambda, so later writes run without it.
    const testing_support::FileSizeLimit limit(2);
    return write({{"tools.json", "[1, 2, 3]"}});
  }();
  ASSERT_FALSE(result.has_value());
  // The nine-byte text exceeds the limit and fails with the EFBIG text, while the old tools.json
  // stays whole.
  EXPECT_EQ(result.error(), "File too large (os error 27)");
  EXPECT_EQ(text("tools.json"), "[1]");
  // Listing the directory shows that no temporary file remains beside the targets.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"schemas", "tools.json"}));

  // A rename that fails (a directory in the way) cleans up too.
  mkdir("blocked.json");
  // The rename onto the existing directory fails, and again no temporary file is left behind.
  ASSERT_FALSE(write({{"blocked.json", "x"}}, false).has_value());
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"blocked.json", "schemas", "tools.json"}));
}

// Paths are collected with each directory before its contents. The link a/loop is listed but not
// entered, so the cycle ends.
TEST_F(CatalogIoTest, CollectPathsIsPreOrderAndDoesNotDescendLinks) {
  put("a/b/c.txt", "x");
  put("d.txt", "x");
  fs::create_directory_symlink(dir_, at("a/loop"));
  std::vector<fs::path> found;
  ASSERT_TRUE(catalog_io::collect_paths(dir_, found).has_value());

  std::vector<std::string> relative;
  for (const auto& p : found) relative.push_back(p.lexically_relative(dir_).string());
  auto sorted = relative;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "a/loop", "d.txt"}));
  // Position of a path in the collection order, for the before-and-after checks.
  const auto pos = [&](const std::string& p) { return std::find(relative.begin(), relative.end(), p) - relative.begin(); };
  EXPECT_LT(pos("a"), pos("a/b"));
  EXPECT_LT(pos("a/b"), pos("a/b/c.txt"));
}

// A regular file or a missing path is no error and adds nothing to the list.
TEST_F(CatalogIoTest, CollectPathsOfSomethingThatIsNoDirectoryIsEmpty) {
  put("f.txt", "x");
  std::vector<fs::path> found;
  EXPECT_TRUE(catalog_io::collect_paths(at("f.txt"), found).has_value());
  EXPECT_TRUE(catalog_io::collect_paths(at("missing"), found).has_value());
  EXPECT_TRUE(found.empty());
}

// Only components below dir count: a name there starting with a dot, ".." included, makes the path
// hidden. Dot names in dir itself, paths outside dir and a mere string prefix like "catalog" do
// not. "." components and doubled slashes do not count either.
TEST(CatalogIoHidden, ComponentsBelowTheDirectory) {
  struct Row {
    const char* path;
    const char* dir;
    bool hidden;
  };
  const Row rows[] = {
      {"cat/.git/config", "cat", true},
      {"cat/schemas/.keep", "cat", true},
      {"cat/schemas/decomposed/t.json", "cat", false},
      {".catalog/schemas/t.json", ".catalog", false},
      {".catalog/.x", ".catalog", true},
      {"./cat/.x", "./cat", true},
      {"cat//schemas/./t.json", "cat/", false},
      {"other/.git", "cat", false},
      {"catalog/.git", "cat", false},
      {"cat/a/../b", "cat", true},
      {"cat", "cat", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(catalog_io::should_skip_hidden(row.path, row.dir), row.hidden) << row.path << " in " << row.dir;
  }
}

TEST(CatalogIoResolve, GivenValuesElseTheConfiguredOnes) {
  // Each missing argument falls back to the configured catalog directory or prune flag, and given
  // values are used as they are. The settings are restored by hand at the end because this test
  // has no fixture TearDown.
  const auto saved = paths::snapshot();
  EXPECT_EQ(catalog_io::resolve_write_catalog_paths(std::nullopt, std::nullopt),
            std::make_pair(saved.default_catalog_dir, saved.write_catalog_prune));
  EXPECT_EQ(catalog_io::resolve_write_catalog_paths("x/y", false), std::make_pair(fs::path("x/y"), false));
  auto changed = saved;
  changed.default_catalog_dir = "elsewhere";
  changed.write_catalog_prune = false;
  paths::configure(changed);
  EXPECT_EQ(catalog_io::resolve_write_catalog_paths(std::nullopt, std::nullopt),
            std::make_pair(fs::path("elsewhere"), false));
  EXPECT_EQ(catalog_io::resolve_write_catalog_paths(std::nullopt, true), std::make_pair(fs::path("elsewhere"), true));
  paths::configure(saved);
}

}  // namespace
