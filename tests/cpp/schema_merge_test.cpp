// Merges whose new members wait beside their objects against the same merges
// putting each member in where it falls: the results are the same text.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json_testing.hpp"
#include "support/schema_merge.hpp"

namespace {

namespace merge = support::schema_merge;
using json_testing::text;

// Values in the shapes files merge in: objects over a few names, so members
// meet often; arrays of branches with padding; scalars where objects were.
JsonValue random_value(std::mt19937& random, int depth) {
  static const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  static const char* const lists[] = {"allOf", "anyOf", "oneOf", "items"};
  const unsigned kind = depth > 3 ? random() % 3 : random() % 8;
  if (kind == 0) return JsonValue(static_cast<std::uint64_t>(random() % 3));
  if (kind == 1) return JsonValue("s");
  if (kind == 2) return JsonValue(false);
  JsonValue object = JsonValue::object();
  for (std::size_t n = random() % 6; n > 0; --n) {
    if (random() % 4 == 0) {
      const char* list = lists[random() % 4];
      JsonValue branches = JsonValue::array();
      for (std::size_t b = 1 + random() % 3; b > 0; --b) {
        if (random() % 3 == 0) {
          branches.push_back(merge::padding(list));
        } else {
          branches.push_back(random_value(random, depth + 1));
        }
      }
      object[list] = std::move(branches);
    } else {
      object[names[random() % 10]] = random_value(random, depth + 1);
    }
  }
  return object;
}

// Every member waits that can (an object of any size, a key before its last
// member), so the small values here take the road of wide ones.
TEST(SchemaMerge, MembersWaitingBesideTheirObjectsMergeAsInPlace) {
  std::mt19937 random(41);
  std::size_t rounds_with_branches = 0;
  for (int round = 0; round < 2000; ++round) {
    const merge::Strays strays = round % 2 == 0 ? merge::Strays::gather : merge::Strays::apart;
    std::vector<JsonValue> overlays;
    for (std::size_t n = 1 + random() % 6; n > 0; --n) overlays.push_back(random_value(random, 0));
    JsonValue in_place = random_value(random, 0);
    JsonValue waiting = in_place;
    merge::AddedMembers added(0);
    for (const JsonValue& overlay : overlays) {
      merge::merge_into(in_place, JsonValue(overlay), strays);
      merge::merge_into(waiting, JsonValue(overlay), strays, added);
    }
    added.settle();
    const std::string expected = text(in_place);
    if (expected.find("Of\":[") != std::string::npos) ++rounds_with_branches;
    ASSERT_EQ(text(waiting), expected) << "round " << round;
  }
  EXPECT_GT(rounds_with_branches, 500u);
}

// Members waiting inside a value that is replaced go with it; an object made
// again where it was starts with none.
TEST(SchemaMerge, ReplacedValuesTakeTheirWaitingMembersAlong) {
  struct Row {
    const char* name;
    std::vector<const char*> overlays;
    const char* expected;
  };
  const Row rows[] = {
      {"object replaced by a scalar, then made again",
       {R"({"p": {"z": 1}})", R"({"p": {"a": 1}})", R"({"p": 0})", R"({"p": {"b": 2}})"},
       R"({"p":{"b":2}})"},
      {"branch replaced by branches of another kind",
       {R"({"anyOf": [{"z": 1}, false]})", R"({"anyOf": [{"a": 1}, false]})", R"({"anyOf": ["x"]})",
        R"({"anyOf": [{"b": 2}]})"},
       R"({"anyOf":[{"b":2}]})"},
      {"branches gathered, each with a waiting member",
       {R"({"oneOf": [{"z": 1}, {"y": 1}, false]})", R"({"oneOf": [{"a": 1}, {"b": 1}, false]})",
        R"({"oneOf": [false, false, {"c": 3}]})"},
       R"({"oneOf":[{"a":1,"b":1,"c":3,"y":1,"z":1}]})"},
      {"old one-element file finds its branch by a waiting member",
       {R"({"anyOf": [{"z": 1}, {"y": 1}]})", R"({"anyOf": [{"a": 1}, false]})", R"({"anyOf": [{"a": 2}]})"},
       R"({"anyOf":[{"a":2,"z":1},{"y":1}]})"},
  };
  for (const Row& row : rows) {
    JsonValue in_place = JsonValue::object();
    JsonValue waiting = JsonValue::object();
    merge::AddedMembers added(0);
    for (const char* overlay : row.overlays) {
      merge::merge_into(in_place, json_testing::parse(overlay), merge::Strays::gather);
      merge::merge_into(waiting, json_testing::parse(overlay), merge::Strays::gather, added);
    }
    added.settle();
    EXPECT_EQ(text(in_place), row.expected) << row.name;
    EXPECT_EQ(text(waiting), row.expected) << row.name;
  }
}

}  // namespace
