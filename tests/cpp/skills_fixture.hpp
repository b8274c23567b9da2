#pragma once

// One small skills index written by hand, as the build would leave it with
// node text off: document "doc" from this source
//
//   1 ---            5 # A         9 B text.     13 C text.
//   2 name: demo     6 A text.    10 More B.     14
//   3 ---            7            11             15 # D
//   4 Intro text.    8 ## B       12 ## C
//
// Nodes: frontmatter 0, preamble 1, A 2 with children B 3 and C 4, and D 5,
// whose node file is missing. Chunks: 0 and 1 for the prefix nodes, 2 for A,
// 3 and 4 for B, 5 for C.

#include <cstdint>
#include <string>
#include <string_view>

#include "json_testing.hpp"
#include "pageindex/types.hpp"

namespace skills_fixture {

inline std::string node_file(std::string_view doc_id, std::uint32_t node_id, std::uint32_t line,
                             std::string_view body) {
  return "---\ndoc_id: " + std::string(doc_id) + "\nnode_id: " + std::to_string(node_id) +
         "\nline_num: " + std::to_string(line) + "\n---\n" + std::string(body);
}

inline std::string chunk_file(std::string_view doc_id, std::uint32_t node_id, std::uint32_t chunk_id,
                              std::uint32_t line, std::string_view text) {
  return "---\ndoc_id: " + std::string(doc_id) + "\nnode_id: " + std::to_string(node_id) +
         "\nchunk_id: " + std::to_string(chunk_id) + "\nline_num: " + std::to_string(line) +
         "\ntoken_count: 3\n---\n" + std::string(text);
}

inline constexpr std::string_view kFrontmatter = "---\nname: demo\n---";
inline constexpr std::string_view kPreamble = "Intro text.";
inline constexpr std::string_view kA = "# A\nA text.";
inline constexpr std::string_view kB = "## B\nB text.\nMore B.";
inline constexpr std::string_view kC = "## C\nC text.";

inline pageindex::types::SkillDocument document() {
  pageindex::types::SkillDocument doc;
  doc.id = "doc";
  doc.path = "~/skills/demo/SKILL.md";
  doc.doc_name = "SKILL";
  doc.frontmatter = std::string(kFrontmatter);
  doc.preamble = std::string(kPreamble);
  doc.line_count = 15;
  doc.structure = json_testing::parse(R"([
    {"chunks":[{"chunk_id":0}],"kind":"frontmatter","line_num":1,"node_id":0},
    {"chunks":[{"chunk_id":1}],"kind":"preamble","line_num":4,"node_id":1},
    {"chunks":[{"chunk_id":2}],"line_num":5,"node_id":2,"title":"A","nodes":[
      {"chunks":[{"chunk_id":3},{"chunk_id":4}],"line_num":8,"node_id":3,"title":"B"},
      {"chunks":[{"chunk_id":5}],"line_num":12,"node_id":4,"title":"C"}]},
    {"line_num":15,"node_id":5,"title":"D"}])");
  return doc;
}

inline pageindex::types::SkillsIndex index() {
  pageindex::types::SkillsIndex index;
  index.documents.emplace("doc", document());
  const struct {
    std::uint32_t node, line;
    std::string_view body;
  } nodes[] = {{0, 1, kFrontmatter}, {1, 4, kPreamble}, {2, 5, kA}, {3, 8, kB}, {4, 12, kC}};
  for (const auto& n : nodes) {
    index.files[pageindex::types::node_md_rel("doc", n.node)] = node_file("doc", n.node, n.line, n.body);
  }
  const struct {
    std::uint32_t chunk, node, line;
    std::string_view text;
  } chunks[] = {{0, 0, 1, kFrontmatter}, {1, 1, 4, kPreamble},        {2, 2, 5, kA},
                {3, 3, 8, "## B\nB text."}, {4, 3, 8, "More B."}, {5, 4, 12, kC}};
  for (const auto& c : chunks) {
    index.files["skills/decomposed/doc/chunks/" + std::to_string(c.chunk) + ".md"] =
        chunk_file("doc", c.node, c.chunk, c.line, c.text);
  }
  return index;
}

}  // namespace skills_fixture
