/*
 * Checks how a chunk's survivor key is built and how removed_chunks reports the catalog chunks
 * that no retrieval result matched. A survivor key is the part of a file_path from
 * "schemas/decomposed/" on, or the path unchanged when it has no such part. For "md" chunks
 * without a string path it is built from their text content. The report keeps only the "json" and
 * "md" sections. The listed helper turns each section into one space-separated string, so a whole
 * section is compared at once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "policies_fixture.hpp"
#include "retrieve.hpp"
#include "runtime_config.hpp"

namespace {

using policies_fixture::parse;
using policies_fixture::text;

// In these rows, kind is case-sensitive ("MD" yields no key). A non-string file_path falls back to
// the content key for "md" only. Non-string content and non-object chunks yield no key.
TEST(SurvivorKey, PathThenMarkdownContent) {
  struct Row {
    const char* chunk;
    const char* kind;
    std::optional<std::string> key;
  };
  const Row rows[] = {
      {R"({"file_path": "catalog/schemas/decomposed/t/a.json", "content": "x"})", "md", "schemas/decomposed/t/a.json"},
      {R"({"file_path": "catalog/schemas/decomposed/t/a.json"})", "json", "schemas/decomposed/t/a.json"},
      {R"({"file_path": "tools.json"})", "json", "tools.json"},
      {R"({"content": "red"})", "md", "md:content:red"},
      {R"({"file_path": 3, "content": "red"})", "md", "md:content:red"},
      {R"({"content": "red"})", "json", std::nullopt},
      {R"({"content": "red"})", "MD", std::nullopt},
      {R"({"content": 1})", "md", std::nullopt},
      {R"("catalog/schemas/decomposed/t.json")", "json", std::nullopt},
  };
  // The failure message names the chunk and kind, because rows share no name field.
  for (const Row& row : rows) {
    EXPECT_EQ(retrieve::chunk_survivor_key(parse(row.chunk), row.kind), row.key) << row.chunk << " " << row.kind;
  }
}

// "file_path" tails (or md contents) of the report's chunks.
std::string listed(const JsonValue& report, const char* kind) {
  // Each item is followed by a space, so every expected non-empty string ends with one.
  std::string out;
  for (const JsonValue& chunk : report.at(kind)) {
    if (const std::string* path = support::json::find_string(chunk, "file_path")) {
      const auto at = path->rfind("decomposed/");
      // 11 is the length of "decomposed/". A path without it is shown whole.
      out += at == std::string::npos ? *path : path->substr(at + 11);
    } else {
      // Chunks without a string path show as their JSON text, e.g. {"content":"blue"} or 7.
      out += text(chunk);
    }
    out += ' ';
  }
  return out;
}

TEST(RemovedChunks, CatalogAgainstResults) {
  const JsonValue dict = policies_fixture::catalog_dict();
  // Every json and md chunk of the fixture catalog, as listed would print them when nothing was
  // retrieved.
  const std::string all_json = "mcp__srv__x.json mcp__srv__x/note.json search.json search/filter.json "
                               "search/filter/kind.json ";
  const std::string all_md = "2.md code.md deep.md doc.md fast.md low.md ";
  struct Row {
    const char* name;
    JsonValue catalog;
    const char* results;
    bool filter;
    std::string json;
    std::string md;
  };
  // Row one shows that results match across different path prefixes. "red.md" is not in the
  // catalog, so it changes nothing, and the content "deep" does not remove deep.md, which has a
  // path. With the filter on, only the result scored 0.5 is discounted, so search.json stays
  // reported. The same result without the filter removes search.json. An array of results matches
  // nothing.
  const Row rows[] = {
      {"stripped paths survive",
       dict,
       R"({"json": [{"file_path": "schemas/decomposed/search.json"}, {"file_path": "x/schemas/decomposed/search/filter.json"}],
           "md": [{"file_path": "schemas/decomposed/red.md"}, {"file_path": "catalog/schemas/decomposed/fast.md"},
                  {"content": "deep"}]})",
       false, "mcp__srv__x.json mcp__srv__x/note.json search/filter/kind.json ",
       "2.md code.md deep.md doc.md low.md "},
      {"score filter at the threshold", dict,
       R"({"json": [{"file_path": "schemas/decomposed/search.json", "score": 0.5},
                    {"file_path": "schemas/decomposed/mcp__srv__x.json", "score": "0.6"},
                    {"file_path": "schemas/decomposed/search/filter.json", "score": "NaN"}],
           "md": [{"file_path": "schemas/decomposed/low.md", "score": 0}]})",
       true, "mcp__srv__x/note.json search.json search/filter/kind.json ", "2.md code.md deep.md doc.md fast.md "},
      {"no filter, any score", dict,
       R"({"json": [{"file_path": "schemas/decomposed/search.json", "score": 0.5}]})", false,
       "mcp__srv__x.json mcp__srv__x/note.json search/filter.json search/filter/kind.json ", all_md},
      {"results as an array", dict, R"([{"file_path": "schemas/decomposed/search.json"}])", false, all_json, all_md},
      {"markdown content matches only chunks without a path",
       parse(R"({"md": [{"content": "red"}, {"content": "red", "file_path": "catalog/schemas/decomposed/red.md"},
                        {"content": "blue"}, 7],
                 "json": [{"content": {}}, {"file_path": 1}], "tools": [1]})"),
       R"({"md": [{"content": "red"}], "json": [{"content": {}}]})", false, R"({"content":{}} {"file_path":1} )",
       R"(red.md {"content":"blue"} 7 )"},
      {"catalog without sections", parse("[1]"), "{}", false, "", ""},
  };
  // A catalog without sections still yields both sections, empty, as the size check requires.
  for (const Row& row : rows) {
    const JsonValue report = retrieve::removed_chunks(row.catalog, parse(row.results), row.filter);
    ASSERT_EQ(report.size(), 2u) << row.name;
    EXPECT_EQ(listed(report, "json"), row.json) << row.name;
    EXPECT_EQ(listed(report, "md"), row.md) << row.name;
  }
}

}  // namespace
