#pragma once

// The tiny catalog shared by the policy and retrieval tests, built through the
// catalog build: "search" (required query and mode with an enum, optional
// filter holding an optional kind with an enum) and "mcp__srv__x" (required
// level with an enum, optional note).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json_testing.hpp"
#include "build.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace policies_fixture {

using json_testing::parse;
using json_testing::text;

inline std::vector<JsonValue> parse_list(std::string_view text) {
  const JsonValue value = parse(text);
  return value.is_array() ? value.get<std::vector<JsonValue>>() : std::vector<JsonValue>{};
}


inline std::vector<JsonValue> tool_definitions() {
  const auto file = support::files::read_text(std::filesystem::path(KELVO_FIXTURES_DIR) / "policies" / "tools.json");
  EXPECT_TRUE(file.has_value());
  return parse_list(file.value_or("[]"));
}

inline build::CatalogIndex catalog_index() { return tool_entries::build_catalog_from_tools(tool_definitions()); }

// The build's catalog dict, file paths under "catalog/".
inline JsonValue catalog_dict() { return catalog_index().to_catalog_dict_with_prefix("catalog"); }

// The "json" chunk of the dict whose file path ends with `key_tail`
// (e.g. "search/filter.json").
inline JsonValue json_chunk(const JsonValue& dict, std::string_view key_tail) {
  const std::string wanted = "catalog/schemas/decomposed/" + std::string(key_tail);
  for (const JsonValue& chunk : dict.at("json")) {
    if (chunk.at("file_path").get<std::string>() == wanted) return chunk;
  }
  ADD_FAILURE() << "no chunk " << wanted;
  return JsonValue();
}

template <class Set>
std::vector<std::string> sorted(const Set& set) {
  std::vector<std::string> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace policies_fixture
