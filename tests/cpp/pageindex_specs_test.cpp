/*
 * Checks the three comma-separated spec parsers (node ids, chunk ids, line numbers) against the
 * same inputs, so any difference in how they trim, report errors or read ranges shows up in one
 * row. It also checks the single-token parsers, the shared cap on how far ranges may expand, the
 * merges of several specs, the reading of ids from JSON values, and walk_structure's search for
 * the highest chunk id. Every result is turned into a string by show, so one expected column holds
 * either a sorted list or the exact error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_testing.hpp"
#include "pageindex/chunk_id.hpp"
#include "pageindex/node_id.hpp"
#include "pageindex/retrieve.hpp"

namespace {

using pageindex::chunk_id::chunk_id_from_value;
using pageindex::chunk_id::parse_chunk_id_token;
using pageindex::chunk_id::parse_chunk_ids;
using pageindex::chunk_id::walk_structure;
using pageindex::node_id::node_id_from_value;
using pageindex::node_id::parse_node_id_token;
using pageindex::retrieve::merge_chunk_id_specs;
using pageindex::retrieve::merge_line_num_specs;
using pageindex::retrieve::merge_node_id_specs;
using pageindex::retrieve::parse_line_nums;
using pageindex::retrieve::parse_node_ids;

// A list as "[1,2,3]", a failure as its text.
std::string show(const support::Result<std::vector<std::uint32_t>>& parsed) {
  // On failure the error text itself is the result, so an expected string can be a list or an
  // error.
  if (!parsed) return parsed.error();
  std::string out = "[";
  for (const std::uint32_t n : *parsed) {
    // The size is above 1 only after a number follows the opening bracket, so a comma goes before
    // every number but the first: "[1" has size 2 when 2 is appended, giving "[1,2".
    if (out.size() > 1) out += ',';
    out += std::to_string(n);
  }
  out += ']';
  return out;
}

// Same idea for a single parsed id: the number as decimal text, or the error text.
std::string show(const support::Result<std::uint32_t>& parsed) {
  return parsed ? std::to_string(*parsed) : parsed.error();
}

// The rows expect lists sorted and free of duplicates ("3, 1-2, 2" gives [1,2,3]), empty items
// skipped, leading plus signs and zeros accepted, and 4294967295 (the largest uint32) accepted
// while one more fails. The parsers differ in their error texts: node ids quote the trimmed side
// of a range, chunk ids quote the untrimmed side ("a " in "a -3"), and line numbers quote the
// whole item.
TEST(PageIndexSpecs, ThreeKindsSideBySide) {
  struct Row {
    const char* spec;
    const char* node_ids;
    const char* chunk_ids;
    const char* line_nums;
  };
  const Row rows[] = {
      {"3, 1-2, 2", "[1,2,3]", "[1,2,3]", "[1,2,3]"},
      {"", "[]", "[]", "[]"},
      {",", "[]", "[]", "[]"},
      {" , ,, \t", "[]", "[]", "[]"},
      {"5-5", "[5]", "[5]", "[5]"},
      {"1 - 3", "[1,2,3]", "[1,2,3]", "[1,2,3]"},
      {"+7, 007", "[7]", "[7]", "[7]"},
      {"4294967295", "[4294967295]", "[4294967295]", "[4294967295]"},
      // White_Space beyond ASCII: no-break space and ideographic space.
      {"\u00a05\u3000,6", "[5,6]", "[5,6]", "[5,6]"},
      {"5-3", "invalid node_id range '5-3': start must be <= end", "invalid chunk_id range '5-3': start must be <= end",
       "invalid range '5-3': start must be <= end"},
      {"1-2-3", "invalid node_id '2-3'", "invalid chunk_id '2-3'", "invalid line_num range end in '1-2-3'"},
      {"-5", "invalid node_id ''", "empty chunk_id", "invalid line_num range start in '-5'"},
      {"5-", "invalid node_id ''", "empty chunk_id", "invalid line_num range end in '5-'"},
      {"4294967296", "invalid node_id '4294967296'", "invalid chunk_id '4294967296'", "invalid line_num '4294967296'"},
      {"a -3", "invalid node_id 'a'", "invalid chunk_id 'a '", "invalid line_num range start in 'a -3'"},
      {"1- x", "invalid node_id 'x'", "invalid chunk_id ' x'", "invalid line_num range end in '1- x'"},
      {" 1 2 ", "invalid node_id '1 2'", "invalid chunk_id '1 2'", "invalid line_num '1 2'"},
      {"++1", "invalid node_id '++1'", "invalid chunk_id '++1'", "invalid line_num '++1'"},
      {"+", "invalid node_id '+'", "invalid chunk_id '+'", "invalid line_num '+'"},
      // Only ASCII digits count.
      {"\u0663", "invalid node_id '\u0663'", "invalid chunk_id '\u0663'", "invalid line_num '\u0663'"},
      // The first failing item ends the parse.
      {"1, x, 5-3", "invalid node_id 'x'", "invalid chunk_id 'x'", "invalid line_num 'x'"},
  };
  // SCOPED_TRACE puts the spec into any failure message, because the three checks share one row.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.spec);
    EXPECT_EQ(show(parse_node_ids(r.spec)), r.node_ids);
    EXPECT_EQ(show(parse_chunk_ids(r.spec)), r.chunk_ids);
    EXPECT_EQ(show(parse_line_nums(r.spec)), r.line_nums);
  }
}

// The token parsers trim before reading the number but quote the token untrimmed when it fails.
// For chunk ids, a token that is only whitespace (including a no-break space) fails as "empty
// chunk_id" rather than quoting it.
TEST(PageIndexSpecs, TokenParsersQuoteTheTokenAsGiven) {
  EXPECT_EQ(show(parse_node_id_token(" 12 ")), "12");
  EXPECT_EQ(show(parse_node_id_token(" x ")), "invalid node_id ' x '");
  EXPECT_EQ(show(parse_node_id_token("  ")), "invalid node_id '  '");
  EXPECT_EQ(show(parse_chunk_id_token(" 12 ")), "12");
  EXPECT_EQ(show(parse_chunk_id_token(" x ")), "invalid chunk_id ' x '");
  EXPECT_EQ(show(parse_chunk_id_token(" \u00a0")), "empty chunk_id");
}

// cap builds the exact error text, which names the item whose range crosses the limit.
TEST(PageIndexSpecs, RangeExpansionIsCapped) {
  const auto cap = [](const char* item) {
    return "range '" + std::string(item) + "' expands to more than 1000000 numbers in all";
  };
  struct Row {
    const char* spec;
    // An empty expectation means success, and the result must then be exactly 1..1000000.
    std::string expected;  // a failure, or empty when the parse succeeds
  };
  const Row rows[] = {
      {"0-4294967295", cap("0-4294967295")},
      {"0-1000000", cap("0-1000000")},
      {"1-1000000", ""},
      // The limit counts every range of the spec, duplicates included.
      {"1-600000, 7, 600001 - 1000001", cap("600001 - 1000001")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.spec);
    // All three parsers must keep the same limit, so each row is checked against each of them.
    for (const auto& parsed : {parse_node_ids(r.spec), parse_chunk_ids(r.spec), parse_line_nums(r.spec)}) {
      if (r.expected.empty()) {
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        EXPECT_EQ(parsed->size(), 1000000u);
        EXPECT_EQ(parsed->front(), 1u);
        EXPECT_EQ(parsed->back(), 1000000u);
      } else {
        EXPECT_EQ(show(parsed), r.expected);
      }
    }
  }
  // A merge shares the limit, so a long list of wide ranges cannot multiply it.
  const std::vector<std::string> halves = {"0-599999", "600000-1000000"};
  // 600000 numbers from the first spec plus 400001 from the second is 1000001, one over the limit.
  // The error names the second spec's range, which shows that the count carries over from one spec
  // to the next.
  EXPECT_EQ(show(merge_node_id_specs(halves)), cap("600000-1000000"));
  EXPECT_EQ(show(merge_chunk_id_specs(halves)), cap("600000-1000000"));
  EXPECT_EQ(show(merge_line_num_specs(halves)), cap("600000-1000000"));
}

// Merge is the common signature of the three merge functions, so one loop can drive them all
// against each row's three columns.
TEST(PageIndexSpecs, Merges) {
  using Merge = support::Result<std::vector<std::uint32_t>> (*)(std::span<const std::string>);
  struct Row {
    std::vector<std::string> specs;
    const char* node_ids;
    const char* chunk_ids;
    const char* line_nums;
  };
  const Row rows[] = {
      {{"1,3", "2-3"}, "[1,2,3]", "[1,2,3]", "[1,2,3]"},
      {{}, "[]", "[]", "[]"},
      {{"", " , "}, "[]", "[]", "[]"},
      {{"1", "5-3"},
       "invalid node_id range '5-3': start must be <= end",
       "invalid chunk_id range '5-3': start must be <= end",
       "invalid range '5-3': start must be <= end"},
      {{"y", "5-3"}, "invalid node_id 'y'", "invalid chunk_id 'y'", "invalid line_num 'y'"},
  };
  for (const Row& r : rows) {
    for (const auto& [merge, expected] : {std::pair<Merge, const char*>{&merge_node_id_specs, r.node_ids},
                                          {&merge_chunk_id_specs, r.chunk_ids},
                                          {&merge_line_num_specs, r.line_nums}}) {
      EXPECT_EQ(show(merge(r.specs)), expected);
    }
  }
}

// Any id that cannot be read comes out as 0, so 0 stands for both a real id of 0 and a failure.
// Numbers must be non-negative integers within uint32; strings must be digits with an optional
// plus sign. The columns differ only on surrounding whitespace, which node ids trim and chunk ids
// do not.
TEST(PageIndexSpecs, IdsFromJson) {
  struct Row {
    const char* json;  // nullptr: absent
    std::uint32_t node_id;
    std::uint32_t chunk_id;
  };
  const Row rows[] = {
      {nullptr, 0, 0},
      {"12", 12, 12},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 0, 0},
      {"-1", 0, 0},
      {"12.0", 0, 0},
      {"1e3", 0, 0},
      {"\"12\"", 12, 12},
      {"\"+007\"", 7, 7},
      {"\" 12 \"", 12, 0},
      {"\"\\u00a012\"", 12, 0},
      {"\"12a\"", 0, 0},
      {"\"\"", 0, 0},
      {"true", 0, 0},
      {"null", 0, 0},
      {"[3]", 0, 0},
      {"{\"node_id\":3}", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json ? r.json : "absent");
    const JsonValue value = r.json ? json_testing::parse(r.json) : JsonValue();
    // A null pointer, not a JSON null, stands for an absent key, so that the "null" row can be
    // told apart from the absent row.
    const JsonValue* given = r.json ? &value : nullptr;
    EXPECT_EQ(node_id_from_value(given), r.node_id);
    EXPECT_EQ(chunk_id_from_value(given), r.chunk_id);
  }
  // A negative number that arrives as a signed integer, as from JavaScript.
  const JsonValue negative = std::int64_t{-3};
  EXPECT_EQ(node_id_from_value(&negative), 0u);
  const JsonValue signed_positive = std::int64_t{9};
  EXPECT_EQ(chunk_id_from_value(&signed_positive), 9u);
}

// walk_structure reads objects' "chunks" lists and recurses into "nodes" lists and top-level
// arrays. Each object in a chunks list sets found and may raise highest to its chunk_id.
TEST(PageIndexSpecs, WalkStructureFindsTheHighestChunkId) {
  struct Row {
    const char* structure;
    std::uint32_t start;
    std::uint32_t highest;
    bool found;
  };
  const Row rows[] = {
      {R"([{"chunks":[{"chunk_id":3},{"chunk_id":"7"},5],"nodes":[{"chunks":[{"chunk_id":9}]}]},
           {"nodes":[{"chunks":[{}]}]}])",
       0, 9, true},
      // A chunk without an id counts as 0 and is found; entries that are no objects are not.
      {R"({"chunks":[{}]})", 0, 0, true},
      {R"({"chunks":[5,"x",null]})", 4, 4, false},
      {R"({"title":"a","nodes":[{"title":"b"}]})", 4, 4, false},
      // The caller's highest id stands when it is higher.
      {R"({"chunks":[{"chunk_id":2}]})", 20, 20, true},
      // Chunk ids by the chunk rule: an untrimmed string reads 0.
      {R"({"chunks":[{"chunk_id":" 8 "}]})", 0, 0, true},
      // "chunks" that is no list is passed over; its "nodes" are still walked.
      {R"({"chunks":{"chunk_id":4},"nodes":[{"chunks":[{"chunk_id":2}]}]})", 0, 2, true},
      {R"("chunks")", 1, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.structure);
    // highest and found are in/out parameters. Seeding highest with start shows that the walk only
    // ever raises it, and found starts false so that only the walk can set it.
    std::uint32_t highest = r.start;
    bool found = false;
    walk_structure(json_testing::parse(r.structure), highest, found);
    EXPECT_EQ(highest, r.highest);
    EXPECT_EQ(found, r.found);
  }
}

}  // namespace
