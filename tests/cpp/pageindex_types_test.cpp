/*
 * Checks how skill documents and the skills index convert to and from JSON: which keys are
 * written, the defaults that apply when fields are missing or have the wrong type, and which
 * inputs are rejected. It also checks the derived views: the markdown list from to_skills_dict,
 * document ids made from relative paths, node file paths, and build_skill_document, which turns an
 * md_to_tree result into a document filtered by the config.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_testing.hpp"
#include "pageindex/index.hpp"
#include "pageindex/types.hpp"

namespace {

using json_testing::parse;
using json_testing::text;
using pageindex::types::SkillDocument;
using pageindex::types::SkillsIndex;

// line_count is set to the largest uint32 so that any narrowing or signed write would show in the
// round trip.
SkillDocument full_document() {
  SkillDocument doc;
  doc.id = "tools__git";
  doc.path = "~/skills/tools/git.md";
  doc.doc_name = "git";
  doc.frontmatter = "---\nname: git\n---";
  doc.preamble = "Use git.";
  doc.structure = parse(R"([{"kind":"frontmatter","line_num":1,"node_id":0},
                            {"line_num":5,"node_id":2,"title":"Commit","chunks":[{"chunk_id":2}],
                             "nodes":[{"line_num":6,"node_id":3,"title":"Amend"}]}])");
  doc.line_count = 4294967295u;
  return doc;
}

TEST(SkillDocument, JsonRoundTrips) {
  const SkillDocument doc = full_document();
  const std::string json = text(doc.to_json());
  // Keys come out in byte order with type "md", and the structure is written as given.
  EXPECT_EQ(json, text(parse(R"({"doc_name":"git","frontmatter":"---\nname: git\n---","id":"tools__git",
      "line_count":4294967295,"path":"~/skills/tools/git.md","preamble":"Use git.",
      "structure":[{"kind":"frontmatter","line_num":1,"node_id":0},
                   {"chunks":[{"chunk_id":2}],"line_num":5,"node_id":2,"nodes":[{"line_num":6,"node_id":3,"title":"Amend"}],"title":"Commit"}],
      "type":"md"})")));
  EXPECT_TRUE(doc.to_json().at("line_count").is_number_unsigned());

  // Reading from a copy, reading from a moved value, and writing from an rvalue document must all
  // give the same JSON.
  const auto copied = SkillDocument::from_json(doc.to_json());
  ASSERT_TRUE(copied);
  EXPECT_EQ(text(copied->to_json()), json);
  JsonValue owned = doc.to_json();
  const auto taken = SkillDocument::from_json(std::move(owned));
  ASSERT_TRUE(taken);
  EXPECT_EQ(text(taken->to_json()), json);
  SkillDocument moved = *taken;
  EXPECT_EQ(text(std::move(moved).to_json()), json);

  // Without frontmatter and preamble: six keys, none of them null.
  SkillDocument bare = doc;
  bare.frontmatter.reset();
  bare.preamble.reset();
  const JsonValue bare_json = bare.to_json();
  // frontmatter and preamble are left out when unset rather than written as null, which leaves
  // doc_name, id, line_count, path, structure and type.
  EXPECT_EQ(bare_json.size(), 6u);
  EXPECT_EQ(text(SkillDocument::from_json(bare_json)->to_json()), text(bare_json));
}

TEST(SkillDocument, ReadingDefaults) {
  // A document is rejected only when the input is not an object or has no string id.
  for (const char* json : {R"(3)", R"([])", R"({})", R"({"id":3})", R"({"id":null,"type":"md"})"}) {
    EXPECT_FALSE(SkillDocument::from_json(parse(json))) << json;
  }
  struct Row {
    const char* json;
    const char* expected;  // the document JSON read back
  };
  // Everything else falls back to a default: a string field with the wrong type reads as empty,
  // and frontmatter or preamble of the wrong type are dropped. Unknown keys are discarded. type is
  // kept when it is a string, structure is kept whatever its type, and an empty frontmatter string
  // is kept.
  const Row rows[] = {
      {R"({"id":"x"})", R"({"doc_name":"","id":"x","line_count":0,"path":"","structure":[],"type":"md"})"},
      {R"({"id":"x","type":5,"path":null,"doc_name":[],"frontmatter":7,"preamble":false,"extra":1})",
       R"({"doc_name":"","id":"x","line_count":0,"path":"","structure":[],"type":"md"})"},
      {R"({"id":"x","type":"txt","structure":null,"frontmatter":""})",
       R"({"doc_name":"","frontmatter":"","id":"x","line_count":0,"path":"","structure":null,"type":"txt"})"},
      {R"({"id":"x","structure":"s","line_count":4294967295})",
       R"({"doc_name":"","id":"x","line_count":4294967295,"path":"","structure":"s","type":"md"})"},
  };
  for (const Row& r : rows) {
    const auto doc = SkillDocument::from_json(parse(r.json));
    ASSERT_TRUE(doc) << r.json;
    EXPECT_EQ(text(doc->to_json()), text(parse(r.expected))) << r.json;
  }
  // A line_count outside uint32, negative, fractional, written as 3.0, a string, or a boolean
  // reads as 0 instead of failing the document.
  for (const char* count : {"4294967296", "-1", "12.5", "3.0", "\"3\"", "true"}) {
    EXPECT_EQ(SkillDocument::from_json(parse(std::string(R"({"id":"x","line_count":)") + count + "}"))->line_count,
              0u)
        << count;
  }
  // A count stored as a signed 64-bit integer is accepted when it is in range.
  EXPECT_EQ(SkillDocument::from_json(JsonValue{{"id", "x"}, {"line_count", std::int64_t{7}}})->line_count, 7u);
}

TEST(SkillsIndex, ReadingTheIndexJson) {
  struct Failure {
    const char* json;
    const char* error;
  };
  // A documents value that is missing or not an object fails with one message. Entries are checked
  // in key byte order, so in the last row "m" (non-string id) is reported before "z" (not an
  // object).
  const Failure failures[] = {
      {R"([])", "skills index missing documents object"},
      {R"({})", "skills index missing documents object"},
      {R"({"documents":[]})", "skills index missing documents object"},
      {R"({"documents":null})", "skills index missing documents object"},
      {R"({"documents":{"a":{"id":"a"},"b":3}})", "invalid document entry for b"},
      {R"({"documents":{"z":1,"m":{"id":2},"a":{"id":"a"}}})", "invalid document entry for m"},
  };
  for (const Failure& f : failures) {
    const auto index = SkillsIndex::from_skills_index_json(parse(f.json));
    ASSERT_FALSE(index) << f.json;
    EXPECT_EQ(index.error(), f.error);
  }

  // The map key, not the document's own id, decides where a document is stored, and the "files" in
  // the input are never read back.
  const char* json = R"({"documents":{"key":{"id":"other","line_count":3},"b":{"id":"b"}},"files":{"x":"y"}})";
  for (bool take : {false, true}) {
    JsonValue value = parse(json);
    // Both the copying and the moving overload are run on the same input.
    const auto index = take ? SkillsIndex::from_skills_index_json(std::move(value))
                            : SkillsIndex::from_skills_index_json(value);
    ASSERT_TRUE(index) << index.error();
    EXPECT_TRUE(index->files.empty());
    ASSERT_EQ(index->documents.size(), 2u);
    EXPECT_EQ(index->documents.at("key").id, "other");
    EXPECT_EQ(index->documents.at("key").line_count, 3u);
    // Only the documents are written, each with its defaults filled in.
    EXPECT_EQ(text(index->to_skills_index_json()),
              text(parse(R"({"documents":{
                  "b":{"doc_name":"","id":"b","line_count":0,"path":"","structure":[],"type":"md"},
                  "key":{"doc_name":"","id":"other","line_count":3,"path":"","structure":[],"type":"md"}}})")));
    EXPECT_EQ(text(index->documents_as_json()), text(index->to_skills_index_json().at("documents")));
    SkillsIndex copy = *index;
    EXPECT_EQ(text(std::move(copy).to_skills_index_json()), text(index->to_skills_index_json()));
  }
  const auto empty = SkillsIndex::from_skills_index_json(parse(R"({"documents":{}})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->documents.empty());
  EXPECT_EQ(text(empty->to_skills_index_json()), R"({"documents":{}})");
}

TEST(SkillsIndex, SkillsDictListsMarkdownFilesInByteOrder) {
  SkillsIndex index;
  // The expected list keeps only paths ending in ".md" in any case that have a non-empty stem, so
  // ".md", "document.json" and "notes.md.txt" are left out. Entries are sorted by path bytes,
  // which is why "/chunks/1.md" comes first and "2.md" sorts before "B.MD" and "chunks/...".
  index.files = {
      {"skills/decomposed/doc/document.json", "{}"},
      {"skills/decomposed/doc/chunks/0.md", "chunk"},
      {"skills/decomposed/doc/2.md", "node"},
      {"skills/decomposed/doc/B.MD", "upper"},
      {"skills/decomposed/doc/.md", "no extension"},
      {"skills/decomposed/doc/notes.md.txt", "not markdown"},
      {"/chunks/1.md", "no document directory"},
  };
  EXPECT_EQ(text(index.to_skills_dict()), text(parse(R"({"md":[
    {"content":"no document directory","end_line":1,"file_path":"/chunks/1.md","id":"1","language":"markdown","score":1.0,"start_line":1},
    {"content":"node","end_line":1,"file_path":"skills/decomposed/doc/2.md","id":"2","language":"markdown","score":1.0,"start_line":1},
    {"content":"upper","end_line":1,"file_path":"skills/decomposed/doc/B.MD","id":"B","language":"markdown","score":1.0,"start_line":1},
    {"content":"chunk","doc_id":"doc","end_line":1,"file_path":"skills/decomposed/doc/chunks/0.md","id":"0","language":"markdown","score":1.0,"start_line":1}
  ]})")));
  EXPECT_EQ(text(SkillsIndex().to_skills_dict()), R"({"md":[]})");
}

TEST(SkillsIndex, DocumentIdsAndNodePaths) {
  struct Row {
    const char* rel_path;
    const char* id;
  };
  // Ids lowercase ASCII letters only, so "Ünï" keeps its case. Both slashes and backslashes become
  // "__", and one trailing ".md" in any case is removed. "a__b.md" and "a/b.md" both give "a__b".
  for (const Row& r : {Row{"Tools/Git/SKILL.md", "tools__git__skill"}, {"a\\b.md", "a__b"}, {"README.MD", "readme.md"},
                       {"x.md.md", "x.md"}, {"", ""}, {"notes.txt", "notes.txt"}, {"a/b.md", "a__b"},
                       {"a__b.md", "a__b"}, {"A.md", "a"}, {"Ünï/X.md", "Ünï__x"}}) {
    EXPECT_EQ(pageindex::types::doc_id_from_rel_path(r.rel_path), r.id) << r.rel_path;
  }
  EXPECT_EQ(pageindex::types::node_md_rel("doc", 12), "skills/decomposed/doc/12.md");
  EXPECT_EQ(pageindex::types::node_md_rel("doc", 4294967295u), "skills/decomposed/doc/4294967295.md");
}

TEST(SkillsIndex, BuildingADocumentFiltersTheStructure) {
  const auto parsed = pageindex::index::md_to_tree("---\nname: git\n---\nUse git.\n# Commit\nRun commit.",
                                                   "~/skills/tools/git.md", {});
  pageindex::config::PageIndexConfig config;
  for (bool keep_text : {false, true}) {
    config.if_add_node_text = keep_text;
    // The frontmatter is passed in separately, and a null preamble leaves the preamble key out
    // even though the tree has a preamble node.
    const SkillDocument doc = pageindex::types::build_skill_document("tools__git", "~/skills/tools/git.md", parsed,
                                                                     config, "---\nname: git\n---", std::nullopt);
    // Without node text, the prefix nodes keep kind, line and id, and headers keep only title,
    // line and id.
    const char* expected = keep_text ? R"({"doc_name":"git","frontmatter":"---\nname: git\n---","id":"tools__git",
        "line_count":6,"path":"~/skills/tools/git.md","structure":[
          {"kind":"frontmatter","line_num":1,"node_id":0,"text":"---\nname: git\n---"},
          {"kind":"preamble","line_num":4,"node_id":1,"text":"Use git."},
          {"line_num":5,"node_id":2,"text":"# Commit\nRun commit.","title":"Commit"}],"type":"md"})"
                                     : R"({"doc_name":"git","frontmatter":"---\nname: git\n---","id":"tools__git",
        "line_count":6,"path":"~/skills/tools/git.md","structure":[
          {"kind":"frontmatter","line_num":1,"node_id":0},{"kind":"preamble","line_num":4,"node_id":1},
          {"line_num":5,"node_id":2,"title":"Commit"}],"type":"md"})";
    EXPECT_EQ(text(doc.to_json()), text(parse(expected))) << keep_text;
  }
}

}  // namespace
