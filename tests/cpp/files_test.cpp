/*
 * Exercises support::files against the real filesystem. Each FilesTest case gets a fresh root_
 * from TempDirTest and builds files, links, FIFOs and deep trees with POSIX calls or
 * std::filesystem. It then calls the files functions and compares their values, or their error
 * strings as whole texts. The Dir cases list a directory and then change it, to show how a listed
 * entry is judged against what stands at its name when it is read. FileSizeLimit makes a write
 * fail part way.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "file_size_limit.hpp"
#include "support/files.hpp"

namespace {

namespace files = support::files;
using files::FileType;
using files::Path;

// Whole error texts as the files functions return them: the OS description, then the errno in
// parentheses, the same form os_error_text gives below. Comparing the full text fixes both the
// number and its wording.
const std::string kNoEntry = "No such file or directory (os error 2)";
const std::string kIsDir = "Is a directory (os error 21)";
const std::string kNotDir = "Not a directory (os error 20)";
const std::string kExists = "File exists (os error 17)";
const std::string kNotEmpty = "Directory not empty (os error 39)";
// Unlike the others, this text has no errno suffix; reads return it for bytes that are not valid
// UTF-8.
const std::string kNotUtf8 = "stream did not contain valid UTF-8";
const std::string kTooLarge = "File too large (os error 27)";

// Every test works in its own fresh directory under /tmp.
class FilesTest : public TempDirTest {
 protected:
  // Joins a relative name onto the test's root; with the empty default that names() uses, the
  // result still denotes the root itself.
  Path at(const std::string& relative) const { return root_ / relative; }
  // ASSERT_TRUE here leaves only this helper: gtest records the failure, but the calling test
  // keeps running, and the streamed name says which file failed.
  void put(const std::string& relative, const std::string& content) const {
    ASSERT_TRUE(files::write_file(at(relative), content).has_value()) << relative;
  }

  // Every name directly in a directory, sorted: a temporary file left behind shows here.
  std::vector<std::string> names(const std::string& relative = "") const {
    std::vector<std::string> out;
    // directory_iterator skips "." and ".." and yields entries in no set order, so sorting makes a
    // comparison with a literal Names list stable.
    for (const auto& entry : std::filesystem::directory_iterator(at(relative))) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A failed read becomes the marker "<unreadable>", so EXPECT_EQ fails on a readable value
  // instead of value() being called on an error.
  std::string text(const std::string& relative) const { return files::read_text(at(relative)).value_or("<unreadable>"); }

};

using Names = std::vector<std::string>;

// os_error_text formats a bare errno the way the file functions report failures: 2 gives the
// kNoEntry text and 39 the kNotEmpty text.
TEST(FilesError, TextIsDescriptionAndNumber) {
  EXPECT_EQ(files::os_error_text(2), kNoEntry);
  EXPECT_EQ(files::os_error_text(39), kNotEmpty);
}

TEST_F(FilesTest, WriteThenReadBack) {
  struct Row {
    std::string name;
    std::string content;
  };
  // The NUL row uses the pointer-and-length constructor, so all three bytes reach write_file; a
  // plain literal would stop at "a". big.txt is 3 * 1024 * 1024 + 17 = 3,145,745 bytes, an odd
  // length, so its last chunk is partial for any power-of-two buffer.
  const Row rows[] = {
      {"empty.txt", ""},
      {"text.md", "# Title\n\nline \xC3\xA9 \xF0\x9F\x98\x80\n"},
      {"nul.bin", std::string("a\0b", 3)},
      // Larger than any single read or write buffer.
      {"big.txt", std::string(3 * 1024 * 1024 + 17, 'x')},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(files::write_file(at(row.name), row.content).has_value()) << row.name;
    const auto read = files::read_text(at(row.name));
    // gtest evaluates the streamed message only when the assertion fails, so read.error() is
    // called only on a failed read.
    ASSERT_TRUE(read.has_value()) << row.name << ": " << read.error();
    EXPECT_EQ(*read, row.content) << row.name;
  }
}

// The shorter second write must leave no tail of the first, 27-byte version behind it.
TEST_F(FilesTest, WriteTruncatesLongerContent) {
  put("f.txt", "a much longer first version");
  put("f.txt", "short");
  EXPECT_EQ(files::read_text(at("f.txt")).value(), "short");
}

TEST_F(FilesTest, ReadAndWriteFailures) {
  ASSERT_TRUE(files::create_dirs(at("dir")).has_value());
  // In "caf\xE9", 0xE9 opens a three-byte UTF-8 sequence that has no continuation bytes;
  // "\xE2\x82" is a three-byte sequence cut off after two bytes at the end of the file. Both must
  // fail as kNotUtf8.
  put("latin1.txt", "caf\xE9");
  put("truncated.txt", "ok \xE2\x82");
  put("file", "x");
  struct Row {
    std::string relative;
    std::string error;
  };
  // "file/inner" passes through a regular file as if it were a directory, which fails with
  // ENOTDIR.
  const Row reads[] = {
      {"missing.txt", kNoEntry},
      {"dir", kIsDir},
      {"latin1.txt", kNotUtf8},
      {"truncated.txt", kNotUtf8},
      {"file/inner", kNotDir},
  };
  for (const auto& row : reads) {
    const auto read = files::read_text(at(row.relative));
    ASSERT_FALSE(read.has_value()) << row.relative;
    EXPECT_EQ(read.error(), row.error) << row.relative;
  }
  // write_file makes no missing parent: "missing/out.txt" fails with ENOENT, and the check after
  // the loop shows that no "missing" directory appeared.
  const Row writes[] = {
      {"missing/out.txt", kNoEntry},
      {"dir", kIsDir},
      {"file/out.txt", kNotDir},
  };
  for (const auto& row : writes) {
    const auto written = files::write_file(at(row.relative), "x");
    ASSERT_FALSE(written.has_value()) << row.relative;
    EXPECT_EQ(written.error(), row.error) << row.relative;
  }
  EXPECT_FALSE(files::exists(at("missing")));
}

// create_dirs makes each missing component in turn and takes an existing directory as success, so
// a repeated call, a trailing slash, the root and "/" all succeed.
TEST_F(FilesTest, CreateDirsMakesEveryMissingParent) {
  const Path deep = at("a/b/c/d");
  ASSERT_TRUE(files::create_dirs(deep).has_value());
  ASSERT_EQ(files::stat(deep)->type, FileType::directory);
  // Existing directories are fine, with or without a trailing slash.
  EXPECT_TRUE(files::create_dirs(deep).has_value());
  EXPECT_TRUE(files::create_dirs(at("a/b/")).has_value());
  // "c" exists, so "a/b/c/../e" resolves through it to "a/b/e", which is made new.
  EXPECT_TRUE(files::create_dirs(at("a/b/c/../e")).has_value());
  EXPECT_TRUE(files::exists(at("a/b/e")));
  EXPECT_TRUE(files::create_dirs(root_).has_value());
  EXPECT_TRUE(files::create_dirs("/").has_value());

  // 0777 before the umask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(at("a/b").c_str(), &st), 0);
  // umask(0) returns the mask but also sets it, so the second call puts it back; with a mask of
  // 022, the directory is expected as 0777 & ~022 = 0755.
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
}

// A regular file on the path stops create_dirs with the errno that making that directory gives:
// EEXIST at the file's own name, and ENOTDIR at any depth below it. The file's content stays "x".
TEST_F(FilesTest, CreateDirsFailsOnAFileInTheWay) {
  put("file", "x");
  struct Row {
    std::string relative;
    std::string error;
  };
  const Row rows[] = {
      {"file", kExists},
      {"file/sub", kNotDir},
      {"file/sub/deeper", kNotDir},
  };
  for (const auto& row : rows) {
    const auto made = files::create_dirs(at(row.relative));
    ASSERT_FALSE(made.has_value()) << row.relative;
    EXPECT_EQ(made.error(), row.error) << row.relative;
  }
  EXPECT_EQ(files::read_text(at("file")).value(), "x");
}

// list_dir reports each entry's own type without following links, so a link to a file, a link to a
// directory and a dangling link are all FileType::symlink.
TEST_F(FilesTest, ListDirReportsEntriesAndTheirOwnTypes) {
  put("a.json", "{}");
  put("b.md", "# b");
  ASSERT_TRUE(files::create_dirs(at("sub/inner")).has_value());
  ASSERT_EQ(::symlink("a.json", at("link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);
  ASSERT_EQ(::symlink("sub", at("dirlink").c_str()), 0);

  const auto listed = files::list_dir(root_);
  ASSERT_TRUE(listed.has_value()) << listed.error();
  struct Row {
    std::string name;
    FileType type;
  };
  std::vector<Row> got;
  for (const auto& entry : *listed) {
    EXPECT_EQ(entry.path, root_ / entry.name);
    got.push_back({entry.name, entry.type});
  }
  // The sort serves only this comparison; the listing's own order is checked next.
  std::sort(got.begin(), got.end(), [](const Row& x, const Row& y) { return x.name < y.name; });
  const Row expected[] = {
      {"a.json", FileType::file},       {"b.md", FileType::file},        {"dangling", FileType::symlink},
      {"dirlink", FileType::symlink},   {"link", FileType::symlink},     {"sub", FileType::directory},
  };
  ASSERT_EQ(got.size(), std::size(expected));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, expected[i].name);
    EXPECT_EQ(got[i].type, expected[i].type) << got[i].name;
  }

  // Same order as the OS gives it.
  std::vector<std::string> os_order;
  for (const auto& entry : std::filesystem::directory_iterator(root_)) os_order.push_back(entry.path().filename());
  std::vector<std::string> our_order;
  for (const auto& entry : *listed) our_order.push_back(entry.name);
  // Both lists read the same unchanged directory, so their equality shows that list_dir keeps the
  // order the directory yields.
  EXPECT_EQ(our_order, os_order);

  // An empty directory lists as an empty vector, not an error; a missing path gives ENOENT and a
  // regular file ENOTDIR.
  const auto empty = files::list_dir(at("sub/inner"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(files::list_dir(at("missing")).error(), kNoEntry);
  EXPECT_EQ(files::list_dir(at("a.json")).error(), kNotDir);
}

// stat follows links unless its second argument is false; it then reports the link itself, so a
// dangling link is ENOENT when followed and a symlink when not.
TEST_F(FilesTest, StatFollowsLinksOnRequest) {
  put("f.txt", "12345");
  ASSERT_TRUE(files::create_dirs(at("d")).has_value());
  ASSERT_EQ(::symlink("f.txt", at("link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);

  const auto file = files::stat(at("f.txt"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->type, FileType::file);
  EXPECT_EQ(file->size, 5u);
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // mtime_ns counts nanoseconds since the epoch, like system_clock here; 60'000'000'000 ns is a
  // 60-second bound.
  EXPECT_LE(std::llabs(now_ns - file->mtime_ns), 60'000'000'000LL);

  // Modification time keeps its nanoseconds.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  // The first timespec, for access time, is UTIME_OMIT, so only mtime changes. 1,700,000,000 s and
  // 123,456,789 ns must come back as 1,700,000,000 * 10^9 + 123,456,789, the nanoseconds kept.
  ASSERT_EQ(::utimensat(AT_FDCWD, at("f.txt").c_str(), times, 0), 0);
  EXPECT_EQ(files::stat(at("f.txt"))->mtime_ns, 1'700'000'000'123'456'789LL);

  EXPECT_EQ(files::stat(at("d"))->type, FileType::directory);
  EXPECT_EQ(files::stat(at("link"))->type, FileType::file);
  EXPECT_EQ(files::stat(at("link"))->size, 5u);
  EXPECT_EQ(files::stat(at("link"), false)->type, FileType::symlink);
  EXPECT_EQ(files::stat(at("dangling")).error(), kNoEntry);
  EXPECT_EQ(files::stat(at("dangling"), false)->type, FileType::symlink);
  EXPECT_EQ(files::stat(at("missing")).error(), kNoEntry);
  EXPECT_EQ(files::stat(at("f.txt/x")).error(), kNotDir);

  // exists follows links by default, so a dangling link counts as existing only when the second
  // argument is false.
  EXPECT_TRUE(files::exists(at("f.txt")));
  EXPECT_TRUE(files::exists(at("d")));
  EXPECT_FALSE(files::exists(at("missing")));
  EXPECT_FALSE(files::exists(at("dangling")));
  EXPECT_TRUE(files::exists(at("dangling"), false));
}

// dir_id names the directory a path reaches after links and ".." are resolved: "to_a" and "a/b/.."
// match "a". Anything that is no directory, a link to a file included, gives ENOTDIR.
TEST_F(FilesTest, DirIdFollowsLinksAndTellsDirectoriesApart) {
  ASSERT_TRUE(files::create_dirs(at("a/b")).has_value());
  put("f.txt", "x");
  ASSERT_EQ(::symlink("a", at("to_a").c_str()), 0);
  ASSERT_EQ(::symlink("f.txt", at("to_f").c_str()), 0);
  // A DirId holds a device and an inode number, as deepest is built further down, so equal ids
  // mean the same directory.
  const auto a = files::dir_id(at("a"));
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(files::dir_id(at("to_a")), a);
  EXPECT_EQ(files::dir_id(at("a/b/..")), a);
  EXPECT_NE(files::dir_id(at("a/b")), a);
  EXPECT_EQ(files::dir_id(at("f.txt")).error(), kNotDir);
  EXPECT_EQ(files::dir_id(at("to_f")).error(), kNotDir);
  EXPECT_EQ(files::dir_id(at("missing")).error(), kNoEntry);
}

TEST_F(FilesTest, RemoveFileAndEmptyDirectory) {
  put("f.txt", "x");
  ASSERT_TRUE(files::create_dirs(at("full/inner")).has_value());
  ASSERT_TRUE(files::create_dirs(at("empty")).has_value());
  ASSERT_EQ(::symlink("f.txt", at("link").c_str()), 0);

  // Removing a link leaves its target alone.
  ASSERT_TRUE(files::remove_file(at("link")).has_value());
  EXPECT_TRUE(files::exists(at("f.txt")));
  ASSERT_TRUE(files::remove_file(at("f.txt")).has_value());
  EXPECT_FALSE(files::exists(at("f.txt")));
  ASSERT_TRUE(files::remove_empty_dir(at("empty")).has_value());
  EXPECT_FALSE(files::exists(at("empty")));

  struct Row {
    std::string relative;
    bool directory;
    std::string error;
  };
  // Each row retries a removal on a target that is gone or unsuitable. f.txt is already removed
  // (ENOENT), remove_file refuses a directory (EISDIR), remove_empty_dir refuses one with contents
  // (ENOTEMPTY), and "empty" is gone (ENOENT).
  const Row rows[] = {
      {"f.txt", false, kNoEntry},
      {"full", false, kIsDir},
      {"full", true, kNotEmpty},
      {"empty", true, kNoEntry},
  };
  for (const auto& row : rows) {
    const auto removed = row.directory ? files::remove_empty_dir(at(row.relative)) : files::remove_file(at(row.relative));
    ASSERT_FALSE(removed.has_value()) << row.relative;
    EXPECT_EQ(removed.error(), row.error) << row.relative;
  }
  put("plain", "x");
  // remove_empty_dir on a regular file gives ENOTDIR, and the failed removals left the contents of
  // "full" in place.
  EXPECT_EQ(files::remove_empty_dir(at("plain")).error(), kNotDir);
  EXPECT_TRUE(files::exists(at("full/inner")));
}

// "reader" is a hard link to the inode of "old", and it still reads "old text" after the rewrite,
// so write_file gives the name to a new file instead of rewriting the inode. "link" starts as a
// symlink to "victim"; writing at it makes the name a regular file, and victim keeps its text.
TEST_F(FilesTest, WriteReplacesTheFileWholeAndNeverWritesThroughALink) {
  put("old", "old text");
  ASSERT_EQ(::link(at("old").c_str(), at("reader").c_str()), 0);
  ASSERT_EQ(::symlink("victim", at("link").c_str()), 0);
  put("victim", "precious");
  put("old", "new text");
  put("link", "written at the link");
  // A reader holding the old file keeps its text whole; the link itself is replaced.
  EXPECT_EQ(text("reader"), "old text");
  EXPECT_EQ(text("old"), "new text");
  EXPECT_EQ(text("victim"), "precious");
  EXPECT_EQ(files::stat(at("link"), false)->type, FileType::file);
  EXPECT_EQ(text("link"), "written at the link");
  // No temporary file is left beside the four names.
  EXPECT_EQ(names(), (Names{"link", "old", "reader", "victim"}));

  // 0666 before the umask, like a file created in place.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(at("old").c_str(), &st), 0);
  // For example, with a mask of 022 the file is expected as 0666 & ~022 = 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(FilesTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  put("f.txt", "old");
  ASSERT_TRUE(files::create_dirs(at("dir")).has_value());
  // The limit lives only inside this immediately invoked lambda, so RLIMIT_FSIZE is restored
  // before the checks below read and list files. The 22-byte text passes the 4-byte limit, and
  // write_file reports EFBIG.
  const auto too_large = [&] {
    const testing_support::FileSizeLimit limit(4);
    return files::write_file(at("f.txt"), "longer than four bytes");
  }();
  EXPECT_EQ(too_large.error(), kTooLarge);
  // The failed writes leave f.txt with its old text and add no name to the root or to "dir".
  EXPECT_EQ(text("f.txt"), "old");
  EXPECT_EQ(files::write_file(at("dir"), "x").error(), kIsDir);
  EXPECT_EQ(names(), (Names{"dir", "f.txt"}));
  EXPECT_EQ(names("dir"), Names{});
}

TEST_F(FilesTest, CheckFileKeyNamesTheOwnerInItsRefusals) {
  struct Row {
    std::string key;
    std::optional<std::string> refusal;
  };
  const Row rows[] = {
      {"a/b.md", std::nullopt},
      {"./a//b..md", std::nullopt},
      {"..a/b", std::nullopt},
      {"", "refused skills index file key \"\": empty key"},
      {"/abs", "refused skills index file key \"/abs\": absolute path"},
      {"a/../../b", "refused skills index file key \"a/../../b\": a \"..\" component is not allowed"},
      {"a/../b.md", "refused skills index file key \"a/../b.md\": a \"..\" component is not allowed"},
      {"a/..", "refused skills index file key \"a/..\": a \"..\" component is not allowed"},
      {std::string("a\0b", 3), "refused skills index file key \"a\\u0000b\": contains a NUL byte"},
  };
  for (const auto& row : rows) EXPECT_EQ(files::check_file_key(row.key, "skills index"), row.refusal) << row.key;
}

// Of the two bad keys, the refusal names "a/../c", which is last in the array but first by name.
TEST_F(FilesTest, WriteTreeChecksEveryKeyBeforeCreatingAnything) {
  const files::TreeFile tree[] = {{"ok.md", "x"}, {"z/../../b", "x"}, {"a/../c", "x"}};
  const auto written = files::write_tree(at("out"), tree, "skills index", files::Unchanged::rewrite);
  EXPECT_EQ(written.error(), "refused skills index file key \"a/../c\": a \"..\" component is not allowed");
  // Not even the target directory is made when a key is refused.
  EXPECT_FALSE(files::exists(at("out")));
}

TEST_F(FilesTest, WriteTreeWritesEveryFileAndTheDirectoriesAsked) {
  ASSERT_TRUE(files::create_dirs(at("out")).has_value());
  put("out/same.md", "same");
  put("out/changed.md", "before");
  // same.md's mtime is set to 1,000,000 s, so any rewrite of it shows as a different mtime.
  const timespec old_time[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, at("out/same.md").c_str(), old_time, 0), 0);
  // "./a//d.md" and "a/d.md" name one file, as the listing of out/a shows; "e/f" is asked for as a
  // directory with no files.
  const files::TreeFile tree[] = {
      {"same.md", "same"}, {"changed.md", "after"}, {"a/b/c.md", "c"}, {"./a//d.md", "d"}, {"a/d.md", "d"},
  };
  const std::string dirs[] = {"e/f"};
  // The skip pass runs first: same.md still has its old mtime and unchanged content, so it is left
  // alone. The rewrite pass then writes it and changes the mtime. In the opposite order, the skip
  // check would see the rewrite's time.
  for (const auto unchanged : {files::Unchanged::skip, files::Unchanged::rewrite}) {
    const bool skip_unchanged = unchanged == files::Unchanged::skip;
    SCOPED_TRACE(skip_unchanged);
    ASSERT_TRUE(files::write_tree(at("out"), tree, "x", unchanged, dirs).has_value());
    EXPECT_EQ(names("out"), (Names{"a", "changed.md", "e", "same.md"}));
    EXPECT_EQ(names("out/a"), (Names{"b", "d.md"}));
    EXPECT_EQ(text("out/a/b/c.md"), "c");
    EXPECT_EQ(text("out/changed.md"), "after");
    EXPECT_EQ(names("out/e/f"), Names{});
    // Left untouched only when asked to skip unchanged files.
    EXPECT_EQ(files::stat(at("out/same.md"))->mtime_ns == 1000000LL * 1000000000LL, skip_unchanged);
  }
}

TEST_F(FilesTest, WriteTreeNeverDescendsThroughALinkBelowTheDirectory) {
  ASSERT_TRUE(files::create_dirs(at("outside")).has_value());
  put("outside/keep", "x");
  struct Row {
    std::string name;
    std::string link;            // below "out", made a link to "outside"
    std::vector<std::string> dirs;
    std::string key;
    std::string error;
  };
  const auto refusal = [&](const std::string& relative) {
    return "refused to write through the symbolic link \"" + at("out/" + relative).string() +
           "\": nothing below the target directory is reached through a link";
  };
  // Each row puts a link to "outside" at a different place below "out": as the parent or
  // grandparent of a key, on the way to a requested directory, or under a real directory. Each
  // must fail and leave "outside" holding only "keep".
  const Row rows[] = {
      {"parent of a file", "a", {}, "a/f.md", refusal("a")},
      {"grandparent of a file", "a", {}, "a/b/f.md", refusal("a")},
      {"a directory asked for", "a", {"a/b"}, "f.md", refusal("a")},
      {"after a real directory", "a/b", {}, "a/b/f.md", refusal("a/b")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    // With an error_code, remove_all does not throw when "out" is absent, as on the first row, and
    // it clears the previous row's tree and link.
    std::filesystem::remove_all(at("out"), ignored);
    // Only the link's parent is made: "out" itself for link "a", and a real "out/a" for "a/b".
    ASSERT_TRUE(files::create_dirs(at("out/" + row.link).parent_path()).has_value());
    ASSERT_EQ(::symlink(at("outside").c_str(), at("out/" + row.link).c_str()), 0);
    const files::TreeFile tree[] = {{row.key, "x"}};
    const auto written = files::write_tree(at("out"), tree, "x", files::Unchanged::rewrite, row.dirs);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), row.error);
    EXPECT_EQ(names("outside"), Names{"keep"});
  }

  // A file in the way of a directory fails like creating the directory would.
  ASSERT_TRUE(files::create_dirs(at("blocked")).has_value());
  // A regular file stands where key "a/f.md" needs the directory "a", which gives EEXIST, as
  // create_dirs does on a file.
  put("blocked/a", "file");
  const files::TreeFile tree[] = {{"a/f.md", "x"}};
  EXPECT_EQ(files::write_tree(at("blocked"), tree, "x", files::Unchanged::rewrite).error(), kExists);

  // The directory itself may be a link: the caller named it.
  ASSERT_EQ(::symlink(at("outside").c_str(), at("named").c_str()), 0);
  // The named top directory is followed even though it is a link, so the file lands in
  // outside/a/f.md.
  ASSERT_TRUE(files::write_tree(at("named"), tree, "x", files::Unchanged::rewrite).has_value());
  EXPECT_EQ(text("outside/a/f.md"), "x");
}

TEST_F(FilesTest, PathWithNulByteIsRefused) {
  put("a", "keep");
  // Adding "\0b" makes a path whose bytes go on past a NUL; a C call would see only "a". Each call
  // must refuse it, and the last check shows "a" was neither removed nor overwritten.
  const Path cut = at("a").native() + std::string("\0b", 2);
  EXPECT_FALSE(files::remove_file(cut).has_value());
  EXPECT_FALSE(files::write_file(cut, "x").has_value());
  EXPECT_FALSE(files::exists(cut));
  EXPECT_EQ(files::read_text(at("a")).value(), "keep");
}

}  // namespace

// Only regular files are read; a FIFO must be passed over without blocking,
// a socket (which cannot be opened) and a device alike. Read by path, a link
// that leads nowhere fails like a missing file; read from a listing, it is
// passed over like every entry that is no regular file, and so is a writer's
// temporary file.
TEST_F(FilesTest, OnlyRegularFilesAreRead) {
  put("plain.md", "# A");
  // This name has the writer's temporary form, so a read from the listing passes it over, while a
  // read by path still returns its text.
  put(".plain.md.tmp-0123456789abcdef", "a writer's unfinished file");
  // A lone 0xFF byte is invalid UTF-8, and both kinds of read report it as an error rather than
  // passing the file over.
  put("bad.md", "\xFF");
  ASSERT_EQ(::mkfifo(at("pipe.md").c_str(), 0600), 0);
  ASSERT_TRUE(make_socket(at("socket.md")));
  std::filesystem::create_directory(at("dir.md"));
  std::filesystem::create_symlink(at("plain.md"), at("link.md"));
  std::filesystem::create_symlink(at("socket.md"), at("socket_link.md"));
  std::filesystem::create_symlink("/dev/null", at("device.md"));
  std::filesystem::create_symlink(at("missing.md"), at("dangling.md"));
  // Renders a result as one string: an error as "error: " plus its text, an empty optional as
  // "<nothing>", and otherwise the text read.
  const auto shown = [](const support::Result<std::optional<std::string>>& read) {
    return !read ? "error: " + read.error() : read->value_or("<nothing>");
  };
  // Each name: what read_regular_text gives, what read_listed_file gives.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {".plain.md.tmp-0123456789abcdef", {"a writer's unfinished file", "<nothing>"}},
      {"bad.md", {"error: " + kNotUtf8, "error: " + kNotUtf8}},
      {"dangling.md", {"error: " + kNoEntry, "<nothing>"}},
      {"device.md", {"<nothing>", "<nothing>"}},
      {"dir.md", {"<nothing>", "<nothing>"}},
      {"link.md", {"# A", "# A"}},
      {"pipe.md", {"<nothing>", "<nothing>"}},
      {"plain.md", {"# A", "# A"}},
      {"socket.md", {"<nothing>", "<nothing>"}},
      {"socket_link.md", {"<nothing>", "<nothing>"}},
  };
  std::map<std::string, std::pair<std::string, std::string>> read;
  auto dir = files::Dir::open(root_);
  ASSERT_TRUE(dir.has_value()) << dir.error();
  auto entries = dir->list();
  ASSERT_TRUE(entries.has_value()) << entries.error();
  // For every entry, a read by path must agree with the Dir's read by name under Removed::fails,
  // and read_listed_file must give the table's second column in both modes, since nothing changes
  // after the listing.
  for (const files::DirEntry& entry : *entries) {
    const std::string by_path = shown(files::read_regular_text(entry.path));
    EXPECT_EQ(shown(dir->read_regular_text(entry.name, files::Removed::fails)), by_path) << entry.name;
    for (const auto removed : {files::Removed::fails, files::Removed::gives_nothing}) {
      EXPECT_EQ(shown(dir->read_listed_file(entry, removed)), expected.at(entry.name).second) << entry.name;
    }
    read.emplace(entry.name, std::pair{by_path, shown(dir->read_listed_file(entry, files::Removed::fails))});
  }
  // expected.at already throws for a listed name the table lacks; comparing whole maps also
  // catches a table name that was never listed.
  EXPECT_EQ(read, expected);
  EXPECT_EQ(shown(files::read_regular_text(at("missing.md"))), "error: " + kNoEntry);
}

// What a Dir makes of each entry it listed, as it is when the reader gets to
// it: a directory opens, links followed; what names no directory gives
// nothing; an entry gone since the listing, or a directory replaced by a
// file, gives nothing or fails, as the reader asks.
TEST_F(FilesTest, DirOpensAndReadsTheEntriesItListed) {
  ASSERT_TRUE(files::create_dirs(at("top/sub")).has_value());
  ASSERT_TRUE(files::create_dirs(at("top/gone")).has_value());
  ASSERT_TRUE(files::create_dirs(at("top/replaced")).has_value());
  ASSERT_TRUE(files::create_dirs(at("elsewhere")).has_value());
  put("top/file.md", "text");
  put("top/gone.md", "text");
  ASSERT_EQ(::symlink("sub", at("top/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("file.md", at("top/filelink").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", at("top/dangling").c_str()), 0);
  // "gonelink" leads to a real directory when listed, while "dangling" never leads anywhere. The
  // rows show the difference: dangling gives nothing even under Removed::fails, but gonelink,
  // whose own entry is removed, fails with ENOENT.
  ASSERT_EQ(::symlink("../elsewhere", at("top/gonelink").c_str()), 0);
  auto dir = files::Dir::open(at("top"));
  ASSERT_TRUE(dir.has_value()) << dir.error();
  auto entries = dir->list();
  ASSERT_TRUE(entries.has_value()) << entries.error();
  // The listing is already taken, so these changes make four entries stale: "gone", "gone.md" and
  // "gonelink" no longer exist, and "replaced" is now a file.
  std::filesystem::remove(at("top/gone"));
  std::filesystem::remove(at("top/gone.md"));
  std::filesystem::remove(at("top/gonelink"));
  std::filesystem::remove(at("top/replaced"));
  put("top/replaced", "a file now");

  using Removed = files::Removed;
  // An opened result must report the entry's path and carry the id dir_id gives for that path now;
  // a different directory at the name would show as "another directory".
  const auto opened = [&](const files::DirEntry& entry, Removed removed) -> std::string {
    auto below = dir->open_listed_dir(entry, removed);
    if (!below) return "error: " + below.error();
    if (!*below) return "<nothing>";
    EXPECT_EQ((*below)->path(), entry.path);
    return (*below)->id() == files::dir_id(entry.path) ? "opened" : "another directory";
  };
  const auto read = [&](const files::DirEntry& entry, Removed removed) -> std::string {
    auto text = dir->read_listed_file(entry, removed);
    if (!text) return "error: " + text.error();
    return text->value_or("<nothing>");
  };
  struct Row {
    std::string name;
    std::string opened_failing, opened_giving_nothing;  // open_listed_dir with Removed::fails, ::gives_nothing
    std::string read_failing, read_giving_nothing;      // read_listed_file likewise
  };
  // Entries listed as directories read as nothing in both modes, "replaced" included, although a
  // file with text stands there now. Stale entries report errors only under Removed::fails.
  const Row rows[] = {
      {"sub", "opened", "opened", "<nothing>", "<nothing>"},
      {"dirlink", "opened", "opened", "<nothing>", "<nothing>"},
      {"file.md", "<nothing>", "<nothing>", "text", "text"},
      {"filelink", "<nothing>", "<nothing>", "text", "text"},
      {"dangling", "<nothing>", "<nothing>", "<nothing>", "<nothing>"},
      {"gone", "error: " + kNoEntry, "<nothing>", "<nothing>", "<nothing>"},
      {"gonelink", "error: " + kNoEntry, "<nothing>", "error: " + kNoEntry, "<nothing>"},
      {"gone.md", "<nothing>", "<nothing>", "error: " + kNoEntry, "<nothing>"},
      {"replaced", "error: " + kNotDir, "<nothing>", "<nothing>", "<nothing>"},
  };
  // The listing predates the removals, so it still holds all nine names.
  ASSERT_EQ(entries->size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto entry = std::find_if(entries->begin(), entries->end(), [&](const auto& e) { return e.name == row.name; });
    ASSERT_NE(entry, entries->end());
    EXPECT_EQ(opened(*entry, Removed::fails), row.opened_failing);
    EXPECT_EQ(opened(*entry, Removed::gives_nothing), row.opened_giving_nothing);
    EXPECT_EQ(read(*entry, Removed::fails), row.read_failing);
    EXPECT_EQ(read(*entry, Removed::gives_nothing), row.read_giving_nothing);
  }
}

// A walk that let go of a directory's handle opens it again from another
// directory it holds, up or down any number of steps, and gets it only when
// it is the directory it listed.
TEST_F(FilesTest, DirReopensTheDirectoryItListedOrNone) {
  // A name so long that a few of them pass the path limit, that many levels deep.
  const std::string kName(200, 'd');
  // Each level adds a 200-byte name and a slash, so 1500 levels make a path of 1500 * 201 =
  // 301,500 bytes. The levels are therefore made with mkdirat and openat relative to the previous
  // level's descriptor.
  constexpr std::size_t kDeep = 1500;
  ASSERT_TRUE(files::create_dirs(at("top")).has_value());
  put("top/file", "x");
  int fd = ::open(at("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; i < kDeep; ++i) {
    ASSERT_EQ(::mkdirat(fd, kName.c_str(), 0755), 0);
    const int below = ::openat(fd, kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    // Only one descriptor stays open: the parent's is closed once the child's is open.
    fd = below;
  }
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  ::close(fd);
  // The deepest level's device and inode come from fstat on its descriptor, because no usable path
  // to it exists.
  const files::DirId deepest{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // Each folder of "chain" holds a link to the next: more links than one lookup follows.
  for (int i = 0; i < 50; ++i) {
    // chain/i/next links to ../i+1, so 49 "next" steps from chain/0 reach chain/49; the link in
    // chain/49 names a chain/50 that is never made.
    ASSERT_TRUE(files::create_dirs(at("chain/" + std::to_string(i))).has_value());
    const std::string link = "../" + std::to_string(i + 1);
    ASSERT_EQ(::symlink(link.c_str(), at("chain/" + std::to_string(i) + "/next").c_str()), 0);
  }
  const auto top = files::Dir::open(at("top"));
  const auto chain = files::Dir::open(at("chain/0"));
  ASSERT_TRUE(top && chain);
  const Names down(kDeep, kName);
  // reopen walks the names from this Dir, expects to arrive at the given id and reports the third
  // argument as its path, as the next check shows.
  auto bottom = top->reopen(down, deepest, "shown");
  // The message reads "nothing" when reopen succeeded without a directory, and the error text when
  // it failed.
  ASSERT_TRUE(bottom && *bottom) << (bottom ? "nothing" : bottom.error());
  EXPECT_EQ((**bottom).path(), "shown");

  struct Row {
    const char* name;
    const files::Dir& from;
    Names steps;
    files::DirId id;
    bool opened;
  };
  // No steps reopen the starting directory when the id is its own. A gone step, a step onto a
  // file, and one kName step that reaches a directory other than top must each give an empty
  // result rather than an error, as the has_value assertion requires.
  const Row rows[] = {
      {"down past the path limit", *top, down, deepest, true},
      {"up past the path limit", **bottom, Names(kDeep, ".."), top->id(), true},
      {"through 49 links", *chain, Names(49, "next"), files::dir_id(at("chain/49")).value(), true},
      {"no step", *top, {}, top->id(), true},
      {"a step gone", *top, {kName, "gone"}, top->id(), false},
      {"a step no directory", *top, {"file"}, top->id(), false},
      {"another directory there", *top, {kName}, top->id(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto reopened = row.from.reopen(row.steps, row.id, "shown");
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    ASSERT_EQ(reopened->has_value(), row.opened);
    if (row.opened) {
      EXPECT_EQ((**reopened).id(), row.id);
    }
  }
}

// A Dir reads the directory it opened wherever it is moved; once that
// directory is removed, it lists as missing.
TEST_F(FilesTest, DirFollowsItsDirectory) {
  ASSERT_TRUE(files::create_dirs(at("a")).has_value());
  put("a/f.md", "text");
  EXPECT_EQ(files::Dir::open(at("missing")).error(), kNoEntry);
  EXPECT_EQ(files::Dir::open(at("a/f.md")).error(), kNotDir);
  auto dir = files::Dir::open(at("a"));
  ASSERT_TRUE(dir.has_value()) << dir.error();
  // After the rename, path() still reports the path the Dir was opened with, while reads, stat and
  // list keep reaching the moved directory.
  std::filesystem::rename(at("a"), at("b"));
  EXPECT_EQ(dir->path(), at("a"));
  EXPECT_EQ(dir->read_regular_text("f.md", files::Removed::fails).value(), "text");
  EXPECT_EQ(dir->stat("f.md")->size, 4u);
  EXPECT_EQ(dir->list()->size(), 1u);
  EXPECT_FALSE(dir->removed());
  std::filesystem::remove_all(at("b"));
  // Once the directory is removed, removed() is true, list fails with ENOENT, and list_if_present
  // gives an empty optional instead of an error.
  EXPECT_TRUE(dir->removed());
  EXPECT_EQ(dir->list().error(), kNoEntry);
  EXPECT_EQ(dir->list_if_present().value(), std::nullopt);
}

// The writer's temporary names and the readers' test of them are one rule:
// every name the writer makes passes, names it never makes do not.
TEST(FilesTemporaryName, ReadersKnowExactlyTheWritersNames) {
  // The last target is 63 'n' bytes plus a two-byte é, 65 bytes in all, so keeping 64 bytes splits
  // é; 64 'n' fits exactly and 255 'n' is cut.
  const std::string targets[] = {
      "a", "2.md", "document.json", ".hidden", "x.tmp-0123456789abcdef", std::string(64, 'n'), std::string(255, 'n'),
      std::string(63, 'n') + "\xc3\xa9",  // cut inside a UTF-8 sequence
  };
  for (const std::string& target : targets) {
    const std::string name = files::temporary_name(target);
    // A temporary name is '.', at most the first 64 bytes of the target, ".tmp-" and 16
    // characters; for "a" that is ".a.tmp-" plus 16. The cut is by bytes and may fall inside a
    // UTF-8 sequence.
    EXPECT_EQ(name.substr(0, name.size() - 16), '.' + target.substr(0, 64) + ".tmp-") << name;
    EXPECT_TRUE(files::is_temporary_name(name)) << name;
    // Two calls for the same target must give different names.
    EXPECT_NE(name, files::temporary_name(target));
  }
  struct Row {
    std::string name;
    const char* why;
  };
  // Each name differs from the writer's form in the one respect its row names: exactly 16
  // lower-case hex digits, the leading dot, the ".tmp-" mark, and 1 to 64 bytes of target between
  // them.
  const Row others[] = {
      {"", "empty"},
      {".a.tmp-", "no digits"},
      {".a.tmp-0123456789abcde", "15 digits"},
      {".a.tmp-0123456789abcdef0", "17 digits"},
      {".a.tmp-0123456789ABCDEF", "upper-case digits"},
      {".a.tmp-0123456789abcdeg", "not hex"},
      {"a.tmp-0123456789abcdef", "no leading dot"},
      {"..tmp-0123456789abcdef", "nothing of the target's name"},
      {".a.tmp_0123456789abcdef", "another mark"},
      {"." + std::string(65, 'n') + ".tmp-0123456789abcdef", "more of the name than the writer keeps"},
      {"2.md", "a plain name"},
  };
  for (const Row& row : others) EXPECT_FALSE(files::is_temporary_name(row.name)) << row.why;
}
