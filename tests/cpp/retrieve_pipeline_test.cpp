/*
 * Tests the retrieval pipeline, which turns search results into recomposed tool definitions taken
 * from a decomposed catalog. Search results are "json" chunks naming catalog files and "md" chunks
 * scoring enum values. Each test builds a result document, runs it through `retrieve_core`,
 * `retrieve_tools_from_catalog`, the score and file extractors or the option builders, and
 * compares compact JSON text. Some tests change the global `paths` and `runtime_config` settings,
 * so `PipelineTest` resets both after every test. The plain `TEST` cases that change settings
 * restore them themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "paths.hpp"
#include "policies.hpp"
#include "policies_fixture.hpp"
#include "retrieve.hpp"
#include "runtime_config.hpp"
#include "tool_entries.hpp"

namespace {

using policies::PolicyContext;
using policies::TextSet;
using policies::ToolPolicy;
using policies_fixture::parse;
using policies_fixture::text;
using retrieve::RetrieveOptions;

// Expected infinities for the score grammar rows; `-kInf` covers overflowing negative texts.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN never compares equal, so the grammar loop checks rows holding `kNaN` with `std::isnan`
// instead of `EXPECT_EQ`.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The fixture's decomposed catalog, keyed as the build writes it.
const retrieve::DecomposedCatalog& fixture_catalog() {
  // Built once on first call and then shared by every test in the binary, so tests only read it.
  static const retrieve::DecomposedCatalog catalog =
      retrieve::DecomposedCatalog::from_catalog_index(policies_fixture::catalog_index());
  return catalog;
}

// Copies each top-level key and value of a JSON object into an override map; `"{}"` gives an empty
// map, meaning no overrides.
retrieve::DecomposedCatalog::Map map_of(const char* json) {
  const JsonValue object = parse(json);
  retrieve::DecomposedCatalog::Map out;
  for (const auto& [key, value] : object.items()) out.emplace(key, value);
  return out;
}

// The tools as one array sorted by name, compact.
std::string tools_text(std::vector<JsonValue> tools) {
  // Sorting by the whole compact text makes the check independent of the order `retrieve_core`
  // returns tools. For example, the mcp tool ("Remote tool.") sorts before search ("Search the
  // index."), which is the order the expected arrays use.
  std::sort(tools.begin(), tools.end(), [](const JsonValue& a, const JsonValue& b) { return text(a) < text(b); });
  return text(JsonValue(std::move(tools)));
}

// Pieces of the fixture's recomposed schemas.
const std::string kQuery = R"("query":{"description":"What to look for.","type":"string"})";
// Builds the "mode" property with a given enum array text; the scoring and preserve rows vary only
// this order.
std::string mode(const char* values) {
  // `values` is pasted in raw, so it must be a JSON array text.
  return std::string(R"("mode":{"description":"Search mode.","enum":)") + values + R"(,"type":"string"})";
}
// Expected "kind" fragment as it appears inside the recomposed "filter" object.
const std::string kKind = R"("kind":{"description":"Kind of item.","enum":["doc","code"],"type":"string"})";
const std::string kLimit = R"("limit":{"description":"Most results.","type":"integer"})";
// Builds the expected search tool. `extra_properties` goes before "mode", so it must be empty or
// end with a comma, as `kFilterWithKind` does. The default order `["fast","deep",2]` mixes text
// and number values.
std::string search(const std::string& extra_properties, const char* mode_values = R"(["fast","deep",2])") {
  return R"({"description":"Search the index.","inputSchema":{"properties":{)" + extra_properties + mode(mode_values) +
         "," + kQuery + R"(},"required":["query","mode"],"type":"object"},"name":"search"})";
}
// Builds the expected mcp tool. `extra_properties` goes after "level", so it must be empty or
// start with a comma.
std::string mcp(const std::string& extra_properties, const char* level_values = R"(["2","low"])") {
  return R"({"description":"Remote tool.","inputSchema":{"properties":{"level":{"description":"Level.","enum":)" +
         std::string(level_values) + R"(,"type":"string"})" + extra_properties +
         R"(},"required":["level"],"type":"object"},"name":"mcp__srv__x"})";
}
// The "filter" object as recomposed when only its "kind" chunk was retrieved. "limit" comes along
// because "filter" requires it.
const std::string kFilterWithKind = R"("filter":{"description":"Narrow the results.","properties":{)" + kKind + "," +
                                    kLimit + R"(},"required":["limit"],"type":"object"},)";

// Builds options for the preserve rows. `nullopt` means a preserve set is absent, which differs
// from an empty set. `by_tool` holds per-tool required values.
RetrieveOptions prune_optional(TextSet tools, std::optional<TextSet> system, std::optional<TextSet> mcp_set,
                               policies::TextSetsByTool by_tool = {}) {
  RetrieveOptions options;
  options.prune_optional_tools = std::move(tools);
  options.system_preserve = std::move(system);
  options.mcp_preserve = std::move(mcp_set);
  options.required_by_tool = std::move(by_tool);
  return options;
}

// Fixture that restores default global configuration after each test so settings cannot leak into
// later ones.
struct PipelineTest : ::testing::Test {
  void TearDown() override {
    paths::configure({});
    runtime_config::configure({});
  }
};

TEST_F(PipelineTest, RecomposesFromTheFixtureCatalog) {
  struct Row {
    const char* name;
    const char* results;
    const char* overrides;
    RetrieveOptions options;
    std::string tools;
    std::string warnings;
  };
  // A 1000-character unknown path checks that the warning names only the first 120 characters
  // followed by "...".
  const std::string long_file = R"({"json": [{"file_path": ")" + std::string(1000, 'x') + R"("}]})";
  // Scoring example: deep 0.9, " 0.5 " trimmed to 0.5 for "2", low 0.7, and "none" unparsed for
  // fast. Search mode becomes deep, 2, fast. Level becomes low, "2", since the number 2 and the
  // text "2" share one score. With a system set {"2"}, 2 goes first and the rest follow by score.
  // An empty per-tool set for search wins over the system set and preserves nothing. A tool not
  // listed in `prune_optional_tools` gets no set at all.
  const Row rows[] = {
      {"nothing retrieved", "{}", "{}", {}, "[]", ""},
      {"root only, id removed", R"({"json": [{"file_path": "catalog/schemas/decomposed/search.json"}]})", "{}", {},
       "[" + search("") + "]", ""},
      {"nested property brings its intermediate chunk",
       R"({"json": [{"file_path": "/data/catalog/schemas/decomposed/search/filter/kind.json"}]})", "{}", {},
       "[" + search(kFilterWithKind) + "]", ""},
      {"two tools, property without its root",
       R"({"json": [{"file_path": "schemas/decomposed/mcp__srv__x/note.json"},
                   {"file_path": "catalog/schemas/decomposed/search.json"}]})",
       "{}", {},
       "[" + mcp(R"(,"note":{"description":"Free note.","type":"string"})") + "," + search("") + "]", ""},
      {"enums ordered by score, one value text for 2 and \"2\"",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/search.json"},
                   {"file_path": "catalog/schemas/decomposed/mcp__srv__x.json"}],
          "md": [{"content": "deep", "score": 0.9}, {"content": "2", "score": " 0.5 "},
                 {"content": "low", "score": "0.7"}, {"content": "fast", "score": "none"}]})",
       "{}", {}, "[" + mcp("", R"(["low","2"])") + "," + search("", R"(["deep",2,"fast"])") + "]", ""},
      {"system preserve set first",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/search.json"}], "md": [{"content": "deep", "score": 0.9}]})",
       "{}", prune_optional({"search"}, TextSet{"2"}, TextSet{"fast"}), "[" + search("", R"([2,"deep","fast"])") + "]",
       ""},
      {"empty per-tool set preserves nothing",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/search.json"}], "md": [{"content": "deep", "score": 0.9}]})",
       "{}", prune_optional({"search"}, TextSet{"2"}, std::nullopt, {{"search", {}}}),
       "[" + search("", R"(["deep","fast",2])") + "]", ""},
      {"mcp set when the system set is absent, whatever the tool",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/search.json"}], "md": [{"content": "deep", "score": 0.9}]})",
       "{}", prune_optional({"search"}, std::nullopt, TextSet{"fast"}), "[" + search("", R"(["fast","deep",2])") + "]",
       ""},
      {"no preserve set outside prune_optional_tools",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/search.json"}], "md": [{"content": "deep", "score": 0.9}]})",
       "{}", prune_optional({"other"}, TextSet{"2"}, std::nullopt), "[" + search("", R"(["deep","fast",2])") + "]", ""},
      {"placeholder root named after the root file",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/ghost.v2/opt.json"}]})",
       R"({"schemas/decomposed/ghost.v2/opt.json": {"inputSchema": {"properties": {"opt": {"type": "string"}}}}})", {},
       R"([{"inputSchema":{"properties":{"opt":{"type":"string"}},"type":"object"},"name":"ghost.v2"}])", ""},
      {"merged name wins over the root's",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/ghost/opt.json"}]})",
       R"({"schemas/decomposed/ghost/opt.json": {"id": "x", "name": "renamed"}})", {},
       R"([{"inputSchema":{"properties":{},"type":"object"},"name":"renamed"}])", ""},
      {"result content overrides the catalog, climbed parent included",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/search/filter/kind.json"}]})",
       R"({"schemas/decomposed/search/filter.json":
             {"inputSchema": {"properties": {"filter": {"description": "Changed.", "type": "object"}}}},
           "schemas/decomposed/search.json": {"id": "search", "name": "search", "inputSchema": {"type": "object"}}})",
       {},
       R"([{"inputSchema":{"properties":{"filter":{"description":"Changed.","properties":{)" + kKind +
           R"(},"type":"object"}},"type":"object"},"name":"search"}])",
       ""},
      {"unknown file warns and is skipped",
       R"({"json": [{"file_path": "catalog/schemas/decomposed/nope/x.json"},
                   {"file_path": "catalog/schemas/decomposed/search.json"},
                   {"file_path": "elsewhere.json"}]})",
       "{}", {}, "[" + search("") + "]",
       "Warning: File not found: catalog/schemas/decomposed/nope/x.json\nWarning: File not found: elsewhere.json\n"},
      {"a long unknown file is named by its first 120 characters",
       long_file.c_str(), "{}", {}, "[]",
       "Warning: File not found: " + std::string(120, 'x') + "...\n"},
      {"a key without a root tool key is dropped silently", R"({"json": [{"file_path": "x.json"}]})",
       R"({"x.json": {"name": "x"}})", {}, "[]", ""},
      {"results as an array of chunks", R"([{"file_path": "catalog/schemas/decomposed/search.json", "score": 0}])",
       "{}", {}, "[" + search("") + "]", ""},
  };
  // Each row parses its overrides and captures stderr around the call, because "File not found"
  // warnings are written there. An empty expected string means no warning was printed.
  for (const Row& row : rows) {
    const auto overrides = map_of(row.overrides);
    testing::internal::CaptureStderr();
    const auto tools = retrieve::retrieve_core(parse(row.results), fixture_catalog().entries, overrides, row.options);
    // `row.name` labels the failure so a broken row can be found in the table.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.warnings) << row.name;
    EXPECT_EQ(tools_text(tools), row.tools) << row.name;
  }
}

// A tool built and retrieved with scored enum values: the enums of a "oneOf"
// come back as they are, since dropping "blue" from the first would let
// {"c": "blue"} match one branch alone; the plain enum beside it is narrowed.
TEST_F(PipelineTest, OneOfOfEnumsUnderScores) {
  // "c" and "d" are both required, and only red, green and cyan receive scores below.
  const JsonValue tool = parse(R"({"name": "paint", "description": "Paint.", "inputSchema": {
    "type": "object", "required": ["c", "d"], "properties": {
      "c": {"oneOf": [{"enum": ["red", "green", "blue", "cyan"]}, {"enum": ["blue", "white"]}]},
      "d": {"enum": ["red", "green", "blue", "cyan", "white"]}}}})");
  // Builds the catalog from this single tool rather than the shared fixture, then decomposes it
  // the same way.
  const auto catalog = retrieve::DecomposedCatalog::from_catalog_index(tool_entries::build_catalog_from_tools({tool}));
  const JsonValue results = parse(R"({"json": [{"file_path": "catalog/schemas/decomposed/paint.json"}],
    "md": [{"content": "red", "score": 0.9}, {"content": "green", "score": 0.8}, {"content": "cyan", "score": 0.7}]})");
  // No overrides and default options, so only the scores shape the enums. The order red, green,
  // cyan in "d" follows the scores 0.9, 0.8, 0.7.
  const auto tools = retrieve::retrieve_core(results, catalog.entries, {}, {});
  EXPECT_EQ(tools_text(tools),
            R"([{"description":"Paint.","inputSchema":{"properties":{"c":{"oneOf":[{"enum":["red","green","blue","cyan"]},)"
            R"({"enum":["blue","white"]}]},"d":{"enum":["red","green","cyan"]}},"required":["c","d"],"type":"object"},)"
            R"("name":"paint"}])");
}

// Group handling as the expectations show it. "x" from "extra" comes before the json files, so
// groups are not read in the order written. "md" chunks never give files. A single object ("one")
// gives its path, and a number ("zero") gives nothing.
TEST_F(PipelineTest, ScoreFilterOnJsonChunksOnly) {
  // Under the default filter, 0.5 as number or text is dropped while 0.51 is kept. "nan" is kept,
  // and missing, unparsable or boolean scores are dropped. The non-object "i" and the numeric path
  // are skipped with or without the filter.
  const JsonValue results = parse(R"({
    "json": [{"file_path": "a", "score": 0.5}, {"file_path": "b", "score": "0.5"}, {"file_path": "c", "score": 0.51},
             {"file_path": "d", "score": " 0.7 "}, {"file_path": "e", "score": "nan"}, {"file_path": "f"},
             {"file_path": "g", "score": "abc"}, {"file_path": "h", "score": true}, "i", {"file_path": 5}],
    "extra": [{"file_path": "x", "score": 0}],
    "md": [{"file_path": "m", "score": 1}],
    "one": {"file_path": "o"},
    "zero": 3
  })");
  // Joins with a trailing space after each file so an empty list gives "".
  const auto joined = [](const std::vector<std::string>& files) {
    std::string out;
    for (const std::string& file : files) out += file + " ";
    return out;
  };
  // "x" in "extra" has score 0 yet survives, because the filter only looks at "json" chunks.
  EXPECT_EQ(joined(retrieve::extract_input_files(results, true)), "x c d e o ");
  EXPECT_EQ(joined(retrieve::extract_input_files(results, false)), "x a b c d e f g h o ");
  // Raising `decomposed_score` to 0.6 drops c (0.51) but keeps d (0.7) and the NaN score of e.
  // `TearDown` restores the default.
  runtime_config::RuntimeConfig config;
  config.decomposed_score = 0.6;
  runtime_config::configure(config);
  EXPECT_EQ(joined(retrieve::extract_input_files(results, true)), "x d e o ");
  // Arrays are never filtered; strings and numbers give nothing.
  EXPECT_EQ(joined(retrieve::extract_input_files(parse(R"([{"file_path": "a", "score": 0}, {"x": 1}, "s"])"), true)),
            "a ");
  // A bare string yields no files even when it looks like a catalog path.
  EXPECT_EQ(joined(retrieve::extract_input_files(parse(R"("catalog/schemas/decomposed/t.json")"), false)), "");
}

// `parse_score` accepts JSON numbers and strings trimmed of Unicode White_Space. It takes an
// optional sign, leading or trailing dots, exponents and the words inf, infinity and nan in any
// case. Overflow gives ±infinity and underflow gives zero. Hex, "nan(...)", partial words,
// embedded spaces, empty text and any other JSON type give no value.
TEST(ScoreGrammar, NumbersAndTrimmedNumericTexts) {
  struct Row {
    const char* score;
    std::optional<double> value;
  };
  const Row rows[] = {
      {"1", 1.0},
      {"-2", -2.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"0.25", 0.25},
      {R"("0.5")", 0.5},
      {R"(" \t0.7\n")", 0.7},
      {"\"\u00a00.7\u2003\"", 0.7},  // no-break and em space are White_Space
      {"\"\u200b1\"", std::nullopt},  // zero width space is not
      {R"("+1")", 1.0},
      {R"("-1.5e2")", -150.0},
      {R"(".5")", 0.5},
      {R"("5.")", 5.0},
      {R"("1E-2")", 0.01},
      {R"("1e400")", kInf},
      {R"("-1e400")", -kInf},
      {R"("1e-400")", 0.0},
      {R"("0.000e999999999999")", 0.0},
      {R"("inf")", kInf},
      {R"("INFINITY")", kInf},
      {R"("nan")", kNaN},
      {R"("NaN")", kNaN},
      {"\"nan(x)\"", std::nullopt},
      {"\"nan()\"", std::nullopt},
      {R"("0x10")", std::nullopt},
      {R"("+-1")", std::nullopt},
      {R"("1e")", std::nullopt},
      {R"(".")", std::nullopt},
      {R"("1.5x")", std::nullopt},
      {R"("1 2")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("   ")", std::nullopt},
      {R"("infinit")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  // `ASSERT` stops at the first presence mismatch, because the value checks below dereference both
  // optionals.
  for (const Row& row : rows) {
    const auto value = retrieve::parse_score(parse(row.score));
    ASSERT_EQ(value.has_value(), row.value.has_value()) << row.score;
    if (!value) continue;
    if (std::isnan(*row.value)) {
      EXPECT_TRUE(std::isnan(*value)) << row.score;
    } else {
      EXPECT_EQ(*value, *row.value) << row.score;
      // `signbit` separates -inf from +inf and shows that "1e-400" and "0.000e999999999999" give
      // +0, not -0.
      EXPECT_EQ(std::signbit(*value), std::signbit(*row.value)) << row.score;
    }
  }
}

// Scores come from "md" content texts and "json" file paths; other groups and a top-level array
// are ignored. Later entries replace earlier ones: red 0.9 becomes "0.4", and json "x" score 2
// replaces the md "x" "1". Entries without a score, with non-text content or with an unparsable
// score are skipped, which leaves two keys.
TEST(ScoreMap, MarkdownContentsThenJsonPaths) {
  const auto scores = retrieve::extract_scores(parse(R"({
    "md": [{"content": "red", "score": 0.9}, {"content": "blue"}, {"content": "x", "score": "1"},
           {"content": 3, "score": 1}, {"content": "red", "score": "0.4"}],
    "json": [{"file_path": "x", "score": 2}, {"file_path": "y", "score": "abc"}],
    "other": [{"content": "z", "score": 1}]
  })"));
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores.at("red"), 0.4);
  EXPECT_EQ(scores.at("x"), 2.0);
  EXPECT_TRUE(retrieve::extract_scores(parse(R"([{"content": "red", "score": 1}])")).empty());
}

// With search under `prune_optional_descriptions`, the data gains two json chunks besides the
// retrieved root. The recomposed tool also gains "filter", whose inner parts come back without
// descriptions while mode and query keep theirs.
TEST_F(PipelineTest, DescriptionReinstatementFeedsRecomposition) {
  const JsonValue dict = policies_fixture::catalog_dict();
  PolicyContext context;
  context.system_policy = ToolPolicy::prune_optional;
  context.mcp_policy = ToolPolicy::prune_all;
  context.per_tool = {{"search", ToolPolicy::prune_optional_descriptions}};
  const JsonValue results = parse(R"({"json": [{"file_path": "catalog/schemas/decomposed/search.json"}]})");

  // Returns the widened result data together with the override entries that recomposition then
  // uses.
  const auto [data, overrides] = retrieve::apply_description_reinstate_to_data(context, results, dict);
  EXPECT_EQ(data.at("json").size(), 3u);
  EXPECT_EQ(overrides.entries.size(), 2u);  // the result root has no "content"

  // Runs the whole path, reinstatement then recomposition, with the shared decomposed fixture.
  const auto tools = retrieve::retrieve_tools_from_catalog(context, results, dict, fixture_catalog(), {});
  EXPECT_EQ(tools_text(tools), "[" +
                                   search(R"("filter":{"properties":{"kind":{"enum":["doc","code"],"type":"string"},)"
                                          R"("limit":{"type":"integer"}},"required":["limit"],"type":"object"},)") +
                                   "]");

  // Without a description policy the results are only copied.
  context.per_tool.clear();
  // With the description policy gone, the same call returns the results unchanged and no
  // overrides.
  const auto [plain, plain_overrides] = retrieve::apply_description_reinstate_to_data(context, results, dict);
  EXPECT_EQ(text(plain), text(results));
  EXPECT_TRUE(plain_overrides.entries.empty());
  EXPECT_EQ(tools_text(retrieve::retrieve_tools_from_catalog(context, results, dict, fixture_catalog(), {})),
            "[" + search("") + "]");
}

// With the system tools under `prune_optional` and mcp under `prune_all`, only "search" is
// prune-optional.
TEST_F(PipelineTest, OptionsFromContextAndCatalog) {
  const JsonValue dict = policies_fixture::catalog_dict();
  PolicyContext context;
  context.system_policy = ToolPolicy::prune_optional;
  context.mcp_policy = ToolPolicy::prune_all;

  // The duplicate "a" collapses into a one-value system preserve set. No mcp set is built, and the
  // score filter stays off.
  auto options = retrieve::build_process_groups_options(context, dict, fixture_catalog(),
                                                        std::vector<std::string>{"a", "a"});
  EXPECT_EQ(policies_fixture::sorted(options.prune_optional_tools), std::vector<std::string>{"search"});
  ASSERT_TRUE(options.system_preserve.has_value());
  EXPECT_EQ(policies_fixture::sorted(*options.system_preserve), std::vector<std::string>{"a"});
  EXPECT_FALSE(options.mcp_preserve.has_value());
  EXPECT_FALSE(options.score_filter);

  // An empty list here leaves the system set absent rather than present and empty.
  options = retrieve::build_process_groups_options(context, dict, fixture_catalog(), std::vector<std::string>{});
  EXPECT_FALSE(options.system_preserve.has_value());

  // The catalog's own required values win over the list.
  const auto [rest, part] = policies::partition_catalog(dict, context);
  const JsonValue merged = policies::merge_catalog(rest, part);
  // A description policy on the mcp tool adds it to the prune-optional tools.
  context.per_tool = {{"mcp__srv__x", ToolPolicy::prune_optional_descriptions}};
  options = retrieve::build_process_groups_options(context, merged, fixture_catalog(), std::vector<std::string>{"a"});
  // Parenthesised so the braced vector is one macro argument.
  EXPECT_EQ(policies_fixture::sorted(options.prune_optional_tools),
            (std::vector<std::string>{"mcp__srv__x", "search"}));
  ASSERT_TRUE(options.system_preserve.has_value());
  EXPECT_EQ(policies_fixture::sorted(*options.system_preserve),
            policies_fixture::sorted(policies::system_required_enum_values(merged)));
  EXPECT_FALSE(options.system_preserve->contains("a"));
  // Per-tool required values are taken from the merged catalog as well.
  EXPECT_EQ(options.required_by_tool.size(), policies::required_enum_values_by_tool(merged).size());
}

// Arguments in order: per-tool required lists, fallback per-tool lists, system list, mcp list,
// prune-optional tool list. A present argument is used even when empty, and an absent one is not.
TEST(OptionsFromFields, PresenceDecides) {
  const retrieve::TextListsByTool by_tool{{"t", {"a", "a", "b"}}};
  const retrieve::TextListsByTool other{{"u", {"c"}}};

  // Lists are deduplicated: "a", "a", "b" becomes {"a","b"} and "t", "t" one tool. The empty
  // system list gives a present empty set, and the absent mcp list gives none.
  auto options = retrieve::process_groups_options_from_fields(by_tool, other, std::vector<std::string>{},
                                                              std::nullopt, std::vector<std::string>{"t", "t"});
  ASSERT_EQ(options.required_by_tool.size(), 1u);
  EXPECT_EQ(policies_fixture::sorted(options.required_by_tool.at("t")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(options.prune_optional_tools.size(), 1u);
  ASSERT_TRUE(options.system_preserve.has_value());
  EXPECT_TRUE(options.system_preserve->empty());
  EXPECT_FALSE(options.mcp_preserve.has_value());

  // An empty requiredByTool still hides requiredEnumValuesByTool.
  options = retrieve::process_groups_options_from_fields(retrieve::TextListsByTool{}, other, std::nullopt,
                                                         std::vector<std::string>{"x"}, std::nullopt);
  EXPECT_TRUE(options.required_by_tool.empty());
  EXPECT_TRUE(options.mcp_preserve.has_value());
  // Only when the first map is absent does the second one, holding "u", supply the per-tool
  // values. An absent tool list leaves no prune-optional tools.
  options = retrieve::process_groups_options_from_fields(std::nullopt, other, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(options.required_by_tool.contains("u"));
  EXPECT_TRUE(options.prune_optional_tools.empty());
}

}  // namespace

namespace {

// The shared reading of a catalog gives what the two separate readings give.
TEST(RetrievalCatalogs, SameAsTheSeparateReadings) {
  const JsonValue dict = policies_fixture::catalog_dict();
  const JsonValue index = policies_fixture::catalog_index().to_value();
  // One json chunk carrying inline content, passed the same way to both readings.
  const JsonValue results = parse(R"({"json": [{"file_path": "a", "content": {"x": 1}}]})");
  struct Row {
    const char* name;
    JsonValue catalog;
  };
  // Rows cover a catalog index, a catalog dict and an empty dict. They also cover a plain key map
  // with a non-object value and an index whose files include invalid JSON and a non-JSON file.
  const Row rows[] = {
      {"catalog index", index},
      {"catalog dict", dict},
      {"empty dict falls back", parse(R"({"json": []})")},
      {"plain map", parse(R"({"schemas/decomposed/t.json": {"name": "t"}, "n": 1})")},
      {"index with a bad file", parse(R"({"tools": [], "files": {"schemas/decomposed/t.json": "[",
                                         "schemas/decomposed/u.json": "{}", "schemas/decomposed/v.md": "v"}})")},
  };
  // Entries are compared as sorted "key=text" lines so map iteration order does not matter.
  const auto sorted_entries = [](const retrieve::DecomposedCatalog& catalog) {
    std::vector<std::string> out;
    for (const auto& [key, value] : catalog.entries) out.push_back(key + "=" + text(value));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const Row& row : rows) {
    const auto both = retrieve::retrieval_catalogs(row.catalog, results);
    EXPECT_EQ(text(both.dict), text(retrieve::resolve_build_catalog(row.catalog, results))) << row.name;
    EXPECT_EQ(sorted_entries(both.decomposed), sorted_entries(retrieve::decomposed_catalog_from_value(row.catalog)))
        << row.name;
  }
  // A custom catalog prefix must not make the combined reading differ from the separate one. The
  // entry count is checked too, to show the prefix did not empty the result.
  paths::PathConfig config;
  config.catalog_prefix = "a/b";
  paths::configure(config);
  const auto both = retrieve::retrieval_catalogs(index, results);
  EXPECT_EQ(sorted_entries(both.decomposed), sorted_entries(retrieve::decomposed_catalog_from_value(index)));
  EXPECT_EQ(both.decomposed.entries.size(), 5u);
  // A plain `TEST` has no `TearDown`, so the prefix is reset here. `EXPECT` failures do not stop
  // the test, so this line still runs.
  paths::configure({});
}

}  // namespace
