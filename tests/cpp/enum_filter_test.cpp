// Enum filtering sorts only the values that have a score: the order must be
// the stable sort by falling score (NaN last) of all of them, as written out
// here, for any mix of scores, preserved values and thresholds. And it reads
// keywords only where a schema stands: which enums it leaves whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json_testing.hpp"
#include "json_util.hpp"
#include "retrieve.hpp"
#include "runtime_config.hpp"

namespace {

using json_testing::parse;
using json_testing::text;

// The rule as defined: preserved values first in enum order, the rest sorted
// stably by falling score, cut to the values reaching the threshold when the
// best three all do, else to the best three.
JsonValue filtered_by_definition(const JsonValue& array, const retrieve::ScoreMap& scores,
                                 const policies::TextSet* preserve, double threshold) {
  // Preserved values go first, in enum order. The scored rest are appended only after sorting and
  // cutting, so preserved values never count toward the floor or the threshold.
  std::vector<JsonValue> kept;
  std::vector<std::pair<JsonValue, double>> rest;
  for (const JsonValue& element : array) {
    // Values match scores and the preserve set by their value_to_string text. So the number 1 and
    // the string "1" share one score, and "1" in the preserve set covers both.
    const std::string key = json_util::value_to_string(element);
    if (preserve != nullptr && preserve->contains(key)) {
      kept.push_back(element);
      continue;
    }
    const auto it = scores.find(key);
    // A value with no score sorts as 0.0.
    rest.emplace_back(element, it != scores.end() ? it->second : 0.0);
  }
  // A NaN is never ordered before anything, and any non-NaN is ordered before a NaN. Because the
  // sort is stable, NaNs end up last in their enum order. Equal scores, including 0.0 and -0.0,
  // also keep enum order.
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
    if (std::isnan(a.second)) return false;
    if (std::isnan(b.second)) return true;
    return a.second > b.second;
  });
  // The floor is three values, or all of them when fewer than three are left.
  const std::size_t floor = std::min<std::size_t>(3, rest.size());
  std::size_t keep = floor;
  const auto reaches = [&](const auto& v) { return v.second >= threshold; };
  // If every floor value reaches the threshold, the cut moves down to the first value below it;
  // otherwise exactly the floor is kept. With threshold 0.2, the sorted scores 0.9, 0.5, 0.3,
  // 0.25, 0.1 keep four. The scores 0.9, 0.5, 0.1 keep three. An empty rest keeps none. A NaN
  // never reaches the threshold, so a NaN among the best three holds the cut to the floor.
  if (std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(floor), reaches)) {
    keep = static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), reaches) - rest.begin());
  }
  for (std::size_t i = 0; i < keep; ++i) kept.push_back(rest[i].first);
  return JsonValue(std::move(kept));
}

// Random enums of up to eleven values, mixing numbers 0–7 and letters a–h. About half the keys get
// scores that include signed zeros, NaN and both infinities. The preserve set is {"1","b"} in one
// round of three, and the threshold alternates between 0.2 and 0.0. The filter's result is
// compared with the reference as JSON text.
TEST(EnumFilter, AnyScoresSortAsTheStableSortOfAll) {
  std::mt19937 random(5);
  const double picks[] = {0.0, -0.0, 0.9, 0.1, 0.2, -0.5, 1.0, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (int round = 0; round < 2000; ++round) {
    JsonValue array = JsonValue::array();
    const std::size_t size = random() % 12;
    for (std::size_t i = 0; i < size; ++i) {
      if (random() % 2 == 0) {
        array.push_back(static_cast<std::uint64_t>(random() % 8));
      } else {
        array.push_back(std::string(1, static_cast<char>('a' + random() % 8)));
      }
    }
    retrieve::ScoreMap scores;
    for (int k = 0; k < 8; ++k) {
      // Score keys "0".."7" are the value_to_string texts of the numeric enum values, so they
      // score those numbers as well as any equal strings.
      if (random() % 2 == 0) scores[std::to_string(k)] = picks[random() % std::size(picks)];
      if (random() % 2 == 0) scores[std::string(1, static_cast<char>('a' + k))] = picks[random() % std::size(picks)];
    }
    policies::TextSet preserve;
    if (random() % 3 == 0) preserve = {"1", "b"};
    const double threshold = round % 2 == 0 ? 0.2 : 0.0;
    JsonValue holder = JsonValue::object();
    holder["enum"] = array;
    // An empty preserve set is passed as nullptr both here and below, so rounds without a set
    // exercise the null path.
    const JsonValue expected = filtered_by_definition(array, scores, preserve.empty() ? nullptr : &preserve, threshold);
    // filter_and_sort_enums reads its threshold from the runtime defaults.
    runtime_config::RuntimeConfig config;
    config.enum_score = threshold;
    runtime_config::configure(config);
    retrieve::filter_and_sort_enums(holder, scores, preserve.empty() ? nullptr : &preserve);
    ASSERT_EQ(text(holder["enum"]), text(expected)) << text(array);
  }
  // Resets the runtime defaults so later tests do not run with this test's threshold.
  runtime_config::configure({});
}

// `shape` with every <W> the five-value enum, and every <N> the same enum,
// or, with `narrowed`, that enum narrowed by a score on "e".
std::string with_enums(std::string shape, bool narrowed) {
  // <W> is always the full five-value enum. <N> is narrowed to ["e","a","b"]: "e" scores 0.9 and
  // moves first, and the unscored a and b fill the three-value floor because the unscored values
  // fall short of the threshold in force.
  for (const auto& [marker, stand_in] : {std::pair{"<W>", R"(["a","b","c","d","e"])"},
                                         std::pair{"<N>", narrowed ? R"(["e","a","b"])" : R"(["a","b","c","d","e"])"}}) {
    // Each search resumes at the replaced spot. The inserted text holds no marker, so this cannot
    // loop, and 3 is the marker length.
    for (std::size_t at = shape.find(marker); at != std::string::npos; at = shape.find(marker, at)) {
      shape.replace(at, 3, stand_in);
    }
  }
  return shape;
}

// Keywords count only among a schema object's own members: a property, a
// definition or a pattern named like a keyword is a name, and the values of
// "const", "default" and "examples" are data. Enums below "oneOf", a
// condition, a negation, "contains" with "maxContains", and whatever a
// reference from there reaches, stay whole (<W>); the others are narrowed
// (<N>).
TEST(EnumFilter, KeywordsOnlyWhereASchemaStands) {
  struct Row {
    std::string name;
    std::string shape;
  };
  std::vector<Row> rows;
  // Each keyword gives two rows. First, a property named like the keyword, where both enums are
  // narrowed because a property name is not a keyword. Second, the same name below oneOf, where
  // the $defs enum it references stays whole and the sibling m is narrowed. "enum" is in the list
  // so that a property named enum is also read as a name.
  for (const char* keyword : {"not", "if", "then", "else", "oneOf", "dependencies", "dependentSchemas",
                              "dependentRequired", "enum"}) {
    const std::string name = std::string("a property named ") + keyword;
    rows.push_back({name, std::string(R"({"type":"object","properties":{")") + keyword +
                              R"(":{"type":"object","properties":{"x":{"enum":<N>}}},"mode":{"enum":<N>}}})"});
    rows.push_back({name + ", below oneOf", std::string(R"({"oneOf":[{"properties":{")") + keyword +
                                                R"(":{"$ref":"#/$defs/E"}}},{"type":"null"}],"$defs":{"E":{"enum":<W>}},
                                                "properties":{"m":{"enum":<N>}}})"});
  }
  // These rows cover data values that hold keywords and both forms of dependencies. They also
  // cover contains with and without maxContains, and every way of referring: anchors,
  // fragment-only $id, $dynamicRef, $recursiveRef, an absolute URI against the root's $id, and
  // pointers read within an $id sub-schema. Where F is narrowed beside a whole E, only the
  // referenced definition is protected.
  const Row more[] = {
      {"a definition, a pattern and a bundled definition named like keywords",
       R"({"$defs":{"not":{"enum":<N>}},"definitions":{"oneOf":{"enum":<N>}},"patternProperties":{"if":{"enum":<N>}},
          "properties":{"m":{"enum":<N>}}})"},
      {"a property named dependencies beside an enum",
       R"({"type":"object","required":["mode","dependencies"],"properties":{
          "dependencies":{"type":"array","items":{"type":"string"}},"mode":{"type":"string","enum":<N>}}})"},
      {"a real dependencies keeps its object whole",
       R"({"dependencies":{"m":["x"],"x":{"properties":{"y":{"enum":<W>}}}},"properties":{"m":{"enum":<W>}}})"},
      {"an enum inside const", R"({"properties":{"c":{"const":{"enum":<W>}},"m":{"enum":<N>}}})"},
      {"an enum inside default", R"({"properties":{"c":{"default":{"enum":<W>}},"m":{"enum":<N>}}})"},
      {"an enum inside examples", R"({"properties":{"c":{"examples":[{"enum":<W>}]},"m":{"enum":<N>}}})"},
      {"a keyword inside data keeps nothing whole",
       R"({"properties":{"c":{"default":{"not":{},"if":{}},"enum":<N>}}})"},
      {"a reference inside data below oneOf protects nothing",
       R"({"$defs":{"E":{"enum":<N>}},"properties":{"p":{"oneOf":[{"default":{"$ref":"#/$defs/E"}},{"type":"null"}]}}})"},
      {"dependentSchemas: a schema named enum refers to an enum",
       R"({"$defs":{"E":{"enum":<W>},"F":{"enum":<N>}},
          "properties":{"p":{"dependentSchemas":{"enum":{"$ref":"#/$defs/E"}}}}})"},
      {"dependentSchemas: a schema named properties refers to an enum",
       R"({"$defs":{"E":{"enum":<W>},"F":{"enum":<N>}},
          "properties":{"p":{"dependentSchemas":{"properties":{"$ref":"#/$defs/E"}}}}})"},
      {"dependencies: a schema named enum, beside a list of names, refers to an enum",
       R"({"$defs":{"E":{"enum":<W>},"F":{"enum":<N>}},
          "properties":{"p":{"dependencies":{"a":["b"],"enum":{"$ref":"#/$defs/E"}}}}})"},
      {"dependencies: a schema named properties refers to an enum",
       R"({"$defs":{"E":{"enum":<W>},"F":{"enum":<N>}},
          "properties":{"p":{"dependencies":{"properties":{"$ref":"#/$defs/E"}}}}})"},
      {"dependencies: a list of names holds no schema, no reference and no anchor",
       R"({"$defs":{"E":{"enum":<N>}},"properties":{"p":{"dependencies":{"a":[{"$anchor":"L","$ref":"#/$defs/E"}]}},
          "q":{"oneOf":[{"$ref":"#L"},{"$ref":"#/properties/p/dependencies/a/0"},{"type":"null"}]}}})"},
      {"contains with maxContains",
       R"({"properties":{"l":{"type":"array","contains":{"enum":<W>},"maxContains":1},"m":{"enum":<N>}}})"},
      {"contains with maxContains, by a reference",
       R"({"$defs":{"E":{"enum":<W>}},"properties":{"l":{"contains":{"$ref":"#/$defs/E"},"maxContains":2}}})"},
      {"contains without maxContains",
       R"({"properties":{"l":{"type":"array","contains":{"enum":<N>},"minContains":1}}})"},
      {"an anchor from below oneOf",
       R"({"type":"object","required":["p"],"$defs":{"E":{"$anchor":"E","enum":<W>},"F":{"enum":<N>}},
          "properties":{"p":{"oneOf":[{"$ref":"#E"},{"enum":["a","d"]}]}}})"},
      {"an anchor two enums bear, from below oneOf: both stay whole",
       R"({"type":"object","required":["u"],"properties":{"e0":{"$anchor":"E","enum":<W>},"e1":{"$anchor":"E","enum":<W>},
          "m":{"enum":<N>},"u":{"oneOf":[{"type":"object","properties":{"r0":{"$ref":"#E"},"r1":{"$ref":"#E"}}},
          {"type":"string"}]}}})"},
      {"an anchor named inside a sub-schema with its own $id reaches outside it",
       R"({"type":"object","required":["s"],"properties":{"e":{"$anchor":"E","enum":<W>},"m":{"enum":<N>},
          "s":{"$id":"https://x.test/s","oneOf":[{"$ref":"#E"},{"type":"null"}]}}})"},
      {"a fragment-only $id from below oneOf",
       R"({"$defs":{"E":{"$id":"#E","enum":<W>},"F":{"enum":<N>}},"properties":{"p":{"oneOf":[{"$ref":"#E"},{"type":"null"}]}}})"},
      {"$dynamicRef from below oneOf",
       R"({"$defs":{"E":{"$dynamicAnchor":"E","enum":<W>},"F":{"enum":<N>}},
          "properties":{"p":{"oneOf":[{"$dynamicRef":"#E"},{"type":"null"}]}}})"},
      {"$recursiveRef from below oneOf",
       R"({"$recursiveAnchor":true,"properties":{"m":{"enum":<W>},"p":{"oneOf":[{"$recursiveRef":"#"},{"type":"null"}]}}})"},
      {"an absolute reference to the root's $id from below oneOf",
       R"({"$id":"https://example.test/root","$defs":{"E":{"enum":<W>},"F":{"enum":<N>}},
          "properties":{"p":{"oneOf":[{"$ref":"https://example.test/root#/$defs/E"},{"type":"null"}]}}})"},
      {"a pointer inside an $id sub-schema reads from there",
       R"({"$id":"https://example.test/outer","properties":{"p":{"enum":<N>},
          "a":{"$id":"https://example.test/inner","properties":{"p":{"enum":<W>},
               "q":{"oneOf":[{"$ref":"#/properties/p"},{"type":"null"}]}}}}})"},
      {"an $id sub-schema is whole, the root's $id not",
       R"({"$id":"https://example.test/root","properties":{"a":{"$id":"https://example.test/a","enum":<W>},"b":{"enum":<N>}}})"},
      {"plain places and $defs reached from them",
       R"({"$defs":{"E":{"enum":<N>},"G":{"$anchor":"G","enum":<N>}},"properties":{"p":{"$ref":"#/$defs/E"},"g":{"$ref":"#G"},
          "q":{"anyOf":[{"enum":<N>}],"allOf":[{"enum":<N>}]},"r":{"type":"array","items":{"enum":<N>}}}})"},
  };
  rows.insert(rows.end(), std::begin(more), std::end(more));
  // Only "e" is scored, so any enum the filter narrows turns into exactly the <N> narrowed form.
  const retrieve::ScoreMap scores{{"e", 0.9}};
  for (const Row& row : rows) {
    JsonValue value = parse(with_enums(row.shape, false));
    retrieve::filter_and_sort_enums(value, scores, nullptr);
    // The all-whole shape is filtered in place and compared, as JSON text, with the same shape
    // where each <N> is narrowed.
    EXPECT_EQ(text(value), text(parse(with_enums(row.shape, true)))) << row.name;
  }
}

}  // namespace
