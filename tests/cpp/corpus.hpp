#pragma once

// The example corpus (examples/data/mcp-tools.json) for tests over real tool
// definitions: names repeat across servers, enum values hold "/", schemas
// nest arrays of objects and use anyOf and oneOf.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/files.hpp"
#include "support/json.hpp"

namespace corpus {

// Every server's tools, in file order.
inline std::vector<JsonValue> tools() {
  const auto text = support::files::read_text(std::filesystem::path(KELVO_CORPUS_DIR) / "mcp-tools.json");
  EXPECT_TRUE(text.has_value()) << "corpus missing";
  const auto value = support::json::parse(text.value_or("null"));
  std::vector<JsonValue> out;
  const JsonValue* servers = value ? support::json::find(*value, "servers") : nullptr;
  if (servers == nullptr || !servers->is_array()) return out;
  for (const JsonValue& server : *servers) {
    const JsonValue* list = support::json::find(server, "tools");
    if (list != nullptr && list->is_array()) out.insert(out.end(), list->begin(), list->end());
  }
  return out;
}

}  // namespace corpus
