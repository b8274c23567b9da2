#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "build.hpp"
#include "json_util.hpp"
#include "paths.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "tool_entries.hpp"

namespace {

// The real tool definitions: names repeat across servers, enum values hold "/",
// schemas nest arrays of objects and use anyOf.
std::vector<JsonValue> corpus_tools() {
  const auto text = support::files::read_text(std::filesystem::path(KELVO_CORPUS_DIR) / "mcp-tools.json");
  EXPECT_TRUE(text.has_value());
  const auto value = support::json::parse(text.value_or("null"));
  std::vector<JsonValue> tools;
  const JsonValue* servers = value ? support::json::find(*value, "servers") : nullptr;
  if (servers == nullptr || !servers->is_array()) return tools;
  for (const JsonValue& server : *servers) {
    const JsonValue* list = support::json::find(server, "tools");
    if (list != nullptr && list->is_array()) tools.insert(tools.end(), list->begin(), list->end());
  }
  return tools;
}

TEST(CatalogCorpus, EveryFileAddressesItsTool) {
  const auto tools = corpus_tools();
  ASSERT_EQ(tools.size(), 200u);
  std::set<std::string> names;
  for (const JsonValue& tool : tools) names.insert(*support::json::find_string(tool, "name"));

  const auto index = tool_entries::build_catalog_from_tools(tools);
  EXPECT_EQ(index.tools.size(), 200u);
  std::size_t md_files = 0;
  std::size_t property_files = 0;
  for (const auto& [key, text] : index.files) {
    if (!key.starts_with("schemas/decomposed/")) continue;
    if (key.ends_with(".md")) {
      // An enum file holds the text its key was made of.
      EXPECT_EQ(key, "schemas/decomposed/" + text + ".md");
      ++md_files;
      continue;
    }
    const auto content = support::json::parse(text);
    ASSERT_TRUE(content.has_value()) << key;
    const std::string id = json_util::value_to_string(content->at("id"));
    EXPECT_EQ(paths::tool_id_from_decomposed_rel(key), id) << key;
    EXPECT_TRUE(names.contains(id)) << key;
    const auto root = paths::get_root_tool_key(key);
    ASSERT_TRUE(root.has_value()) << key;
    EXPECT_TRUE(index.files.contains(*root)) << key;
    if (*root != key) ++property_files;
  }
  EXPECT_GT(md_files, 0u);
  EXPECT_GT(property_files, 0u);

  std::vector<JsonValue> enums;
  for (const JsonValue& entry : index.tools) paths::collect_enums_inner(entry.at("full_schema").at("inputSchema"), enums);
  std::set<std::string> distinct;
  for (const JsonValue& value : enums) distinct.insert(json_util::value_to_string(value));
  EXPECT_EQ(md_files, distinct.size());

  // Without the entries, the tools are counted from the chunks' paths.
  JsonValue dict = index.to_catalog_dict_with_prefix("catalog");
  EXPECT_EQ(dict.at("md").size(), md_files);
  dict.erase("tools");
  EXPECT_EQ(build::catalog_tool_count(dict), names.size());
}

}  // namespace
