#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_testing.hpp"
#include "pageindex/index.hpp"
#include "pageindex/retrieve.hpp"
#include "skills_fixture.hpp"

namespace {

using json_testing::parse;
using json_testing::text;
using pageindex::retrieve::get_document;
using pageindex::retrieve::get_document_structure;
using pageindex::retrieve::get_line_content;
using pageindex::retrieve::strip_decomposed_frontmatter;
using pageindex::spec_refs::OwnedSpecRefs;

const std::string kLineFormat = R"(Invalid line_num format. Use "5-7", "3,8", or "12". Error: )";
const std::string kNodeFormat = R"(Invalid node_id format. Use "5-7", "3,8", or "12". Error: )";

std::string error(const std::string& message) { return text(pageindex::retrieve::error_object(message)); }

TEST(SkillQuery, LineContent) {
  const auto index = skills_fixture::index();
  struct Row {
    const char* doc_id;
    OwnedSpecRefs specs;
    std::string expected;
  };
  const Row rows[] = {
      // The unknown document is reported before the missing specs.
      {"nope", {}, error("Document nope not found")},
      {"doc", {}, error("content query requires at least one --line_num, --node_id, or --chunk_id")},
      {"doc", {{""}, {}, {}}, "[]"},
      {"doc", {{" , "}, {""}, {","}}, "[]"},
      // The first bad list wins; later lists are not parsed.
      {"doc", {{"abc"}, {"x"}, {"y"}}, error(kLineFormat + "invalid line_num 'abc'")},
      {"doc", {{"8"}, {"x"}, {"y"}}, error(kNodeFormat + "invalid node_id 'x'")},
      {"doc", {{"8"}, {"3"}, {"1, y"}}, error("Invalid chunk_id format. Error: invalid chunk_id 'y'")},
      {"doc", {{"0-4294967295"}, {}, {}},
       error(kLineFormat + "range '0-4294967295' expands to more than 1000000 numbers in all")},
      // A line selects only the node that starts on it.
      {"doc", {{"8"}, {}, {}}, R"([{"content":"## B\nB text.\nMore B.","line_num":8,"node_id":3}])"},
      {"doc", {{"9"}, {}, {}}, "[]"},
      // Found by line and by id: listed once. Ordered by line.
      {"doc", {{"5", "12"}, {"2", "1"}, {}},
       R"([{"content":"Intro text.","line_num":4,"node_id":1},{"content":"# A\nA text.","line_num":5,"node_id":2},)"
       R"({"content":"## C\nC text.","line_num":12,"node_id":4}])"},
      // No text and no node file: empty content.
      {"doc", {{}, {"5"}, {}}, R"([{"content":"","line_num":15,"node_id":5}])"},
      // Chunk ids win over lines; a chunk without a file is left out; ordered by id.
      {"doc", {{"8"}, {"3"}, {"9,4", "2"}},
       R"([{"chunk_id":2,"content":"# A\nA text."},{"chunk_id":4,"content":"More B."}])"},
      // Chunk specs that name no id leave line mode in force.
      {"doc", {{"8"}, {}, {" "}}, R"([{"content":"## B\nB text.\nMore B.","line_num":8,"node_id":3}])"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(text(JsonValue(r.specs.line_nums)) + text(JsonValue(r.specs.node_ids)) +
                 text(JsonValue(r.specs.chunk_ids)));
    EXPECT_EQ(text(get_line_content(index, r.doc_id, r.specs)), r.expected);
  }
}

// Nodes as a caller may hand them over: ids and lines of other kinds, texts.
TEST(SkillQuery, LineContentReadsNodeValuesByTheirRules) {
  pageindex::types::SkillsIndex index;
  pageindex::types::SkillDocument doc;
  doc.id = "d";
  doc.structure = parse(R"([
    {"line_num":"5","node_id":" 7 ","text":"seven"},
    {"line_num":5.0,"node_id":8,"text":"eight"},
    {"line_num":3,"node_id":9,"text":"nine"},
    {"line_num":3,"node_id":10,"text":""},
    {"line_num":3,"node_id":9,"text":"again nine"}])");
  index.documents.emplace("d", std::move(doc));
  index.files["skills/decomposed/d/10.md"] = "---\nnode_id: 10\n---\nten from file";
  struct Row {
    OwnedSpecRefs specs;
    const char* expected;
  };
  const Row rows[] = {
      // A line written as text or as a double reads as 0.
      {{{"5"}, {}, {}}, "[]"},
      {{{"0"}, {}, {}},
       R"([{"content":"seven","line_num":0,"node_id":7},{"content":"eight","line_num":0,"node_id":8}])"},
      // Same line, different ids: both, in pre-order; the repeated id 9 once.
      {{{"3"}, {}, {}},
       R"([{"content":"nine","line_num":3,"node_id":9},{"content":"ten from file","line_num":3,"node_id":10}])"},
  };
  for (const Row& r : rows) EXPECT_EQ(text(get_line_content(index, "d", r.specs)), r.expected);
}

// Without node ids every header reads as node 0, like the frontmatter node.
TEST(SkillQuery, NodeZeroWithIdsOff) {
  pageindex::config::PageIndexConfig config;
  config.if_add_node_id = false;
  const auto parsed = pageindex::index::md_to_tree("---\nname: x\n---\n# A\n## B\n", "x.md", config);
  pageindex::types::SkillsIndex index;
  pageindex::types::SkillDocument doc;
  doc.id = "x";
  doc.structure = parsed.structure;
  index.documents.emplace("x", std::move(doc));
  EXPECT_EQ(text(get_line_content(index, "x", {{}, {"0"}, {}})),
            R"([{"content":"---\nname: x\n---","line_num":1,"node_id":0}])");
  EXPECT_EQ(text(get_line_content(index, "x", {{"4", "5"}, {}, {}})),
            R"([{"content":"# A","line_num":4,"node_id":0}])");
}

TEST(SkillQuery, DocumentAndStructure) {
  auto documents = skills_fixture::index().documents;
  // Filed under a key other than its own id.
  documents.emplace("alias", skills_fixture::document());
  documents.at("alias").structure = parse(R"([{"text":"t","title":"A","chunks":[{"chunk_id":1}],
      "nodes":[{"text":"u","title":"B","nodes":[]}]}])");
  const std::string missing = error("Document nope not found");

  EXPECT_EQ(text(get_document(documents, "alias")),
            R"({"doc_id":"alias","doc_name":"SKILL","line_count":15,"status":"completed","type":"md"})");
  EXPECT_EQ(text(get_document(documents, "nope")), missing);
  EXPECT_EQ(text(get_document(documents, "DOC")), error("Document DOC not found"));
  EXPECT_EQ(text(get_document({}, "nope")), missing);

  EXPECT_EQ(text(get_document_structure(documents, "alias")),
            R"([{"chunks":[{"chunk_id":1}],"nodes":[{"nodes":[],"title":"B"}],"title":"A"}])");
  EXPECT_EQ(text(get_document_structure(documents, "doc")), text(documents.at("doc").structure));
  EXPECT_EQ(text(get_document_structure(documents, "nope")), missing);
}

TEST(SkillQuery, StripDecomposedFrontmatter) {
  struct Row {
    std::string text;
    std::string expected;
  };
  const Row rows[] = {
      {"", ""},
      {"--", "--"},
      {"---", "---"},
      {"---\n---", ""},
      {"----\n---x", "x"},
      {"---\nno close", "---\nno close"},
      {"\n---\na\n---\nb", "\n---\na\n---\nb"},
      {"---\na\n---\n\n\n\n  body  ", "body  "},
      // The rest of the closing dash line belongs to the body.
      {"---\na\n----more\nbody", "-more\nbody"},
      // Unicode White_Space after the block goes too.
      {"---\na\n---\n\u3000\u00a0x", "x"},
      {skills_fixture::node_file("a", 3, 7, "# Usage\nRun it."), "# Usage\nRun it."},
  };
  for (const Row& r : rows) EXPECT_EQ(strip_decomposed_frontmatter(r.text), r.expected) << r.text;
}

}  // namespace
