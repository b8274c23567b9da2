/*
 * Tests for retrieve::filter_and_sort_enums, which walks a JSON value and reorders, and may
 * shorten, every "enum" array by scores keyed by each value's compact JSON text. Most cases are
 * table rows run through filtered(): it parses the input, applies the filter with an optional
 * preserve set, and compares the compact text that comes out. The rows cover the threshold with
 * its floor of three, and preserved values placed first. They also cover the places where
 * narrowing must not happen, and NaN and infinite scores. One test changes the runtime threshold,
 * so the fixture's TearDown restores the default config after every test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "policies_fixture.hpp"
#include "retrieve.hpp"
#include "runtime_config.hpp"

namespace {

using policies_fixture::parse;
using policies_fixture::text;
using retrieve::ScoreMap;
using retrieve::TextSet;

// Quiet NaN and infinity scores probe the edges of the ordering: NaN must sort after every number,
// and -inf after unscored values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct EnumFilterTest : ::testing::Test {
  // Resets the runtime config so an enum_score set by one test cannot change the threshold that
  // later tests see.
  void TearDown() override { runtime_config::configure({}); }
};

// An empty optional becomes nullptr, which means "no preserve set". An engaged but empty set is
// passed as a real pointer, so both cases can be tested apart. The result is compact text, so the
// expected strings have no spaces.
std::string filtered(const char* value, const ScoreMap& scores, const std::optional<TextSet>& preserve) {
  JsonValue json = parse(value);
  // The filter edits the parsed value in place, so the caller's json holds the result.
  retrieve::filter_and_sort_enums(json, scores, preserve ? &*preserve : nullptr);
  return text(json);
}

// Values are stable-sorted by descending score, and an unscored value ranks below any positive
// score and above any negative one. Every value reaching the threshold is kept, but never fewer
// than three. Enums of three or fewer values are only reordered.
TEST_F(EnumFilterTest, CutAndOrder) {
  struct Row {
    const char* name;
    const char* value;
    ScoreMap scores;
    std::optional<TextSet> preserve;
    const char* expected;
  };
  // Shared input. "e" is unscored in most rows, so it shows which unscored values survive the
  // floor.
  const char* five = R"({"enum": ["a", "b", "c", "d", "e"]})";
  // Worked case for the first row: a .9, c .5 and d .3 reach the threshold, b .1 does not, and e
  // is unscored, so three remain. Together the first two rows put the default threshold above 0.1
  // and at most 0.2. In the floor row only a reaches it, so c .1 comes next, then b, which wins
  // over d and e by enum order.
  const Row rows[] = {
      {"best three reach the threshold", five, {{"a", 0.9}, {"b", 0.1}, {"c", 0.5}, {"d", 0.3}}, {},
       R"({"enum":["a","c","d"]})"},
      {"threshold keeps every value reaching it", five, {{"a", 0.9}, {"b", 0.2}, {"c", 0.5}, {"d", 0.3}}, {},
       R"({"enum":["a","c","d","b"]})"},
      {"floor of three below the threshold", five, {{"a", 0.9}, {"c", 0.1}}, {}, R"({"enum":["a","c","b"]})"},
      {"no scores: first three", five, {}, {}, R"({"enum":["a","b","c"]})"},
      {"two values untouched", R"({"enum": ["x", "y"]})", {}, {}, R"({"enum":["x","y"]})"},
      {"short enum reordered only", R"({"enum": ["x", "y"]})", {{"y", 0.01}}, {}, R"({"enum":["y","x"]})"},
      {"empty enum", R"({"enum": []})", {{"a", 1.0}}, {}, R"({"enum":[]})"},
      {"preserved first in enum order", five, {{"a", 0.9}, {"c", 0.5}, {"d", 0.3}}, TextSet{"e", "b"},
       R"({"enum":["b","e","a","c","d"]})"},
      {"given but empty preserve set", five, {{"e", 0.9}}, TextSet{}, R"({"enum":["e","a","b"]})"},
      {"value texts of numbers and booleans", R"({"enum": [1, 2, 3, 4, 5, true, false]})",
       {{"5", 0.9}, {"4", 0.8}, {"true", 0.7}, {"false", 0.6}}, {}, R"({"enum":[5,4,true,false]})"},
      {"number kinds kept", R"({"enum": [1.0, 2, 0.0]})", {{"2", 0.3}}, {}, R"({"enum":[2,1.0,0.0]})"},
      {"1.0 is not scored as 1", R"({"enum": [1, 1.0, 3, 4]})", {{"1.0", 0.9}, {"1", 0.1}}, {},
       R"({"enum":[1.0,1,3]})"},
      {"string and number share a text", R"({"enum": ["2", 2, "x", "y"]})", {{"2", 0.5}}, TextSet{"x"},
       R"({"enum":["x","2",2,"y"]})"},
      {"null, arrays and objects by compact text",
       R"({"enum": [null, [1, "a"], {"k": 1}, "z"]})", {{"null", 0.3}, {R"([1,"a"])", 0.4}, {R"({"k":1})", 0.5}},
       {}, R"({"enum":[{"k":1},[1,"a"],null]})"},
      {"equal values: floor keeps the first", R"({"enum": ["a", "b", "x", "x"]})", {}, {},
       R"({"enum":["a","b","x"]})"},
      {"equal values: threshold keeps both", R"({"enum": ["a", "x", "b", "x"]})", {{"x", 0.5}, {"a", 0.4}}, {},
       R"({"enum":["x","x","a"]})"},
      {"nested at any depth",
       R"({"properties": {"m": {"enum": ["p", "q", "r", "s"]}}, "anyOf": [{"items": {"enum": ["u", "v", "w", "k"]}}]})",
       {{"s", 0.9}, {"k", 0.8}}, {},
       R"({"anyOf":[{"items":{"enum":["k","u","v"]}}],"properties":{"m":{"enum":["s","p","q"]}}})"},
      {"enum holding an object or string left alone",
       R"({"x": {"enum": "a"}, "y": {"enum": {"enum": ["a", "b", "c", "d"]}}})", {}, {},
       R"({"x":{"enum":"a"},"y":{"enum":{"enum":["a","b","c","d"]}}})"},
      {"top-level array walked", R"([{"enum": ["a", "b", "c", "d"]}, {"enum": ["e"]}])", {{"d", 0.5}}, {},
       R"([{"enum":["d","a","b"]},{"enum":["e"]}])"},
      {"infinities order", five, {{"a", -kInf}, {"b", kInf}}, {}, R"({"enum":["b","c","d"]})"},
  };
  // Each row is checked on its own, and its name is printed with any mismatch.
  for (const Row& row : rows) EXPECT_EQ(filtered(row.value, row.scores, row.preserve), row.expected) << row.name;
}

// Narrowing an enum below "oneOf", a negation or a condition, or where a
// dependency reads it, can make the schema accept what it rejected: such enums
// stay as they are, and so does whatever a reference from there points at.
TEST_F(EnumFilterTest, LeftWholeWhereNarrowingWidens) {
  struct Row {
    const char* name;
    const char* value;
    const char* expected;  // nullptr: the value as it is
  };
  // Scored c, d, e: a five-value enum narrows to ["c","d","e"].
  const Row rows[] = {
      {"oneOf of enums, a sibling still narrowed",
       R"({"properties":{"c":{"oneOf":[{"enum":["red","green","blue","cyan"]},{"enum":["blue","white"]}]},
                         "d":{"enum":["a","b","c","d","e"]}}})",
       R"({"properties":{"c":{"oneOf":[{"enum":["red","green","blue","cyan"]},{"enum":["blue","white"]}]},"d":{"enum":["c","d","e"]}}})"},
      {"at any depth below oneOf",
       R"({"oneOf":[{"properties":{"k":{"items":{"enum":["a","b","c","d","e"]}}}},{"type":"null"}]})", nullptr},
      {"under not, the object holding it kept whole",
       R"({"properties":{"m":{"enum":["a","b","c","d","e"]},"n":{"not":{"enum":["a","b","c","d","e"]}}}})",
       R"({"properties":{"m":{"enum":["c","d","e"]},"n":{"not":{"enum":["a","b","c","d","e"]}}}})"},
      {"if, then, else and their object",
       R"({"else":{"properties":{"y":{"enum":["a","b","c","d","e"]}}},"if":{"properties":{"k":{"enum":["a","b","c","d","e"]}}},
          "properties":{"k":{"enum":["a","b","c","d","e"]}},"then":{"properties":{"x":{"enum":["a","b","c","d","e"]}}}})",
       nullptr},
      {"object with dependentRequired, the one around it narrowed",
       R"({"properties":{"o":{"dependentRequired":{"b":["a"]},"properties":{"a":{"enum":["a","b","c","d","e"]},
          "b":{"properties":{"deep":{"enum":["a","b","c","d","e"]}}}}},"x":{"enum":["a","b","c","d","e"]}}})",
       R"({"properties":{"o":{"dependentRequired":{"b":["a"]},"properties":{"a":{"enum":["a","b","c","d","e"]},"b":{"properties":{"deep":{"enum":["a","b","c","d","e"]}}}}},"x":{"enum":["c","d","e"]}}})"},
      {"object with dependentSchemas or dependencies",
       R"([{"dependentSchemas":{},"enum":["a","b","c","d","e"]},{"dependencies":{},"enum":["a","b","c","d","e"]}])",
       nullptr},
      {"$defs entry referenced from inside a oneOf",
       R"({"$defs":{"color":{"enum":["a","b","c","d","e"]}},"properties":{"c":{"oneOf":[{"$ref":"#/$defs/color"},{"type":"null"}]}}})",
       nullptr},
      {"$defs entry referenced only from properties",
       R"({"$defs":{"color":{"enum":["a","b","c","d","e"]}},"properties":{"c":{"$ref":"#/$defs/color"}}})",
       R"({"$defs":{"color":{"enum":["c","d","e"]}},"properties":{"c":{"$ref":"#/$defs/color"}}})"},
      {"reference in turn from the referenced place, not from elsewhere",
       R"({"$defs":{"a":{"anyOf":[{"$ref":"#/$defs/b"}]},"b":{"items":{"enum":["a","b","c","d","e"]}},
          "z":{"enum":["a","b","c","d","e"]}},"properties":{"p":{"not":{"$ref":"#/$defs/a"}},"q":{"$ref":"#/$defs/z"}}})",
       R"({"$defs":{"a":{"anyOf":[{"$ref":"#/$defs/b"}]},"b":{"items":{"enum":["a","b","c","d","e"]}},"z":{"enum":["c","d","e"]}},"properties":{"p":{"not":{"$ref":"#/$defs/a"}},"q":{"$ref":"#/$defs/z"}}})"},
      {"~1, ~0 and percent escapes decoded",
       R"({"$defs":{"a/b":{"enum":["a","b","c","d","e"]},"c~d":{"enum":["a","b","c","d","e"]},
          "e f":{"enum":["a","b","c","d","e"]},"g":{"enum":["a","b","c","d","e"]}},
          "oneOf":[{"$ref":"#/$defs/a~1b"},{"$ref":"#/$defs/c~0d"},{"$ref":"#/%24defs/e%20f"}]})",
       R"({"$defs":{"a/b":{"enum":["a","b","c","d","e"]},"c~d":{"enum":["a","b","c","d","e"]},"e f":{"enum":["a","b","c","d","e"]},"g":{"enum":["c","d","e"]}},"oneOf":[{"$ref":"#/$defs/a~1b"},{"$ref":"#/$defs/c~0d"},{"$ref":"#/%24defs/e%20f"}]})"},
      {"a reference into an array and above an enum",
       R"({"allOf":[{"properties":{"s":{"enum":["a","b","c","d","e"]}}},{"enum":["a","b","c","d","e"]}],
          "oneOf":[{"$ref":"#/allOf/0"}]})",
       R"({"allOf":[{"properties":{"s":{"enum":["a","b","c","d","e"]}}},{"enum":["c","d","e"]}],"oneOf":[{"$ref":"#/allOf/0"}]})"},
      {"a reference to itself ends",
       R"({"$defs":{"a":{"enum":["a","b","c","d","e"],"oneOf":[{"$ref":"#/$defs/a"}]}}})", nullptr},
      {"\"#\" is the whole schema",
       R"({"properties":{"x":{"enum":["a","b","c","d","e"]},"y":{"not":{"$ref":"#"}}}})", nullptr},
      {"references relative to inputSchema",
       R"({"inputSchema":{"$defs":{"c":{"enum":["a","b","c","d","e"]}},"oneOf":[{"$ref":"#/$defs/c"}]},"name":"t"})",
       nullptr},
      {"unresolved and non-local references protect nothing",
       R"({"$defs":{"c":{"enum":["a","b","c","d","e"]}},
          "oneOf":[{"$ref":"#/$defs/missing"},{"$ref":"other.json#/$defs/c"},{"$ref":"#c"},{"$ref":"#/$defs/c/enum/9"}]})",
       R"({"$defs":{"c":{"enum":["c","d","e"]}},"oneOf":[{"$ref":"#/$defs/missing"},{"$ref":"other.json#/$defs/c"},{"$ref":"#c"},{"$ref":"#/$defs/c/enum/9"}]})"},
      {"anyOf and allOf narrowed as before",
       R"({"allOf":[{"enum":["a","b","c","d","e"]}],"anyOf":[{"enum":["a","b","c","d","e"]},{"$ref":"#/$defs/x"}],
          "$defs":{"x":{"enum":["a","b","c","d","e"]}}})",
       R"({"$defs":{"x":{"enum":["c","d","e"]}},"allOf":[{"enum":["c","d","e"]}],"anyOf":[{"enum":["c","d","e"]},{"$ref":"#/$defs/x"}]})"},
  };
  // red, green and cyan are scored so that the four-colour enum under oneOf would shrink to three
  // if it were touched. c, d and e do the same for every five-value enum.
  const ScoreMap scores{{"c", 0.9}, {"d", 0.8}, {"e", 0.7}, {"red", 0.9}, {"green", 0.8}, {"cyan", 0.7}};
  for (const Row& row : rows) {
    // A nullptr expectation is compared against the input put through parse and text, so only
    // formatting is normalised.
    const std::string expected = row.expected != nullptr ? row.expected : text(parse(row.value));
    // Run first without a preserve set.
    EXPECT_EQ(filtered(row.value, scores, std::nullopt), expected) << row.name;
    // Left whole means no preserve reordering either.
    if (row.expected == nullptr) {
      // A preserve set holding "e" and "blue" would move those values to the front of any enum
      // that gets filtered. The output staying unchanged shows these enums were not processed at
      // all.
      EXPECT_EQ(filtered(row.value, scores, TextSet{"e", "blue"}), expected) << row.name;
    }
  }
}

// NaN scores (reachable through the score text "nan") sort after every number
// and keep enum order among themselves; NaN never reaches the threshold.
TEST_F(EnumFilterTest, NanHasOnePlaceAfterEveryNumber) {
  struct Row {
    const char* name;
    ScoreMap scores;
    const char* expected;
  };
  const char* five = R"({"enum": ["a", "b", "c", "d", "e"]})";
  // In the last row, a .9 and b .8 reach the threshold but the NaNs never do. The floor then takes
  // the first NaN in enum order, c. In the row before it, a, b and e reach the threshold, so no
  // NaN is needed.
  const Row rows[] = {
      {"NaN after unscored values", {{"a", kNaN}, {"b", 0.0}}, R"({"enum":["b","c","d"]})"},
      {"NaN after a negative score", {{"a", kNaN}, {"b", -5.0}, {"c", 0.9}}, R"({"enum":["c","d","e"]})"},
      {"NaNs keep enum order", {{"a", kNaN}, {"b", kNaN}, {"c", kNaN}, {"d", kNaN}, {"e", kNaN}},
       R"({"enum":["a","b","c"]})"},
      {"NaN never reaches the threshold", {{"a", 0.9}, {"b", 0.8}, {"c", kNaN}, {"d", kNaN}, {"e", 0.7}},
       R"({"enum":["a","b","e"]})"},
      {"NaN among the best three forces the floor", {{"a", 0.9}, {"b", 0.8}, {"c", kNaN}, {"d", kNaN}, {"e", kNaN}},
       R"({"enum":["a","b","c"]})"},
  };
  for (const Row& row : rows) {
    // Only the enum from `five` is used here, so every row differs in its scores alone.
    EXPECT_EQ(filtered(five, row.scores, std::nullopt), row.expected) << row.name;
    // The same input always gives the same result.
    EXPECT_EQ(filtered(five, row.scores, std::nullopt), filtered(five, row.scores, std::nullopt)) << row.name;
  }
  // A long enum with mixed NaN scores stays a valid ordering (a strict weak
  // order is what stable_sort needs; under the sanitizers a broken one shows).
  JsonValue big = JsonValue::object();
  big["enum"] = JsonValue::array();
  ScoreMap scores;
  for (int i = 0; i < 200; ++i) {
    big["enum"].push_back(i);
    // Every third value scores NaN. The rest take i % 17, which gives many ties, so the comparator
    // sees NaN against NaN, NaN against numbers and equal numbers in one sort.
    scores[std::to_string(i)] = i % 3 == 0 ? kNaN : static_cast<double>(i % 17);
  }
  retrieve::filter_and_sort_enums(big, scores, nullptr);
  // The floor guarantees at least three values even though most scores fall below the threshold.
  ASSERT_GE(big["enum"].size(), 3u);
  bool seen_nan = false;
  // Starting from +inf lets the first non-NaN score pass the descending check.
  double last = kInf;
  for (const JsonValue& v : big["enum"]) {
    // The score is looked up by the value's decimal text, the same key the filter used for the
    // integer value.
    const double score = scores[std::to_string(v.get<int>())];
    if (std::isnan(score)) {
      seen_nan = true;
      continue;
    }
    // Once a NaN has been seen, every later value must be NaN too.
    EXPECT_FALSE(seen_nan) << "number after NaN";
    // Non-NaN scores must never increase along the result.
    EXPECT_LE(score, last);
    last = score;
  }
}

// The threshold is read from the runtime config when the filter is called, so setting it before
// the call is enough.
TEST_F(EnumFilterTest, ThresholdReadFromRuntimeDefaults) {
  runtime_config::RuntimeConfig config;
  // With the threshold at 0.05, scores that the default would drop now count.
  config.enum_score = 0.05;
  runtime_config::configure(config);
  // a .9, c .1 and e .06 reach 0.05, so exactly these three stay, ordered by score.
  EXPECT_EQ(filtered(R"({"enum": ["a", "b", "c", "d", "e"]})", {{"a", 0.9}, {"c", 0.1}, {"e", 0.06}}, std::nullopt),
            R"({"enum":["a","c","e"]})");
  // b scores exactly 0.05 and is kept, so reaching the threshold includes equality. This gives
  // four values, with b last.
  EXPECT_EQ(filtered(R"({"enum": ["a", "b", "c", "d", "e"]})",
                     {{"a", 0.9}, {"b", 0.05}, {"c", 0.1}, {"e", 0.06}}, std::nullopt),
            R"({"enum":["a","c","e","b"]})");
}

TEST_F(EnumFilterTest, FixtureToolSchema) {
  // The recomposed search tool: its required "mode" enum and the nested "kind"
  // enum are both filtered, "2" (string) scoring the number 2.
  const auto catalog = retrieve::DecomposedCatalog::from_catalog_dict(policies_fixture::catalog_dict());
  JsonValue tool = retrieve::deep_merge(*catalog.find("schemas/decomposed/search.json"),
                                        retrieve::climb_and_merge("schemas/decomposed/search/filter/kind.json",
                                                                  catalog));
  // The score is keyed "2" as text, so it applies to the number 2 in the mode enum.
  retrieve::filter_and_sort_enums(tool, {{"2", 0.9}, {"code", 0.4}}, nullptr);
  const JsonValue& properties = tool.at("inputSchema").at("properties");
  // 2 moves to the front. "fast" and "deep" are unscored and keep their enum order.
  EXPECT_EQ(text(properties.at("mode").at("enum")), R"([2,"fast","deep"])");
  // Only "code" is scored, so it leads the two-value kind enum.
  EXPECT_EQ(text(properties.at("filter").at("properties").at("kind").at("enum")), R"(["code","doc"])");
}

}  // namespace
