#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "json_testing.hpp"
#include "pageindex/index.hpp"
#include "pageindex/reconstruct.hpp"
#include "skills_fixture.hpp"
#include "support/files.hpp"

namespace {

namespace rc = pageindex::reconstruct;
using json_testing::parse;
using json_testing::text;
using pageindex::spec_refs::OwnedSpecRefs;
using pageindex::types::SkillDocument;
using pageindex::types::SkillsIndex;

// Joins blocks with one blank line between them, the separator the expected markdown uses. The
// check looks at the output so far, so an empty first part adds no separator: join({"", "a"})
// gives "a".
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) {
    if (!out.empty()) out += "\n\n";
    out += part;
  }
  return out;
}

std::string ids(const std::vector<std::uint32_t>& list) { return text(JsonValue(list)); }
// Copies the set in its iteration order; the expected strings list ids ascending, as in
// "[1,2,3,4,5]".
std::string ids(const rc::NodeSet& set) { return ids(std::vector<std::uint32_t>(set.begin(), set.end())); }

// "markdown | matched nodes | matched chunks | node ids", or the error text.
std::string show(const support::Result<rc::ReconstructResult>& result) {
  // An error is returned as its bare text, so a row can expect either a failure message or a
  // success line in one string.
  if (!result) return result.error();
  return result->markdown + " | " + ids(result->matched_node_ids) + " | " + ids(result->matched_chunk_ids) + " | " +
         ids(result->node_ids);
}

// std::string copies of the fixture's frontmatter and preamble, so they can go into join and be
// concatenated.
const std::string kFm(skills_fixture::kFrontmatter);
const std::string kPre(skills_fixture::kPreamble);

TEST(SkillReconstruct, Markdown) {
  const SkillsIndex index = skills_fixture::index();
  // A null doc_id stands for "doc", so only the unknown-document row has to name one.
  struct Row {
    const char* name;
    OwnedSpecRefs specs;
    bool keep_all_headers;
    std::string expected;
    const char* doc_id = nullptr;
  };
  const Row rows[] = {
      {"line of B: B with its parent A",
       {{"8"}, {}, {}},
       false,
       join({kFm, kPre, skills_fixture::kA, skills_fixture::kB}) + " | [3] | [] | [2,3]"},
      {"line inside B's text matches nothing", {{"9"}, {}, {}}, false, join({kFm, kPre}) + " | [] | [] | []"},
      {"node A alone, without its children",
       {{}, {"2"}, {}},
       false,
       join({kFm, kPre, skills_fixture::kA}) + " | [2] | [] | [2]"},
      {"blank chunk spec: chunk mode, nothing matched",
       {{"8"}, {}, {""}},
       false,
       join({kFm, kPre}) + " | [] | [] | []"},
      {"no spec at all", {}, false, "content query requires at least one --line_num or --node_id"},
      {"line specs that name no line", {{" "}, {","}, {}}, false,
       "content query requires at least one --line_num or --node_id"},
      {"one of B's two chunks; bad line and node specs ignored",
       {{"abc"}, {"x"}, {"4"}},
       false,
       join({kFm, kPre, skills_fixture::kA, "More B."}) + " | [3] | [4] | [2,3]"},
      {"every requested chunk id is listed; chunk bodies run together", {{}, {}, {"4,99", "3"}}, false,
       join({kFm, kPre, skills_fixture::kA, "## B\nB text.More B."}) + " | [3] | [3,4,99] | [2,3]"},
      {"keep all headers: first lines, or # title without a body",
       {{"8"}, {}, {}},
       true,
       join({"---", kPre, skills_fixture::kA, skills_fixture::kB, "## C", "# D"}) + " | [3] | [] | [2,3]"},
      // Steps put the preamble first, then the node bodies.
      {"frontmatter node requested: emitted once", {{}, {"0"}, {}}, false, join({kPre, kFm}) + " | [0] | [] | [0]"},
      {"unknown document", {{"8"}, {}, {}}, false, "Document nope not found", "nope"},
      {"bad line spec, unchanged", {{"abc"}, {}, {}}, false, "invalid line_num 'abc'"},
      {"bad chunk spec, unchanged", {{"8"}, {}, {"x"}}, false, "invalid chunk_id 'x'"},
      {"range cap", {{}, {"0-4294967295"}, {}}, false,
       "range '0-4294967295' expands to more than 1000000 numbers in all"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string doc_id = r.doc_id != nullptr ? r.doc_id : "doc";
    EXPECT_EQ(show(rc::reconstruct_skill_markdown(index, doc_id, r.specs, {.keep_all_headers = r.keep_all_headers})),
              r.expected);
  }
}

// Without node ids a nested header makes node 0 its own parent.
TEST(SkillReconstruct, NodeZeroWithIdsOffEnds) {
  // With ids off, every header gets id 0, the same as the frontmatter node. The parent map then
  // links 0 to itself, so expand_with_ancestors must stop after one step and yield [0].
  pageindex::config::PageIndexConfig config;
  config.if_add_node_id = false;
  const auto parsed = pageindex::index::md_to_tree("---\nname: x\n---\n# A\n## B\n", "x.md", config);
  EXPECT_EQ(ids(rc::expand_with_ancestors({0}, rc::walk_parent_map(parsed.structure))), "[0]");

  SkillsIndex index;
  SkillDocument doc;
  doc.id = "x";
  doc.structure = parsed.structure;
  index.documents.emplace("x", std::move(doc));
  // Asking for node 0 brings back all three nodes that share that id: frontmatter, # A and ## B.
  EXPECT_EQ(show(rc::reconstruct_skill_markdown(index, "x", {{}, {"0"}, {}}, {})),
            join({"---\nname: x\n---", "# A", "## B"}) + " | [0] | [] | [0]");
}

TEST(SkillReconstruct, ParentsAncestorsAndPruning) {
  const JsonValue structure = skills_fixture::document().structure;
  // Only nested nodes get an entry: B and C point to A, and top-level nodes have none. Converting
  // to std::map makes the comparison ignore the order in which the map iterates.
  const rc::ParentMap parents = rc::walk_parent_map(structure);
  EXPECT_EQ((std::map<std::uint32_t, std::uint32_t>(parents.begin(), parents.end())),
            (std::map<std::uint32_t, std::uint32_t>{{3, 2}, {4, 2}}));

  // A cycle 1 -> 2 -> 3 -> 1 and a chain 5 -> 4 -> 1.
  const rc::ParentMap cycle{{1, 2}, {2, 3}, {3, 1}, {5, 4}, {4, 1}};
  // Walking up from 5 visits 4, 1, 2 and 3, then meets 1 again. The cycle ends the walk instead of
  // repeating, and each id appears once.
  EXPECT_EQ(ids(rc::expand_with_ancestors({5}, cycle)), "[1,2,3,4,5]");
  // Starting ids that already lie on the cycle give the same union; an empty start gives an empty
  // set.
  EXPECT_EQ(ids(rc::expand_with_ancestors({3, 5}, cycle)), "[1,2,3,4,5]");
  EXPECT_EQ(ids(rc::expand_with_ancestors({}, cycle)), "[]");

  struct Row {
    const char* value;
    rc::NodeSet nodes;
    const char* expected;
  };
  // In the first row, node 2 keeps its unrelated "k" object, loses child 3 and keeps child 4. Null
  // elements are dropped, while strings, numbers and the nested array stay. A "nodes" value that
  // is not an array is left alone, and a lone object whose id is not kept turns into null.
  const Row rows[] = {
      {R"([{"node_id":2,"k":{"node_id":9},"nodes":[{"node_id":3},{"node_id":4}]},null,"s",1,[{"node_id":2}]])",
       {2, 4},
       R"([{"k":{"node_id":9},"node_id":2,"nodes":[{"node_id":4}]},"s",1,[{"node_id":2}]])"},
      // A child whose parent is dropped goes with it; an emptied "nodes" goes.
      {R"([{"node_id":2,"nodes":[{"node_id":3}]}])", {3}, "[]"},
      {R"([{"node_id":2,"nodes":[{"node_id":3}]}])", {2}, R"([{"node_id":2}])"},
      {R"([{"node_id":2,"nodes":"x"}])", {2}, R"([{"node_id":2,"nodes":"x"}])"},
      {R"({"node_id":2})", {3}, "null"},
  };
  for (const Row& r : rows) EXPECT_EQ(text(rc::prune_structure(parse(r.value), r.nodes)), r.expected) << r.value;
}

TEST(SkillReconstruct, ChunkAwareBody) {
  const SkillsIndex index = skills_fixture::index();
  const JsonValue structure = skills_fixture::document().structure;
  // Node B (id 3), the first child of the third top-level entry; its body is split into chunks 3
  // and 4.
  const JsonValue& b = structure[2]["nodes"][0];
  struct Row {
    std::vector<std::uint32_t> filter;
    std::string expected;
  };
  const Row rows[] = {
      {{4}, "More B."},
      {{3, 4}, "## B\nB text.More B."},
      {{}, std::string(skills_fixture::kB)},
      {{9}, std::string(skills_fixture::kB)},
  };
  // A filter naming some of B's chunks joins just those bodies with no separator, so {3,4} gives
  // "## B\nB text.More B.". An empty filter, or one like {9} that names none of them, falls back
  // to the whole body.
  for (const Row& r : rows) EXPECT_EQ(rc::resolve_node_body_chunk_aware(index, "doc", &b, r.filter), r.expected);
  // Without a node: node 0.
  EXPECT_EQ(rc::resolve_node_body(index, "doc", nullptr), kFm);
  // A chunk with no file resolves to an empty string rather than an error.
  EXPECT_EQ(rc::resolve_chunk_body(index, "doc", 99), "");
}

TEST(SkillReconstruct, ContentRetrieveReport) {
  SkillsIndex index = skills_fixture::index();
  // Filed under "alias": reconstruction reads the files of its own id, the
  // report's node entries those of the requested one (none here).
  index.documents.emplace("alias", skills_fixture::document());
  struct Row {
    const char* doc_id;
    OwnedSpecRefs specs;
    std::string expected;
  };
  // In the chunk row, node 3's entry content is narrowed to chunk 4 while node 2 keeps its full
  // text. Failures come back as an object with a single "error" key, and the node_id error carries
  // no format prefix.
  const Row rows[] = {
      {"doc",
       {{"8"}, {}, {}},
       R"({"doc_id":"doc","matched_chunk_ids":[],"matched_node_ids":[3],"node_ids":[2,3],"nodes":[)"
       R"({"content":"# A\nA text.","line_num":5,"node_id":2},)"
       R"({"content":"## B\nB text.\nMore B.","line_num":8,"node_id":3}],)"
       R"("restored_markdown":"---\nname: demo\n---\n\nIntro text.\n\n# A\nA text.\n\n## B\nB text.\nMore B.",)"
       R"("restored_path":"skills/retrieve/demo/SKILL.md"})"},
      {"doc",
       {{}, {}, {"4"}},
       R"({"doc_id":"doc","matched_chunk_ids":[4],"matched_node_ids":[3],"node_ids":[2,3],"nodes":[)"
       R"({"content":"# A\nA text.","line_num":5,"node_id":2},{"content":"More B.","line_num":8,"node_id":3}],)"
       R"("restored_markdown":"---\nname: demo\n---\n\nIntro text.\n\n# A\nA text.\n\nMore B.",)"
       R"("restored_path":"skills/retrieve/demo/SKILL.md"})"},
      {"alias",
       {{}, {"2"}, {}},
       R"({"doc_id":"alias","matched_chunk_ids":[],"matched_node_ids":[2],"node_ids":[2],"nodes":[)"
       R"({"content":"","line_num":5,"node_id":2}],)"
       R"("restored_markdown":"---\nname: demo\n---\n\nIntro text.\n\n# A\nA text.",)"
       R"("restored_path":"skills/retrieve/demo/SKILL.md"})"},
      {"nope", {}, R"({"error":"Document nope not found"})"},
      {"doc", {}, R"({"error":"content query requires at least one --line_num or --node_id"})"},
      {"doc", {{}, {"x"}, {}}, R"({"error":"invalid node_id 'x'"})"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(text(rc::get_content_retrieve_result(index, r.doc_id, r.specs, {})), r.expected) << r.doc_id;
  }
}

// Every test works in its own fresh directory under /tmp.
class SkillReconstructFiles : public TempDirTest {
 protected:
  // A failed read turns into "error: " plus the message, so it shows up in the compared text
  // instead of stopping the test.
  static std::string read(const std::filesystem::path& path) {
    auto content = support::files::read_text(path);
    return content ? *content : "error: " + content.error();
  }
  // Every file below the root, relative, in order.
  std::string listing() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      // Plain directories are skipped, but a link to a directory is kept, because is_directory
      // follows the link and is_symlink does not. The sort makes the listing independent of
      // directory order.
      if (!entry.is_directory() || entry.is_symlink()) out.push_back(entry.path().lexically_relative(root_).string());
    }
    std::sort(out.begin(), out.end());
    return text(JsonValue(out));
  }

};

// A document without frontmatter or preamble takes them from its source file,
// when that is a regular file.
TEST_F(SkillReconstructFiles, PrefixFallbackReadsOnlyRegularFiles) {
  ASSERT_TRUE(support::files::write_file(root_ / "SKILL.md", "---\nname: file\n---\nFile intro.\n# A\n"));
  // A FIFO looks like a file by name, but opening it for reading would wait for a writer, so its
  // row checks that only regular files are read.
  ASSERT_EQ(::mkfifo((root_ / "fifo.md").c_str(), 0600), 0);
  struct Row {
    std::string path;
    bool keep_frontmatter;
    std::string expected;
  };
  const std::string a(skills_fixture::kA);
  // When both frontmatter and preamble are missing, both come from the file. /dev/zero, a
  // directory, a FIFO, a missing path, an empty path and an unexpanded "~" all leave just node A's
  // body.
  const Row rows[] = {
      {(root_ / "SKILL.md").string(), false, join({"---\nname: file\n---", "File intro.", a})},
      // Only the missing part is taken from the file.
      {(root_ / "SKILL.md").string(), true, join({kFm, "File intro.", a})},
      {(root_ / "fifo.md").string(), false, a},
      {"/dev/zero", false, a},
      {root_.string(), false, a},
      {(root_ / "missing.md").string(), false, a},
      {"", false, a},
      // A leading "~" is not expanded.
      {"~/SKILL.md", false, a},
  };
  for (const Row& r : rows) {
    SkillsIndex index = skills_fixture::index();
    SkillDocument& doc = index.documents.at("doc");
    doc.path = r.path;
    doc.doc_name = "x";
    // Each row starts from a fresh index. The preamble is always cleared and the frontmatter only
    // when the row asks. Only node 2 is requested, so the output is the prefix plus A.
    if (!r.keep_frontmatter) doc.frontmatter.reset();
    doc.preamble.reset();
    const auto result = rc::reconstruct_skill_markdown(index, "doc", {{}, {"2"}, {}}, {});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->markdown, r.expected) << r.path;
  }
}

// The output path as returned, as reported and as written: one plain file
// name below at most one plain parent, whatever the loaded document says.
TEST_F(SkillReconstructFiles, OutputRelPath) {
  struct Row {
    std::string path;
    std::string doc_name;
    std::string expected;
  };
  // Parent and file name come from the last two components, as in "/etc/passwd" giving
  // "etc/passwd". ".." components are dropped, invalid UTF-8 bytes become U+FFFD, and a NUL byte
  // never reaches the name, so "d/x\0.md" gives "d/x.md". Without a file name, the doc name's last
  // component plus ".md" is used. "document.md" is used when that component is empty, a dot entry
  // or contains NUL.
  const Row rows[] = {
      {"~/skills/git/SKILL.md", "SKILL", "git/SKILL.md"},
      {"SKILL.md", "SKILL", "SKILL.md"},
      {"", "x", "x.md"},
      {"/", "x", "x.md"},
      {"/abs.md", "abs", "abs.md"},
      // Nothing leads out of "skills/retrieve".
      {"../../x", "x", "x"},
      {"a/../b.md", "b", "b.md"},
      {"..", "x", "x.md"},
      {"a/..", "x", "a/x.md"},
      {"/etc/passwd", "passwd", "etc/passwd"},
      {std::string("a\0b/c.md", 8), "c", "c.md"},
      {"g\xffit/S\xfe.md", "S", "g\uFFFDit/S\uFFFD.md"},
      // Without a file name in the path, the last component of the doc name.
      {"", "../../../home/x/.bashrc", ".bashrc.md"},
      {"", "../../evil", "evil.md"},
      {"", "a/b", "b.md"},
      {"/", "a/b", "b.md"},
      {"", "", "document.md"},
      {"", ".", "document.md"},
      {"", "..", "document.md"},
      {"", "a/", "document.md"},
      {"", "a/..", "document.md"},
      {"", "/", "document.md"},
      {"", std::string("x\0y", 3), "document.md"},
      {std::string("d/x\0.md", 7), "x", "d/x.md"},
  };
  const std::filesystem::path out = root_ / "out";
  const OwnedSpecRefs node2{{}, {"2"}, {}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path + " | " + r.doc_name);
    SkillsIndex index = skills_fixture::index();
    SkillDocument& doc = index.documents.at("doc");
    doc.path = r.path;
    doc.doc_name = r.doc_name;
    const auto result = rc::reconstruct_skill_markdown(index, "doc", node2, {});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->output_rel_path, r.expected);
    const JsonValue report = rc::get_content_retrieve_result(index, "doc", node2, {});
    // The report must carry no error; searching its whole text for the "error" key catches one
    // anywhere in it.
    EXPECT_EQ(text(report).find("\"error\""), std::string::npos) << text(report);
    const std::string* restored = support::json::find_string(report, "restored_path");
    EXPECT_EQ(restored ? *restored : "<none>", "skills/retrieve/" + r.expected);

    const auto written = rc::write_reconstructed_skill(out, index, "doc", node2, {});
    EXPECT_EQ(written ? written->string() : written.error(), (out / "skills/retrieve" / r.expected).string());
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "skills/retrieve" / r.expected));
  }
  // Every file written lies below "skills/retrieve".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    if (entry.is_directory()) continue;
    // After all rows, every file under root_ must lie below out/skills/retrieve: its path relative
    // to that directory must not start with "..".
    EXPECT_TRUE(entry.path().lexically_relative(out / "skills/retrieve").begin()->string() != "..") << entry.path();
  }
}

TEST_F(SkillReconstructFiles, WriteStaysUnderRetrieve) {
  const std::filesystem::path out = root_ / "out";
  SkillsIndex index = skills_fixture::index();
  const OwnedSpecRefs line8{{"8"}, {}, {}};

  auto written = rc::write_reconstructed_skill(out, index, "doc", line8, {});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->string(), (out / "skills/retrieve/demo/SKILL.md").string());
  EXPECT_EQ(read(*written), join({kFm, kPre, skills_fixture::kA, skills_fixture::kB}));
  // A second document at the same directory and file name replaces the file.
  index.documents.emplace("other", skills_fixture::document());
  index.documents.at("other").path = "/elsewhere/demo/SKILL.md";
  ASSERT_TRUE(rc::write_reconstructed_skill(out, index, "other", {{"9"}, {}, {}}, {}));
  EXPECT_EQ(read(*written), join({kFm, kPre}));

  SkillDocument& doc = index.documents.at("doc");
  doc.path = "../../escape.md";
  written = rc::write_reconstructed_skill(out, index, "doc", line8, {});
  ASSERT_TRUE(written) << written.error();
  // The ".." steps are dropped, and the file lands directly in skills/retrieve.
  EXPECT_EQ(written->string(), (out / "skills/retrieve/escape.md").string());

  doc.path = "";
  doc.doc_name = "x";
  ASSERT_TRUE(rc::write_reconstructed_skill(out, index, "doc", line8, {}));

  // Only the last component of a doc name is taken.
  doc.doc_name = "../../../evil";
  written = rc::write_reconstructed_skill(out, index, "doc", line8, {});
  EXPECT_EQ(written ? written->string() : written.error(), (out / "skills/retrieve/evil.md").string());
  // An unknown document is an error and writes nothing; the listing then holds exactly the four
  // expected files.
  EXPECT_FALSE(rc::write_reconstructed_skill(out, index, "nope", line8, {}));
  EXPECT_EQ(listing(),
            R"(["out/skills/retrieve/demo/SKILL.md","out/skills/retrieve/escape.md","out/skills/retrieve/evil.md",)"
            R"("out/skills/retrieve/x.md"])");

  // No directory: the working directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(out);
  doc.doc_name = "y";
  written = rc::write_reconstructed_skill("", index, "doc", line8, {});
  // The working directory is restored before the asserts, because a failing ASSERT returns early
  // and would leave later code running inside out.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(written) << written.error();
  // With an empty output directory, the returned path stays relative.
  EXPECT_EQ(written->string(), "skills/retrieve/y.md");
  EXPECT_EQ(read(out / "skills/retrieve/y.md"), join({kFm, kPre, skills_fixture::kA, skills_fixture::kB}));

  // A link below the output directory is not written through.
  std::filesystem::create_directory(root_ / "target");
  std::filesystem::create_directory_symlink(root_ / "target", out / "skills/retrieve/git");
  doc.path = "~/skills/git/SKILL.md";
  written = rc::write_reconstructed_skill(out, index, "doc", line8, {});
  ASSERT_FALSE(written);
  // The rel path git/SKILL.md would pass through the link into target, so the write fails with a
  // message naming the symbolic link and target stays empty.
  EXPECT_NE(written.error().find("symbolic link"), std::string::npos) << written.error();
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "target"));
}

}  // namespace
