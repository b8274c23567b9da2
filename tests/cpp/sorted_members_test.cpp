// The member container of JsonValue objects must behave as the std::map it
// replaced: the same members in the same order after any sequence of the
// operations our code and the JSON library use. The blocks values keep their
// parts in may be freed by another thread than the one that made them.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/sorted_members.hpp"

namespace {

using Members = support::json::SortedMembers<std::string, int>;
using Reference = std::map<std::string, int, std::less<>>;

std::vector<std::pair<std::string, int>> listed(const Members& members) { return {members.begin(), members.end()}; }
std::vector<std::pair<std::string, int>> listed(const Reference& map) { return {map.begin(), map.end()}; }

TEST(SortedMembers, RandomOperationsMatchStdMap) {
  std::mt19937 random(7);
  // Keys that sort by bytes: upper case before lower case, "\xc3\xa9" after ASCII.
  const std::vector<std::string> keys = {"", "a", "B", "b", "ab", "a\x01", "\xc3\xa9", "z", "Z", "10", "9", "aa"};
  Members members;
  Reference map;
  for (int step = 0; step < 5000; ++step) {
    const std::string& key = keys[random() % keys.size()];
    const int value = static_cast<int>(random() % 100);
    switch (random() % 9) {
      case 0: {
        const auto [it, inserted] = members.emplace(key, value);
        const auto [ref, ref_inserted] = map.emplace(key, value);
        ASSERT_EQ(inserted, ref_inserted);
        ASSERT_EQ(it->second, ref->second);
        break;
      }
      case 1:
        ASSERT_EQ(members.try_emplace(key, value).second, map.try_emplace(key, value).second);
        break;
      case 2:
        ASSERT_EQ(members.insert_or_assign(key, value).second, map.insert_or_assign(key, value).second);
        break;
      case 3:
        members[key] += value;
        map[key] += value;
        break;
      case 4:
        ASSERT_EQ(members.erase(key), map.erase(key));
        break;
      case 5: {
        const auto it = members.find(std::string_view(key));
        const auto ref = map.find(std::string_view(key));
        ASSERT_EQ(it == members.end(), ref == map.end());
        if (ref != map.end()) {
          ASSERT_EQ(it->second, ref->second);
        }
        ASSERT_EQ(members.count(key), map.count(key));
        ASSERT_EQ(members.contains(key.c_str()), map.contains(key.c_str()));
        break;
      }
      case 6:
        members.emplace_hint(members.end(), key, value);
        map.emplace_hint(map.end(), key, value);
        break;
      case 7: {
        // Ranges keep the first of equal keys and never replace a member.
        const std::vector<std::pair<std::string, int>> added = {{key, value}, {keys[random() % keys.size()], 1},
                                                                 {key, value + 1}};
        members.insert(added.begin(), added.end());
        map.insert(added.begin(), added.end());
        break;
      }
      case 8:
        if (!map.empty()) {
          const std::size_t at = random() % map.size();
          members.erase(std::next(members.begin(), static_cast<std::ptrdiff_t>(at)));
          map.erase(std::next(map.begin(), static_cast<std::ptrdiff_t>(at)));
        }
        break;
    }
    ASSERT_EQ(listed(members), listed(map)) << "step " << step;
  }
}

TEST(SortedMembers, WholeListsAndLiterals) {
  // From a list: sorted, the last of equal keys stays (as a parser reads a
  // duplicate key); from a range or literal: the first stays (as std::map).
  EXPECT_EQ(listed(Members::from_unsorted({{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"a", 5}})),
            (std::vector<std::pair<std::string, int>>{{"a", 5}, {"b", 3}, {"c", 4}}));
  EXPECT_EQ(listed(Members{{"b", 1}, {"a", 2}, {"b", 3}}), (std::vector<std::pair<std::string, int>>{{"a", 2}, {"b", 1}}));
  EXPECT_EQ(listed(Members::from_unsorted({})), (std::vector<std::pair<std::string, int>>{}));
  Members members{{"x", 1}};
  EXPECT_THROW(members.at("y"), std::out_of_range);
  EXPECT_EQ(members.at("x"), 1);
}

TEST(SortedMembers, JsonObjectsKeepByteOrderAndTheLastDuplicate) {
  const auto parsed = support::json::parse(R"({"b": 1, "B": 2, "\u00e9": 3, "a": 4, "b": 5, "": 6})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(support::json::to_string(*parsed), "{\"\":6,\"B\":2,\"a\":4,\"b\":5,\"\xc3\xa9\":3}");
  JsonValue built = JsonValue::object();
  for (const char* key : {"z", "m", "a", "m"}) built[key] = key;
  built.erase("z");
  EXPECT_EQ(support::json::to_string(built), R"({"a":"a","m":"m"})");
  EXPECT_TRUE(built.contains("a"));
  EXPECT_EQ(built.count("z"), 0u);
}

TEST(SortedMembers, ValuesMadeOnOneThreadAndDroppedOnAnother) {
  const JsonValue model = *support::json::parse(R"({"a": [1, "two", {"b": "three"}], "c": {"d": [[], {}]}})");
  std::vector<JsonValue> handed;
  std::mutex mutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<JsonValue> made(5000, model);
      made.resize(100);  // most dropped here
      const std::lock_guard lock(mutex);
      for (JsonValue& value : made) handed.push_back(std::move(value));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const JsonValue& value : handed) ASSERT_EQ(support::json::to_string(value), support::json::to_string(model));
  handed.clear();  // dropped on this thread
  const JsonValue again = model;
  EXPECT_EQ(support::json::to_string(again), support::json::to_string(model));
}

}  // namespace
