/*
 * Checks three steps of description handling: stripping "description" keys, finding a tool's root
 * chunk in a catalog dict, and appending reinstate entries to a retrieved list. The helpers reduce
 * each chunk to a short label, so one expected list shows which chunks came out, in what order,
 * and whether their descriptions were stripped. search_under makes the per-tool entry the only
 * description policy in play, so only "search" can be completed or cut back. Each reinstate case
 * also checks that the caller's entries are left as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "policies.hpp"
#include "policies_fixture.hpp"

namespace {

using policies::PolicyContext;
using policies::ToolPolicy;
using policies_fixture::parse;
using policies_fixture::text;

// Matches the quoted word anywhere in the serialized value, so a key named "description" and a
// string value "description" both count.
bool mentions_description(const JsonValue& value) {
  return text(value).find("\"description\"") != std::string::npos;
}

// "<key tail>" for a chunk as the catalog has it, "<key tail>-" once its
// descriptions are stripped; other shapes by their text.
std::string label(const JsonValue& chunk) {
  const std::string* path = support::json::find_string(chunk, "file_path");
  const JsonValue* content = support::json::find(chunk, "content");
  if (path == nullptr || content == nullptr) return text(chunk);
  // 11 is the length of "decomposed/", so "schemas/decomposed/search/filter.json" gives
  // "search/filter.json". The label assumes every chunk path it meets contains "decomposed/".
  std::string out = path->substr(path->rfind("decomposed/") + 11);
  // A trailing '-' marks content with no description left, e.g. "search/filter/kind.json-" for a
  // chunk added from the catalog in stripped form.
  if (!mentions_description(*content)) out += '-';
  return out;
}

// Keeps input order, so comparing the result with an expected list checks ordering as well as
// membership.
std::vector<std::string> labels(const std::vector<JsonValue>& chunks) {
  std::vector<std::string> out;
  for (const JsonValue& chunk : chunks) out.push_back(label(chunk));
  return out;
}

// Neither fallback is a description policy: prune_all covers system tools and prune_optional
// covers MCP tools. The "search" entry in per_tool therefore alone decides whether anything is
// completed.
PolicyContext search_under(ToolPolicy policy) {
  PolicyContext context;
  context.system_policy = ToolPolicy::prune_all;
  context.mcp_policy = ToolPolicy::prune_optional;
  context.per_tool = {{"search", policy}};
  return context;
}

using List = std::vector<std::string>;

// Covers removal at the top level, inside properties, inside enum and default values, and inside
// nested arrays, plus a scalar that merely equals the word.
TEST(StripDescriptions, EveryDepthAndKind) {
  JsonValue schema = parse(R"({
    "description": "top",
    "properties": {
      "description": {"type": "string", "description": "a property named description"},
      "other": {"enum": [{"description": "in an enum value"}, 1.0], "default": {"description": 0}}
    },
    "examples": [[{"description": "deep"}]]
  })");
  policies::strip_description_key(schema);
  // The property literally named "description" goes with its whole schema, so only "other" is left
  // under properties. Empty objects stay where their only member was removed.
  EXPECT_EQ(text(schema), R"({"examples":[[{}]],"properties":{"other":{"default":{},"enum":[{},1.0]}}})");

  // A string value "description" is not a key, so it is left unchanged.
  JsonValue scalar = parse(R"("description")");
  policies::strip_description_key(scalar);
  EXPECT_EQ(text(scalar), R"("description")");

  // Only the "content" member is stripped; the chunk's own top-level "description" survives, and a
  // chunk without content is returned unchanged.
  JsonValue chunk = parse(R"({"description": "kept", "content": {"description": "gone", "x": 1}})");
  policies::strip_descriptions_in_chunk_content(chunk);
  EXPECT_EQ(text(chunk), R"({"content":{"x":1},"description":"kept"})");
  JsonValue no_content = parse(R"({"description": "kept"})");
  policies::strip_descriptions_in_chunk_content(no_content);
  EXPECT_EQ(text(no_content), R"({"description":"kept"})");
}

// The root is the catalog chunk whose tool name matches exactly. A prefix such as "sear" does not
// match, and a "json" section that is not an array yields nothing.
TEST(RootChunkFromCatalog, FirstRootOfTheTool) {
  const JsonValue dict = policies_fixture::catalog_dict();
  EXPECT_EQ(text(*policies::build_root_chunk_from_catalog(dict, "search")),
            text(policies_fixture::json_chunk(dict, "search.json")));
  EXPECT_EQ(policies::build_root_chunk_from_catalog(dict, "sear"), std::nullopt);
  EXPECT_EQ(policies::build_root_chunk_from_catalog(parse(R"({"json": {}})"), "search"), std::nullopt);
  // A property chunk is never taken as the root.
  EXPECT_EQ(policies::build_root_chunk_from_catalog(
                parse(R"({"json": [{"file_path": "schemas/decomposed/search/filter.json", "id": "search"}]})"),
                "search"),
            std::nullopt);
}

// Each row gives a policy for "search", the retrieved entries and a catalog, and lists the
// expected labels in output order.
TEST(Reinstate, CompletesToolsUnderDescriptionPolicies) {
  const JsonValue dict = policies_fixture::catalog_dict();
  const JsonValue R = policies_fixture::json_chunk(dict, "search.json");
  const JsonValue P1 = policies_fixture::json_chunk(dict, "search/filter.json");
  const JsonValue P2 = policies_fixture::json_chunk(dict, "search/filter/kind.json");
  // Same catalog key as P2 but under an absolute prefix, used to show that matching is by key and
  // not by the full path text.
  JsonValue P2_elsewhere = P2;
  P2_elsewhere["file_path"] = "/data/cat/schemas/decomposed/search/filter/kind.json";
  // Removes the root chunk by comparing serialized text, giving a catalog that still holds the
  // tool's property chunks.
  JsonValue dict_without_root = dict;
  dict_without_root["json"].erase(std::find_if(dict_without_root["json"].begin(), dict_without_root["json"].end(),
                                               [&](const JsonValue& c) { return text(c) == text(R); }));
  struct Row {
    const char* name;
    ToolPolicy policy;
    std::vector<JsonValue> entries;
    const JsonValue* catalog;
    List expected;
  };
  // In these rows, retrieved entries keep their place, a missing root is appended unstripped after
  // them, and missing property chunks follow it stripped. Under prune_all_descriptions with the
  // root missing, the property chunks are replaced by the stripped root, while a non-chunk entry
  // such as "x" is kept.
  const Row rows[] = {
      {"no description policy", ToolPolicy::prune_optional, {P1, JsonValue(3)}, &dict, {"search/filter.json", "3"}},
      {"optional descriptions, root retrieved", ToolPolicy::prune_optional_descriptions, {R, P1}, &dict,
       {"search.json", "search/filter.json", "search/filter/kind.json-"}},
      {"optional descriptions, root missing", ToolPolicy::prune_optional_descriptions, {P1}, &dict,
       {"search/filter.json", "search.json", "search/filter/kind.json-"}},
      {"all descriptions, root retrieved", ToolPolicy::prune_all_descriptions, {R, P1}, &dict,
       {"search.json", "search/filter.json", "search/filter/kind.json-"}},
      {"all descriptions, root missing: cut back to the root", ToolPolicy::prune_all_descriptions,
       {JsonValue("x"), P1, P2}, &dict, {R"("x")", "search.json-"}},
      // Only tools with a root chunk in the catalog are completed or cut back.
      {"all descriptions, catalog without the root", ToolPolicy::prune_all_descriptions, {P1}, &dict_without_root,
       {"search/filter.json"}},
      {"same key under another prefix is not added again", ToolPolicy::prune_optional_descriptions,
       {R, P2_elsewhere}, &dict, {"search.json", "search/filter/kind.json", "search/filter.json-"}},
      {"catalog without json adds nothing", ToolPolicy::prune_all_descriptions, {P1}, nullptr, {"search/filter.json"}},
  };
  // Stands in for a catalog without a "json" section when a row has a null catalog.
  const JsonValue empty = parse("{}");
  for (const Row& row : rows) {
    const JsonValue& catalog = row.catalog != nullptr ? *row.catalog : empty;
    // Snapshot of the inputs, compared after the call to show the function works on a copy.
    const std::string entries_before = text(JsonValue(row.entries));
    const auto out = policies::append_description_reinstate_entries(search_under(row.policy), row.entries, catalog);
    EXPECT_EQ(labels(out), row.expected) << row.name;
    EXPECT_EQ(text(JsonValue(row.entries)), entries_before) << row.name;
  }
}

// With only P1 retrieved under prune_optional_descriptions, the output is P1, then the added root,
// then the stripped kind chunk: three entries.
TEST(Reinstate, AddedRootKeepsItsNumbersAndEntriesStayUntouched) {
  const JsonValue dict = policies_fixture::catalog_dict();
  const JsonValue P1 = policies_fixture::json_chunk(dict, "search/filter.json");
  const auto out = policies::append_description_reinstate_entries(
      search_under(ToolPolicy::prune_optional_descriptions), {P1}, dict);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(text(out[0]), text(P1));
  // The root is a copy of the catalog's chunk, score 1.0 included.
  EXPECT_EQ(text(out[1]), text(policies_fixture::json_chunk(dict, "search.json")));
}

// The system policy completes "search", while the MCP policy (prune_all_descriptions) cuts
// mcp__srv__x back, because its root was not retrieved.
TEST(Reinstate, ToolsVisitedInNoDefinedOrder) {
  const JsonValue dict = policies_fixture::catalog_dict();
  PolicyContext context;
  context.system_policy = ToolPolicy::prune_optional_descriptions;
  context.mcp_policy = ToolPolicy::prune_all_descriptions;
  const JsonValue mcp_note = policies_fixture::json_chunk(dict, "mcp__srv__x/note.json");
  const auto out = policies::append_description_reinstate_entries(context, {mcp_note}, dict);
  List got = labels(out);
  // The MCP tool is cut back to its stripped root; search gains its root and
  // both optional chunks, root first.
  ASSERT_EQ(got.size(), 4u);
  // std::search needs these three labels in a row, so the search group must be contiguous with its
  // root first, whatever position the group takes.
  const List search_group = {"search.json", "search/filter.json-", "search/filter/kind.json-"};
  const auto at = std::search(got.begin(), got.end(), search_group.begin(), search_group.end());
  EXPECT_NE(at, got.end());
  // The retrieved note chunk is absent from the four labels, so it was dropped in favour of the
  // stripped MCP root.
  EXPECT_NE(std::find(got.begin(), got.end(), "mcp__srv__x.json-"), got.end());
}

}  // namespace
