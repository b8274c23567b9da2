/*
 * Turns markdown text into a tree through md_to_tree and checks the resulting JSON: frontmatter
 * and preamble "prefix" nodes, header nesting, code fences that hide headers, node text spans,
 * line counting, CRLF handling and document names. The tree helpers are also checked: the output
 * filter, node-id numbering, flattening to a pre-order list, and field removal. outline reduces a
 * structure to a compact string so that one expected value can state the whole shape.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "json_testing.hpp"
#include "pageindex/index.hpp"
#include "pageindex/parse.hpp"
#include "pageindex/tree.hpp"

namespace {

using json_testing::parse;
using json_testing::text;
using pageindex::config::PageIndexConfig;
using pageindex::index::md_to_tree;

// The path is fixed, so the doc_name of every tree built here is "doc".
pageindex::types::MdIndexResult tree_of(std::string_view markdown, PageIndexConfig config = {}) {
  return md_to_tree(markdown, "skills/doc.md", config);
}

// "title:line" per node, "kind:line" for prefix nodes, children in brackets.
std::string outline(const JsonValue& nodes) {
  // Nodes are joined by a single space, and children are rendered recursively inside brackets
  // after their parent.
  std::string out;
  for (const JsonValue& node : nodes) {
    if (!out.empty()) out += ' ';
    // A "kind" key marks a prefix node, and it takes precedence over "title".
    const std::string* name = support::json::find_string(node, "kind");
    if (name == nullptr) name = support::json::find_string(node, "title");
    out += name != nullptr ? *name : "?";
    // A missing line_num prints as the text of an empty JsonValue, so its absence shows in the
    // outline instead of being skipped.
    out += ':' + text(node.value("line_num", JsonValue()));
    if (const JsonValue* children = support::json::find(node, "nodes")) out += '[' + outline(*children) + ']';
  }
  return out;
}

TEST(MdToTree, WorkedExample) {
  const auto result = tree_of("---\ntitle: x\n---\nIntro\n# A\ntext\n## B\n# C");
  EXPECT_EQ(result.line_count, 8u);
  EXPECT_EQ(result.doc_name, "doc");
  EXPECT_EQ(text(result.structure),
            text(parse(R"([
    {"kind":"frontmatter","line_num":1,"node_id":0,"text":"---\ntitle: x\n---"},
    {"kind":"preamble","line_num":4,"node_id":1,"text":"Intro"},
    {"line_num":5,"node_id":2,"text":"# A\ntext","title":"A",
     "nodes":[{"line_num":7,"node_id":3,"text":"## B","title":"B"}]},
    {"line_num":8,"node_id":4,"text":"# C","title":"C"}])")));
  // Ids and lines are unsigned numbers, as every reader expects.
  pageindex::tree::for_each_node(result.structure, [](const JsonValue& node) {
    EXPECT_TRUE(node.at("node_id").is_number_unsigned());
    EXPECT_TRUE(node.at("line_num").is_number_unsigned());
  });
}

TEST(MdToTree, OutlinesOfHeadersFencesAndPrefix) {
  struct Row {
    const char* markdown;
    const char* outline;
  };
  // The rows expect a header to need one to six hashes, then whitespace, then a non-empty title.
  // Leading spaces may come before a header, and trailing hashes stay in the title. A deeper
  // header nests under the nearest shallower one before it, with no level filled in: C (###) and B
  // (##) are both children of A.
  const Row rows[] = {
      {"", ""},
      {"#Title\n#\tTitle\n####### Title\n#   \n#\n# \t", "preamble:1"},
      {"   ## Title ##  ", "Title ##:1"},
      {"###### Six\n\xE3\x80\x80# Wide space\n#\xC2\xA0No-break", "Six:1 Wide space:2"},
      {"# A\n### C\n## B\n# D", "A:1[C:2 B:3] D:4"},
      {"## A\n# B", "A:1 B:2"},
      // Fences hide headers; tildes and two backticks are no fence.
      {"# A\n```\n# hidden\n```\n# B", "A:1 B:5"},
      {"# A\n  ```js\n# hidden\n```  \n# B", "A:1 B:5"},
      {"# A\n```\n# hidden", "A:1"},
      {"# A\n~~~\n# B\n~~~", "A:1 B:3"},
      {"``\n# A", "preamble:1 A:2"},
      {"```\n# hidden\n```\n# shown", "preamble:2 shown:4"},
      // Frontmatter: found after blank lines, rule lines trimmed, empty, or not at the top.
      {"\n\n---\na: 1\n---\nbody", "frontmatter:3 preamble:6"},
      {"  ---  \nx\n---\n# A", "frontmatter:1 A:4"},
      {"---\n---", "frontmatter:1"},
      {"text\n---\nx\n---", "preamble:1"},
      // An unclosed frontmatter is neither frontmatter nor preamble; its headers still count.
      {"---\nname: x\n# A", "A:3"},
      {"---\nname: x\n\n", ""},
      // A YAML comment inside the frontmatter is a header.
      {"---\n# note\n---\n# A", "frontmatter:1 note:2 A:4"},
      {"\n\n  \n# A", "A:4"},
  };
  // Only the shape and line numbers are compared here; texts are checked in the next test.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.markdown);
    EXPECT_EQ(outline(tree_of(r.markdown).structure), r.outline);
  }
}

TEST(MdToTree, Texts) {
  struct Row {
    const char* markdown;
    std::size_t node;  // position in the pre-order list
    const char* text;
  };
  // The rows expect text to be trimmed of blank lines and trailing spaces at its edges, except
  // inside frontmatter, and to end just before the next header at any level. CRLF becomes LF in
  // the stored text.
  const Row rows[] = {
      {"```python\ncode\n```\n# A", 0, "```python\ncode\n```"},
      {"  \n\t lead\n\nmore \n\n# A\n\nbody\n\n## B", 0, "lead\n\nmore"},
      {"  \n\t lead\n\nmore \n\n# A\n\nbody\n\n## B", 1, "# A\n\nbody"},
      {"---\n  a: 1  \n---", 0, "---\n  a: 1  \n---"},
      {"---\r\ntitle: x\r\n---\r\nIntro\r\n# A\r\ntext\r\n", 0, "---\ntitle: x\n---"},
      {"---\r\ntitle: x\r\n---\r\nIntro\r\n# A\r\ntext\r\n", 2, "# A\ntext"},
      // Only a CR before an LF goes.
      {"# A\ra\rb\r\n", 0, "# A\ra\rb"},
      {"~~~\n# A\n~~~", 1, "# A\n~~~"},
      {"# A\n```\n# hidden\n```", 0, "# A\n```\n# hidden\n```"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.markdown);
    // structure_to_list flattens in pre-order, which is what the node column indexes.
    const auto nodes = pageindex::tree::structure_to_list(tree_of(r.markdown).structure);
    ASSERT_LT(r.node, nodes.size());
    EXPECT_EQ(nodes[r.node].value("text", ""), r.text);
  }
}

// Every LF, CR and neighbouring byte at every offset of an eight-byte word.
TEST(MdToTree, SplitLinesAgreesWithAPlainSplit) {
  // Reference splitter: lines end at LF, one CR directly before an LF is dropped, and a final LF
  // adds no empty line.
  const auto plain = [](std::string_view text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t lf = text.find('\n', pos);
      if (lf == std::string_view::npos) lf = text.size();
      std::size_t end = lf;
      if (lf < text.size() && end > pos && text[end - 1] == '\r') --end;
      out.emplace_back(text.substr(pos, end - pos));
      pos = lf + 1;
    }
    return out;
  };
  for (const char* piece : {"\n", "\r\n", "\n\v", "\n\n", "\v\n", "\n\x0b\x0b"}) {
    for (std::size_t width = 0; width < 19; ++width) {
      std::string text;
      // Widths from 0 to 18 push each piece across all eight offsets of a word, and past two word
      // boundaries.
      for (int i = 0; i < 5; ++i) text += std::string(width, 'x') + piece;
      text += "tail";
      const auto lines = pageindex::parse::split_lines(text);
      // The lines are copied into strings because split_lines returns elements that are compared
      // by value, whatever their type.
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), plain(text)) << testing::PrintToString(text);
    }
  }
}

TEST(MdToTree, LineCountsAndDocNames) {
  struct Lines {
    const char* markdown;
    std::uint32_t count;
  };
  // An empty text still counts as one line, a final LF adds none, and a lone CR does not break a
  // line: "a\rb\r" is one line.
  for (const Lines& r : {Lines{"", 1}, {"a\n", 1}, {"a", 1}, {"a\n\nb", 3}, {"\n", 1}, {"\n\n", 2},
                         {"a\r\n", 1}, {"a\rb\r", 1}, {"a\r\n\r\nb\n", 3}}) {
    EXPECT_EQ(tree_of(r.markdown).line_count, r.count) << r.markdown;
  }
  struct Name {
    const char* path;
    const char* doc_name;
  };
  // doc_name is the last path part without its ".md" extension. Trailing slashes are ignored, ".."
  // and "/" give an empty name, and bytes that are not valid UTF-8 each become U+FFFD.
  for (const Name& r : {Name{"skills/git.md", "git"}, {"~/a/b.c.md", "b.c"}, {".hidden", ".hidden"},
                        {"dir/", "dir"}, {"a/..", ""}, {"", ""}, {"/", ""}, {"x/\xFF\xFE.md", "\uFFFD\uFFFD"}}) {
    EXPECT_EQ(md_to_tree("# A", r.path, {}).doc_name, r.doc_name) << r.path;
  }
}

TEST(MdToTree, PrefixNodesKeepTheirIdsWithIdsOff) {
  PageIndexConfig config;
  // With node ids off, header nodes carry no node_id, but the frontmatter and preamble still get
  // ids 0 and 1.
  config.if_add_node_id = false;
  EXPECT_EQ(text(tree_of("---\nx: 1\n---\npre\n# A\n## B", config).structure), text(parse(R"([
    {"kind":"frontmatter","line_num":1,"node_id":0,"text":"---\nx: 1\n---"},
    {"kind":"preamble","line_num":4,"node_id":1,"text":"pre"},
    {"line_num":5,"nodes":[{"line_num":6,"text":"## B","title":"B"}],"text":"# A","title":"A"}])")));
}

TEST(MdToTree, PreambleLineAbsentWithOnlyFences) {
  const auto prefix = pageindex::parse::extract_skill_prefix("```\n```\n# A");
  EXPECT_EQ(prefix.preamble, "```\n```");
  EXPECT_EQ(prefix.preamble_line, std::nullopt);
  EXPECT_EQ(outline(tree_of("```\n```\n# A").structure), "preamble:1 A:3");
}

TEST(TreeOperations, OutputFilterDropsTextAndEmptyNodes) {
  // A default config leaves node text out.
  PageIndexConfig no_text;
  // The input mixes nodes with non-object entries (3, "s") and a nested array, so the filter must
  // pass over values that are not nodes.
  const JsonValue structure = parse(R"([
    {"title":"A","text":"# A","extra":1,"line_num":1,"chunks":[{"chunk_id":0,"x":1}],
     "nodes":[{"title":"B","text":"## B","nodes":[]},{"title":"C","nodes":{"text":"kept"}}]},
    3, "s", [{"kind":"preamble","text":"p"}]])");
  // The expectation shows "text", unknown keys such as "extra", and empty "nodes" all removed from
  // nodes, while the chunk objects keep every key ("x" included) and non-object entries are left
  // as they are.
  const char* expected = R"([
    {"chunks":[{"chunk_id":0,"x":1}],"line_num":1,"nodes":[{"title":"B"},{"title":"C"}],"title":"A"},
    3, "s", [{"kind":"preamble"}]])";
  EXPECT_EQ(text(pageindex::tree::format_structure_for_output(structure, no_text)), text(parse(expected)));
  // The copying overload and the moving overload must give the same result.
  JsonValue owned = structure;
  EXPECT_EQ(text(pageindex::tree::format_structure_for_output(std::move(owned), no_text)), text(parse(expected)));

  PageIndexConfig with_text;
  with_text.if_add_node_text = true;
  // With text kept, only the empty "nodes" list is removed.
  EXPECT_EQ(text(pageindex::tree::format_structure_for_output(parse(R"({"text":"t","nodes":[]})"), with_text)),
            R"({"text":"t"})");
}

TEST(TreeOperations, NodeIdsListsAndFieldRemoval) {
  JsonValue value = parse(R"([{"nodes":[{"node_id":"x"},{"nodes":{"a":{}}}]},5,[{}]])");
  // Numbering starts at 10, runs in pre-order through "nodes" arrays and nested arrays, and
  // overwrites the existing "x". The object-valued "nodes" under the third node gets no id. Four
  // nodes are numbered, so the next free id returned is 14.
  EXPECT_EQ(pageindex::tree::write_node_id(value, 10), 14u);
  EXPECT_EQ(text(value), text(parse(R"([{"node_id":10,"nodes":[{"node_id":11},{"node_id":12,"nodes":{"a":{}}}]},
                                        5,[{"node_id":13}]])")));

  const JsonValue structure = tree_of("---\na: 1\n---\n# A\n## B\n# C").structure;
  const auto nodes = pageindex::tree::structure_to_list(structure);
  ASSERT_EQ(nodes.size(), 4u);
  // The flat list keeps each parent's children, so B appears once nested under A and once on its
  // own.
  EXPECT_EQ(outline(JsonValue(nodes)), "frontmatter:1 A:4[B:5] B:5 C:6");

  const std::array<std::string_view, 2> keys = {"text", "line_num"};
  // Keys are removed at every depth inside objects and arrays, while a string value equal to a key
  // ("text") stays.
  EXPECT_EQ(text(pageindex::tree::remove_fields(parse(R"([{"text":1,"a":[{"text":2,"b":{"line_num":3,"c":4}}]},"text"])"), keys)),
            R"([{"a":[{"b":{"c":4}}]},"text"])");
}

}  // namespace
