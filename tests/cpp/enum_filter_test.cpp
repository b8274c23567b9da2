// Enum filtering sorts only the values that have a score: the order must be
// the stable sort by falling score (NaN last) of all of them, as written out
// here, for any mix of scores, preserved values and thresholds.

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

using json_testing::text;

// The rule as defined: preserved values first in enum order, the rest sorted
// stably by falling score, cut to the values reaching the threshold when the
// best three all do, else to the best three.
JsonValue filtered_by_definition(const JsonValue& array, const retrieve::ScoreMap& scores,
                                 const policies::TextSet* preserve, double threshold) {
  std::vector<JsonValue> kept;
  std::vector<std::pair<JsonValue, double>> rest;
  for (const JsonValue& element : array) {
    const std::string key = json_util::value_to_string(element);
    if (preserve != nullptr && preserve->contains(key)) {
      kept.push_back(element);
      continue;
    }
    const auto it = scores.find(key);
    rest.emplace_back(element, it != scores.end() ? it->second : 0.0);
  }
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) {
    if (std::isnan(a.second)) return false;
    if (std::isnan(b.second)) return true;
    return a.second > b.second;
  });
  const std::size_t floor = std::min<std::size_t>(3, rest.size());
  std::size_t keep = floor;
  const auto reaches = [&](const auto& v) { return v.second >= threshold; };
  if (std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(floor), reaches)) {
    keep = static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), reaches) - rest.begin());
  }
  for (std::size_t i = 0; i < keep; ++i) kept.push_back(rest[i].first);
  return JsonValue(std::move(kept));
}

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
      if (random() % 2 == 0) scores[std::to_string(k)] = picks[random() % std::size(picks)];
      if (random() % 2 == 0) scores[std::string(1, static_cast<char>('a' + k))] = picks[random() % std::size(picks)];
    }
    policies::TextSet preserve;
    if (random() % 3 == 0) preserve = {"1", "b"};
    const double threshold = round % 2 == 0 ? 0.2 : 0.0;
    JsonValue holder = JsonValue::object();
    holder["enum"] = array;
    const JsonValue expected = filtered_by_definition(array, scores, preserve.empty() ? nullptr : &preserve, threshold);
    // filter_and_sort_enums reads its threshold from the runtime defaults.
    runtime_config::RuntimeConfig config;
    config.enum_score = threshold;
    runtime_config::configure(config);
    retrieve::filter_and_sort_enums(holder, scores, preserve.empty() ? nullptr : &preserve);
    ASSERT_EQ(text(holder["enum"]), text(expected)) << text(array);
  }
  runtime_config::configure({});
}

}  // namespace
