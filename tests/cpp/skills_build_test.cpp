/*
 * Checks that build_skills_index turns roots of Markdown skill files into an index of documents
 * and decomposed files, and that the decompose helpers fill node and chunk files from a JSON
 * structure. Each SkillsTest case lays files out below a temporary directory with put, fifo or
 * socket_file, and resolves their paths with at. It then builds through the local build helper and
 * compares sorted document ids, the whole file map or captured stderr warnings. Rows that unset
 * HOME restore it from home_ straight after the build, before any assertion can end the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "json_testing.hpp"
#include "pageindex/build.hpp"
#include "pageindex/decompose.hpp"
#include "skills_io.hpp"
#include "skills_tempdir.hpp"
#include "support/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using json_testing::parse;
using json_testing::text;
using pageindex::config::PageIndexConfig;
using skills_tempdir::SkillsTest;

// Three frontmatter lines, one preamble line and one header section: the build makes node 0 of the
// frontmatter, node 1 of the preamble and node 2 of the header, each with one chunk.
const std::string kGit = "---\nname: git\n---\nUse git.\n# Commit\nRun commit.";

// Parses the options text into a PageIndexConfig, so "{}" gives whatever settings an empty JSON
// object yields; roots go through unchanged, leaving "~" for the build to expand.
support::Result<pageindex::types::SkillsIndex> build(std::vector<std::string> roots, std::string_view options = "{}") {
  return pageindex::build::build_skills_index(roots, PageIndexConfig::from_value(parse(options)));
}

// Collects the keys of index.documents and sorts them, so an expected list can be written in plain
// order whatever order the map hands them out in.
std::vector<std::string> ids(const pageindex::types::SkillsIndex& index) {
  std::vector<std::string> out;
  for (const auto& [id, doc] : index.documents) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

using BuildTest = SkillsTest;

// The file below the home's skills directory gets id tools__git: its path below the root with "/"
// turned into "__" and ".md" dropped, while path in document.json keeps the "~" form the root was
// given in.
TEST_F(BuildTest, GitSkillComesOutByteForByte) {
  put("home/skills/tools/git.md", kGit);
  auto index = build({"~/skills"});
  ASSERT_TRUE(index.has_value()) << index.error();

  ASSERT_EQ(ids(*index), std::vector<std::string>{"tools__git"});
  const std::string dir = "skills/decomposed/tools__git/";
  // Each node's line_num is the 1-based source line it starts on: the frontmatter at 1, "Use git."
  // at 4, "# Commit" at 5; chunk ids count up across the document, one chunk per node here.
  std::map<std::string, std::string> expected_files = {
      {dir + "0.md", "---\ndoc_id: tools__git\nnode_id: 0\nline_num: 1\n---\n---\nname: git\n---"},
      {dir + "1.md", "---\ndoc_id: tools__git\nnode_id: 1\nline_num: 4\n---\nUse git."},
      {dir + "2.md", "---\ndoc_id: tools__git\nnode_id: 2\nline_num: 5\n---\n# Commit\nRun commit."},
      {dir + "chunks/0.md",
       "---\ndoc_id: tools__git\nnode_id: 0\nchunk_id: 0\nline_num: 1\ntoken_count: 9\n---\n---\nname: git\n---"},
      {dir + "chunks/1.md",
       "---\ndoc_id: tools__git\nnode_id: 1\nchunk_id: 1\nline_num: 4\ntoken_count: 5\n---\nUse git."},
      {dir + "chunks/2.md",
       "---\ndoc_id: tools__git\nnode_id: 2\nchunk_id: 2\nline_num: 5\ntoken_count: 11\n---\n# Commit\nRun commit."},
      {dir + "document.json", R"({
  "doc_name": "git",
  "frontmatter": "---\nname: git\n---",
  "id": "tools__git",
  "line_count": 6,
  "path": "~/skills/tools/git.md",
  "preamble": "Use git.",
  "structure": [
    {
      "chunks": [
        {
          "chunk_id": 0
        }
      ],
      "kind": "frontmatter",
      "line_num": 1,
      "node_id": 0
    },
    {
      "chunks": [
        {
          "chunk_id": 1
        }
      ],
      "kind": "preamble",
      "line_num": 4,
      "node_id": 1
    },
    {
      "chunks": [
        {
          "chunk_id": 2
        }
      ],
      "line_num": 5,
      "node_id": 2,
      "title": "Commit"
    }
  ],
  "type": "md"
})"},
  };
  // Comparing the whole sorted map also fails on any file the build writes beyond these seven.
  EXPECT_EQ(skills_tempdir::sorted_files(*index), expected_files);
}

// Each row lays out files below the test directory, sets HOME or not, and
// builds over roots named relative to the test directory ("~" roots as given).
struct FailureRow {
  const char* name;
  // Paths below the test directory, written before the build and removed after it.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> roots;
  // JSON text for the config.
  std::string options;
  // When false, HOME is unset for the build alone.
  bool home_set;
  std::string error;  // with "<root>" for the test directory; empty for success
};

// HOME unset fails only once something needs it, a skill file to place or a "~" root; with no
// skill file the build succeeds. Settings errors likewise surface only when a file is chunked, and
// a missing later root fails the build although the first root held a skill. The "~/nope" row
// shows HOME set to <root>/home.
TEST_F(BuildTest, FailuresAndQuietSuccesses) {
  const std::vector<FailureRow> rows = {
      {"HOME unset, absolute root with a skill", {{"r/a.md", "# A"}}, {"r"}, "{}", false, "HOME not set"},
      {"HOME unset, skill deep below", {{"r/x/y/a.md", "# A"}}, {"r"}, "{}", false, "HOME not set"},
      {"HOME unset, no skill files", {{"r/a.txt", "x"}}, {"r"}, "{}", false, ""},
      {"HOME unset, a tilde root", {}, {"~/r"}, "{}", false, "HOME not set"},
      {"root is a file", {{"f", "x"}}, {"f"}, "{}", true, "skills directory not found: <root>/f"},
      {"root missing", {}, {"missing"}, "{}", true, "skills directory not found: <root>/missing"},
      {"tilde root missing", {}, {"~/nope"}, "{}", true, "skills directory not found: <root>/home/nope"},
      {"a later root missing", {{"r/a.md", "# A"}}, {"r", "missing"}, "{}", true,
       "skills directory not found: <root>/missing"},
      {"invalid chunker settings", {{"r/a.md", "# A"}}, {"r"}, R"({"bm25_cohesion": {"threshold": 2}})", true,
       "threshold must be between 0 and 1"},
      {"invalid settings, no skill file", {{"r/a.txt", "x"}}, {"r"}, R"({"bm25_cohesion": {"threshold": 2}})", true,
       ""},
      {"file not UTF-8", {{"r/a.md", "# A\xff"}}, {"r"}, "{}", true, "stream did not contain valid UTF-8"},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what an earlier row left below "r"; the per-row removal after the build is what
    // clears files outside it, such as "f".
    fs::remove_all(at("r"));
    for (const auto& [file, content] : row.files) put(file, content);
    if (!row.home_set) ::unsetenv("HOME");
    std::vector<std::string> roots;
    // "~" roots go through as written so the build expands them against HOME; any other root
    // becomes an absolute path below the test directory.
    for (const std::string& root : row.roots) roots.push_back(root.starts_with("~") ? root : at(root).native());
    // The next line puts HOME back before any ASSERT can return, so later rows and tests run with
    // it set.
    auto index = build(roots, row.options);
    ::setenv("HOME", home_.c_str(), 1);
    for (const auto& [file, content] : row.files) fs::remove(at(file));

    std::string error = row.error;
    // Swaps the six characters of "<root>" for the test directory, so "skills directory not found:
    // <root>/f" ends in the absolute path of f.
    if (const auto pos = error.find("<root>"); pos != std::string::npos) error.replace(pos, 6, root_.native());
    // An empty expected text means the row must build.
    if (error.empty()) {
      EXPECT_TRUE(index.has_value()) << index.error();
    } else {
      ASSERT_FALSE(index.has_value());
      EXPECT_EQ(index.error(), error);
    }
  }
}

// Of r1, only sub/notes.md and a/skill.md become documents: NOTES.MD with its upper-case extension
// and ".md" with nothing before the extension are not taken, nor in r2 c.md.txt or the directory
// dir.md. a/skill.md exists below both roots and the first root's file is kept.
TEST_F(BuildTest, WhichFilesAreSkillsAndWhoseIdWins) {
  put("r1/NOTES.MD", "# N");
  put("r1/.md", "# hidden");
  put("r1/sub/notes.md", "# Notes");
  put("r1/a/skill.md", "# First");
  put("r2/a/skill.md", "# Second");
  put("r2/b.md", "# B");
  put("r2/c.md.txt", "# C");
  fs::create_directories(at("r2/dir.md"));
  auto index = build({at("r1"), at("r2")});
  ASSERT_TRUE(index.has_value()) << index.error();
  EXPECT_EQ(ids(*index), (std::vector<std::string>{"a__skill", "b", "sub__notes"}));
  EXPECT_EQ(index->documents.at("a__skill").path, at("r1/a/skill.md").native());
  // The first header is node 2 even with no frontmatter or preamble, and its line_num is 1.
  EXPECT_EQ(index->files.at("skills/decomposed/a__skill/2.md"),
            "---\ndoc_id: a__skill\nnode_id: 2\nline_num: 1\n---\n# First");
}

// Both option sets turn chunking off: the flag set to false, or a chunk_size of 0. With either,
// each of the two nodes, the preamble paragraph and the "# Head" section, stays one chunk however
// long it is.
TEST_F(BuildTest, ChunkingOffKeepsEachNodeTextWhole) {
  // A budget of 5 tokens would split these texts if chunking were on.
  const std::string body =
      "Intro sentence one here. Intro sentence two here. Intro sentence three here. Intro sentence four here.\n"
      "# Head\nFirst line of text.\nSecond line.";
  put("r/doc.md", body);
  for (const char* options : {R"({"enable_bm25_chunking": false, "chunk_size": 5})", R"({"chunk_size": 0})"}) {
    SCOPED_TRACE(options);
    auto index = build({at("r")}, options);
    ASSERT_TRUE(index.has_value()) << index.error();
    const std::string dir = "skills/decomposed/doc/chunks/";
    EXPECT_EQ(index->files.size(), 5u);  // document.json, two nodes and their two chunks
    EXPECT_EQ(index->files.at(dir + "0.md"),
              "---\ndoc_id: doc\nnode_id: 1\nchunk_id: 0\nline_num: 1\ntoken_count: 52\n---\n"
              "Intro sentence one here. Intro sentence two here. Intro sentence three here. Intro sentence four here.");
    EXPECT_EQ(index->files.at(dir + "1.md"),
              "---\ndoc_id: doc\nnode_id: 2\nchunk_id: 1\nline_num: 2\ntoken_count: 20\n---\n"
              "# Head\nFirst line of text.\nSecond line.");
  }
  // The same file with a budget of 5 tokens and no minimum word count does split, which shows the
  // settings above are what keep the texts whole.
  auto chunked = build({at("r")}, R"({"chunk_size": 5, "minimum_words": 0})");
  ASSERT_TRUE(chunked.has_value());
  EXPECT_GT(chunked->files.size(), 5u);
}

TEST_F(BuildTest, NodeIdsOffSendEveryHeaderListToTheFrontmatterNode) {
  put("r/doc.md", "---\na: b\n---\n# A\nx\n# B\ny");
  auto index = build({at("r")}, R"({"if_add_node_id": false})");
  ASSERT_TRUE(index.has_value()) << index.error();
  const auto& doc = index->documents.at("doc");
  EXPECT_EQ(text(doc.structure),
            R"([{"chunks":[{"chunk_id":2}],"kind":"frontmatter","line_num":1,"node_id":0},)"
            R"({"line_num":4,"title":"A"},{"line_num":6,"title":"B"}])");
  const std::string dir = "skills/decomposed/doc/";
  EXPECT_EQ(index->files.at(dir + "0.md"), "---\ndoc_id: doc\nnode_id: 0\nline_num: 6\n---\n# B\ny");
  EXPECT_EQ(index->files.at(dir + "chunks/1.md"),
            "---\ndoc_id: doc\nnode_id: 0\nchunk_id: 1\nline_num: 4\ntoken_count: 3\n---\n# A\nx");
  EXPECT_FALSE(index->files.contains(dir + "2.md"));
}

// "up" leads back to the root and "self" to its own directory, so both are cut; "b" leads to r/a,
// which is not above it, so x.md is found again as b__x. No id holds "up" or "self".
TEST_F(BuildTest, LinkCycleIsCutAndOtherLinksAreFollowed) {
  put("r/a/x.md", "# X");
  fs::create_directory_symlink(at("r"), at("r/a/up"));  // back to the root
  fs::create_directory_symlink(".", at("r/a/self"));
  fs::create_directory_symlink(at("r/a"), at("r/b"));   // a sibling: walked again
  auto index = build({at("r")});
  ASSERT_TRUE(index.has_value()) << index.error();
  EXPECT_EQ(ids(*index), (std::vector<std::string>{"a__x", "b__x"}));
}

// A document id names the document's directory in a written index, so a
// file whose id cannot ("." from "..md", ".." from "...md", more than 255
// bytes) is passed over with a warning naming it; the rest builds, writes
// and loads back whole.
TEST_F(BuildTest, FilesWhoseIdCannotNameADirectoryArePassedOver) {
  // 200 + 2 + 200 + 2 + 1 bytes: each "/" becomes "__" and ".md" goes.
  const std::string deep = std::string(200, 'x') + "/" + std::string(200, 'y') + "/f.md";  // id of 405 bytes
  // 126 + 2 + 127 = 255 bytes, the longest id that is kept.
  const std::string longest = std::string(126, 'p') + "/" + std::string(127, 'q') + ".md";  // id of 255 bytes
  // 126 + 2 + 128 = 256 bytes, one too many.
  const std::string too_long = std::string(126, 'p') + "/" + std::string(128, 'q') + ".md";
  put("r/a.md", "# A");
  put("r/..md", "# Dot");
  put("r/...md", "# Dot dot");
  put("r/" + deep, "# Deep");
  put("r/" + longest, "# Longest");
  put("r/" + too_long, "# Too long");
  // Warnings go to stderr, captured for the build alone.
  testing::internal::CaptureStderr();
  auto index = build({at("r")});
  const std::string warnings = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(index.has_value()) << index.error();
  const std::string longest_id = std::string(126, 'p') + "__" + std::string(127, 'q');
  EXPECT_EQ(ids(*index), (std::vector<std::string>{"a", longest_id}));

  std::vector<std::string> lines;
  // Splits on newlines; with a trailing newline the loop ends on it without adding an empty last
  // line, which is why that newline is checked separately.
  for (std::size_t start = 0; start < warnings.size();) {
    const std::size_t end = warnings.find('\n', start);
    lines.push_back(warnings.substr(start, end - start));
    start = end == std::string::npos ? warnings.size() : end + 1;
  }
  // The walk's order of files is not fixed, so both lists are sorted before comparing.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const std::string& file : {std::string("..md"), std::string("...md"), deep, too_long}) {
    expected.push_back("Warning: Skipping a skill file whose document id cannot name a directory: " +
                       at("r/" + file).native());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(warnings.back(), '\n');

  // Writing and loading back shows that the two kept ids name directories the loader brings back
  // whole.
  ASSERT_TRUE(skills_io::write_skills_index(*index, at("idx")).has_value());
  auto loaded = skills_io::load_skills_index_from_dir(at("idx"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(skills_tempdir::sorted_files(*loaded), skills_tempdir::sorted_files(*index));
  EXPECT_EQ(skills_tempdir::document_texts(*loaded), skills_tempdir::document_texts(*index));
}

// Two files of one document id: the first listed is kept and the other is
// named, with it, in one warning line. The same path below a later root is
// shadowed without a word.
TEST_F(BuildTest, FilesOfAnIdAlreadyTakenAreNamedInAWarning) {
  // Files are laid out in order; warns says whether the build should print a warning.
  struct Row {
    const char* name;
    std::vector<std::string> files;  // "<root>/<path below it>"
    bool warns;
  };
  // Two files meet on one id when they differ only in case, when a directory and "__" spell the
  // same id, when two different invalid bytes come out the same, or, across roots, in case alone;
  // one path below both roots is the silent case.
  const Row rows[] = {
      {"case", {"r/A.md", "r/a.md"}, true},
      {"directory and underscores", {"r/a/b.md", "r/a__b.md"}, true},
      {"bad bytes", {"r/\xff.md", "r/\xfe.md"}, true},
      {"case across roots", {"r/A.md", "r2/a.md"}, true},
      {"one path below two roots", {"r/a.md", "r2/a.md"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(at("r"));
    std::filesystem::remove_all(at("r2"));
    // r2 is made even when a row puts nothing in it, since a missing root fails the build.
    std::filesystem::create_directories(at("r2"));
    for (const std::string& file : row.files) put(file, "# T");
    testing::internal::CaptureStderr();
    auto index = build({at("r"), at("r2")});
    const std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(index.has_value()) << index.error();
    // Whatever the clash, exactly one document survives.
    ASSERT_EQ(index->documents.size(), 1u);
    const std::string& kept = index->documents.begin()->second.path;
    if (!row.warns) {
      EXPECT_EQ(warnings, "");
      EXPECT_EQ(kept, at(row.files[0]).native());
      continue;
    }
    // Which of two files in one directory comes first is the listing's order.
    std::vector<std::string> lines;
    // Both files are tried as the kept one, with paths passed through utf8::sanitize as the
    // warning prints them so invalid bytes compare; only a candidate whose kept path matches the
    // build's goes in the list.
    for (int first = 0; first < 2; ++first) {
      const std::string taken = support::utf8::sanitize(at(row.files[first]).native());
      const std::string dropped = support::utf8::sanitize(at(row.files[1 - first]).native());
      if (taken == kept) {
        lines.push_back("Warning: Skipping a skill file whose document id is already taken by " + taken + ": " +
                        dropped + "\n");
      }
    }
    // The captured text must equal one candidate line, newline included, so a second warning
    // fails.
    EXPECT_NE(std::find(lines.begin(), lines.end(), warnings), lines.end()) << warnings;
  }
}

// A walk into an index that holds the id already names the document's path.
TEST_F(BuildTest, AWalkIntoAFilledIndexNamesTheDocumentThatHoldsTheId) {
  // Calls walk_skill_md_files on an index already holding id "a" under a path of another spelling;
  // the walked a.md is passed over, the entry's path stays, and the warning names that path rather
  // than one built from the id.
  put("r/a.md", "# A");
  pageindex::types::SkillsIndex index;
  index.documents["a"].path = "~/elsewhere/A.md";
  testing::internal::CaptureStderr();
  const auto walked = pageindex::build::walk_skill_md_files(at("r"), at("r"), PageIndexConfig{}, index);
  const std::string warnings = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(walked.has_value()) << walked.error();
  EXPECT_EQ(index.documents.at("a").path, "~/elsewhere/A.md");
  EXPECT_EQ(warnings, "Warning: Skipping a skill file whose document id is already taken by ~/elsewhere/A.md: " +
                          at("r/a.md").native() + "\n");
}

// A FIFO, socket or device named like a skill, or a link to one, is never
// opened; a link that leads nowhere still fails the build.
TEST_F(BuildTest, EntriesThatAreNoRegularFileArePassedOver) {
  // The pipe and socket in r2 lie outside the walked root and are reached only through the links
  // in r.
  put("r/real.md", "# Real");
  fifo("r/pipe.md");
  socket_file("r/s.md");
  fifo("r2/pipe.md");
  socket_file("r2/s.md");
  fs::create_symlink(at("r2/pipe.md"), at("r/linked_pipe.md"));
  fs::create_symlink(at("r2/s.md"), at("r/linked_socket.md"));
  fs::create_symlink("/dev/null", at("r/device.md"));
  auto index = build({at("r")});
  ASSERT_TRUE(index.has_value()) << index.error();
  EXPECT_EQ(ids(*index), std::vector<std::string>{"real"});

  // The error carries the OS text alone, without the link's path, and no index is returned.
  fs::create_symlink(at("r2/missing.md"), at("r/dangling.md"));
  auto dangling = build({at("r")});
  ASSERT_FALSE(dangling.has_value());
  EXPECT_EQ(dangling.error(), "No such file or directory (os error 2)");
}

// attach_chunks_to_structure numbers new chunks from one past the highest chunk_id present: 7 is
// there, so the preamble gets 8 in place of its old list and the header 9. The node_id given as
// the string "3" is written to the chunk file as 3, and the file key uses the doc id "d".
TEST(SkillDecompose, ChunkIdsContinueAfterTheHighestPresent) {
  JsonValue structure = parse(R"([{"node_id": 0, "kind": "preamble", "line_num": 1, "text": "Hi.",
                                   "chunks": [{"chunk_id": 7}]},
                                  {"node_id": "3", "line_num": 2, "title": "T", "text": "# T"}])");
  pageindex::decompose::Files files;
  ASSERT_TRUE(pageindex::decompose::attach_chunks_to_structure(structure, PageIndexConfig{}, files, "d").has_value());
  EXPECT_EQ(text(structure.at(0).at("chunks")), R"([{"chunk_id":8}])");
  EXPECT_EQ(text(structure.at(1).at("chunks")), R"([{"chunk_id":9}])");
  EXPECT_EQ(files.at("skills/decomposed/d/chunks/9.md"),
            "---\ndoc_id: d\nnode_id: 3\nchunk_id: 9\nline_num: 2\ntoken_count: 2\n---\n# T");
}

// insert_chunks_on_node searches depth first and stops at the first match: id 4 hits B nested
// under A before the top-level node 4, and id 0 hits A, which has no node_id. An id nothing
// matches returns false and changes nothing.
TEST(SkillDecompose, InsertChunksFindsTheFirstNodeOfAnId) {
  JsonValue structure = parse(R"([{"title": "A", "nodes": [{"node_id": 4, "title": "B"}]}, {"node_id": 4}])");
  EXPECT_TRUE(pageindex::decompose::insert_chunks_on_node(structure, 4, parse(R"([{"chunk_id": 1}])")));
  EXPECT_TRUE(pageindex::decompose::insert_chunks_on_node(structure, 0, parse("[]")));
  EXPECT_FALSE(pageindex::decompose::insert_chunks_on_node(structure, 5, parse("[]")));
  EXPECT_EQ(text(structure),
            R"([{"chunks":[],"nodes":[{"chunks":[{"chunk_id":1}],"node_id":4,"title":"B"}],"title":"A"},)"
            R"({"node_id":4}])");
}

// decompose_document writes one node file per node: an empty preamble gives the front block alone,
// an empty header text is replaced by its title line "# Empty" and a newline, a node without
// line_num is written with 0, and document.json ends without a newline.
TEST(SkillDecompose, NodeBodies) {
  pageindex::types::SkillDocument doc;
  doc.id = "d";
  const JsonValue structure = parse(R"([{"node_id": 1, "kind": "preamble", "line_num": 3, "text": ""},
                                        {"node_id": 2, "line_num": 4, "title": "Empty", "text": ""},
                                        {"node_id": 3, "title": "No line", "text": "# No line\nbody"}])");
  pageindex::decompose::Files files;
  pageindex::decompose::decompose_document(files, doc, structure);
  EXPECT_EQ(files.at("skills/decomposed/d/1.md"), "---\ndoc_id: d\nnode_id: 1\nline_num: 3\n---\n");
  EXPECT_EQ(files.at("skills/decomposed/d/2.md"), "---\ndoc_id: d\nnode_id: 2\nline_num: 4\n---\n# Empty\n");
  EXPECT_EQ(files.at("skills/decomposed/d/3.md"), "---\ndoc_id: d\nnode_id: 3\nline_num: 0\n---\n# No line\nbody");
  EXPECT_FALSE(files.at("skills/decomposed/d/document.json").ends_with("\n"));
}

}  // namespace
