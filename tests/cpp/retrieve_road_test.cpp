// The retrieveTools road for a catalog index, as the binding takes it (only
// the files the road reads, each parsed once, the dict made only when read),
// against the road composed literally from its core operations, over the real
// corpus and the synthetic benchmark catalog, under several policy contexts,
// enum lists, score-filter flags and path constants. Results are compared as
// serialised text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "../../bench/synthetic_catalog.hpp"
#include "build.hpp"
#include "json_testing.hpp"
#include "paths.hpp"
#include "policies.hpp"
#include "retrieve.hpp"
#include "runtime_config.hpp"
#include "support/files.hpp"
#include "support/schema_merge.hpp"
#include "tool_entries.hpp"

namespace {

using json_testing::parse;
using json_testing::text;
using policies::PolicyContext;
using policies::ToolPolicy;

using EnumList = std::optional<std::vector<std::string>>;

// The real definitions; the tools of the last four servers renamed as MCP tools.
std::vector<JsonValue> corpus_tools() {
  const auto file = support::files::read_text(std::filesystem::path(KELVO_CORPUS_DIR) / "mcp-tools.json");
  EXPECT_TRUE(file.has_value()) << "corpus missing";
  const JsonValue corpus = parse(file.value_or("{}"));
  std::vector<JsonValue> tools;
  const JsonValue* servers = support::json::find(corpus, "servers");
  if (servers == nullptr || !servers->is_array()) return tools;
  for (std::size_t s = 0; s < servers->size(); ++s) {
    for (JsonValue tool : (*servers)[s].at("tools")) {
      if (s + 4 >= servers->size()) tool["name"] = "mcp__s" + std::to_string(s) + "__" + tool.at("name").get<std::string>();
      tools.push_back(std::move(tool));
    }
  }
  return tools;
}

// The benchmark's tools; every third one an MCP tool.
std::vector<JsonValue> synthetic_tools() {
  std::vector<JsonValue> tools;
  for (std::size_t i = 0; i < 300; ++i) {
    JsonValue tool = synthetic_catalog::make_tool(i);
    if (i % 3 == 1) tool["name"] = "mcp__" + tool.at("name").get<std::string>();
    tools.push_back(std::move(tool));
  }
  return tools;
}

// A search's kept chunks: for every seventh tool its root and up to three of
// its property chunks with scores around the filter's threshold, one of them
// with its content changed, one under another prefix; an unknown file; scored
// enum values.
JsonValue search_results(const JsonValue& dict) {
  JsonValue json = JsonValue::array();
  std::size_t tool = 0;
  std::size_t below = 0;
  std::string current;
  const JsonValue scores[] = {JsonValue(0.9), JsonValue("0.8"), JsonValue(0.5), JsonValue(0.7)};
  for (const JsonValue& chunk : dict.at("json")) {
    const std::string& path = chunk.at("file_path").get_ref<const std::string&>();
    const std::string root = paths::get_root_tool_key(path).value_or("");
    if (root != current) {
      current = root;
      ++tool;
      below = 0;
    }
    if (tool % 7 != 1 || below > 3) continue;
    JsonValue kept = chunk;
    kept["score"] = scores[below];
    if (below == 1) kept["content"]["inputSchema"]["changed"] = true;
    if (below == 2) kept["file_path"] = "/srv/other/" + paths::to_decomposed_key(path).value_or("");
    json.push_back(std::move(kept));
    ++below;
  }
  json.push_back(parse(R"({"file_path": "catalog/schemas/decomposed/nowhere.json", "score": 0.9})"));
  JsonValue md = JsonValue::array();
  std::size_t n = 0;
  for (const JsonValue& chunk : dict.at("md")) {
    if (n++ % 5 != 0) continue;
    JsonValue kept = chunk;
    kept["score"] = 1.0 - static_cast<double>(n % 17) / 20.0;
    md.push_back(std::move(kept));
  }
  JsonValue results = JsonValue::object();
  results["json"] = std::move(json);
  results["md"] = std::move(md);
  return results;
}

// The road as its operations define it, from the catalog's JSON form.
std::vector<JsonValue> composed_road(const PolicyContext& context, const JsonValue& results, const JsonValue& catalog,
                                     const EnumList& enums, bool score_filter) {
  const JsonValue dict = retrieve::resolve_build_catalog(catalog, results);
  const retrieve::DecomposedCatalog decomposed = retrieve::decomposed_catalog_from_value(catalog);
  retrieve::RetrieveOptions options = retrieve::build_process_groups_options(context, dict, decomposed, enums);
  options.score_filter = score_filter;
  const auto [data, overrides] = retrieve::apply_description_reinstate_to_data(context, results, dict);
  return retrieve::retrieve_core(data, decomposed.entries, overrides.entries, options);
}

// The road the binding takes for a catalog that is no index.
std::vector<JsonValue> value_road(const PolicyContext& context, const JsonValue& results, const JsonValue& catalog,
                                  const EnumList& enums, bool score_filter) {
  const auto [dict, decomposed] = retrieve::retrieval_catalogs(catalog, results);
  retrieve::RetrieveOptions options = retrieve::build_process_groups_options(context, dict, decomposed, enums);
  options.score_filter = score_filter;
  return retrieve::retrieve_tools_from_catalog(context, results, dict, decomposed, options);
}

// The index as the binding hands it over: only the files the road reads.
build::CatalogIndex files_read(const build::CatalogIndex& index) {
  const paths::PathConfig config = paths::snapshot();
  build::CatalogIndex out;
  for (const auto& [key, file] : index.files) {
    if (retrieve::road_reads_index_file(key, config)) out.files.emplace(key, file);
  }
  return out;
}

// Sorted, since the tools come in no defined order.
std::vector<std::string> serialised(const std::vector<JsonValue>& tools) {
  std::vector<std::string> out;
  for (const JsonValue& tool : tools) out.push_back(text(tool));
  std::sort(out.begin(), out.end());
  return out;
}

struct Context {
  const char* name;
  PolicyContext context;
};

std::vector<Context> contexts(const std::vector<JsonValue>& tools) {
  const auto everywhere = [](ToolPolicy policy) {
    return PolicyContext::with_overrides(policy, policy, {});
  };
  policies::PerToolPolicies mixed;
  for (std::size_t i = 0; i < tools.size(); i += 2) {
    const ToolPolicy policy = i % 4 == 0 ? ToolPolicy::prune_all_descriptions : ToolPolicy::prune_optional_descriptions;
    mixed.insert_or_assign(tools[i].at("name").get<std::string>(), policy);
  }
  return {
      {"runtime defaults", PolicyContext::from_defaults()},
      {"always_include", everywhere(ToolPolicy::always_include)},
      {"prune_optional_descriptions", everywhere(ToolPolicy::prune_optional_descriptions)},
      {"prune_all_descriptions", everywhere(ToolPolicy::prune_all_descriptions)},
      {"per-tool description policies",
       PolicyContext::with_overrides(ToolPolicy::always_include, ToolPolicy::prune_all, std::move(mixed))},
  };
}

// The search results of the tools' catalog under the current path constants.
JsonValue results_for(const std::vector<JsonValue>& tools) {
  return search_results(tool_entries::build_catalog_from_tools(tools).to_catalog_dict_with_prefix(paths::catalog_prefix()));
}

// Both roads against the composed one: the index road from the index, and
// the road of any other catalog value from the index's catalog dict.
// `alter` may change the index first.
void expect_same_roads(const char* catalog_name, const std::vector<JsonValue>& tools, const JsonValue& results,
                       const std::function<void(build::CatalogIndex&)>& alter = {}) {
  build::CatalogIndex index = tool_entries::build_catalog_from_tools(tools);
  if (alter) alter(index);
  const JsonValue value = index.to_value();
  const JsonValue dict = index.to_catalog_dict_with_prefix(paths::catalog_prefix());
  const build::CatalogIndex read = files_read(index);
  const EnumList lists[] = {std::nullopt, std::vector<std::string>{"v100", "3", "absent"}};
  std::size_t compared = 0;
  for (const Context& c : contexts(tools)) {
    for (const EnumList& enums : lists) {
      for (const bool filter : {false, true}) {
        const auto ran = [&](auto&& road) {
          // The warnings of files not found are part of the result.
          testing::internal::CaptureStderr();
          auto tools_out = serialised(road());
          return std::pair{std::move(tools_out), testing::internal::GetCapturedStderr()};
        };
        const struct {
          const char* road;
          std::pair<std::vector<std::string>, std::string> expected;
          std::pair<std::vector<std::string>, std::string> actual;
        } rows[] = {
            {"index road", ran([&] { return composed_road(c.context, results, value, enums, filter); }),
             ran([&] { return retrieve::retrieve_tools_from_index(c.context, results, read, enums, filter); })},
            {"dict road", ran([&] { return composed_road(c.context, results, dict, enums, filter); }),
             ran([&] { return value_road(c.context, results, dict, enums, filter); })},
        };
        for (const auto& row : rows) {
          const auto& [actual, actual_warnings] = row.actual;
          const auto& [expected, expected_warnings] = row.expected;
          const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
          EXPECT_TRUE(differ.first == actual.end() && differ.second == expected.end())
              << catalog_name << ", " << row.road << ", " << c.name << ", enum list " << enums.has_value()
              << ", score filter " << filter << ": " << actual.size() << " tools against " << expected.size()
              << ", first difference\n  " << (differ.first == actual.end() ? "(none)" : *differ.first)
              << "\nwhere the composed road gives\n  "
              << (differ.second == expected.end() ? "(none)" : *differ.second);
          EXPECT_EQ(actual_warnings, expected_warnings) << catalog_name << ", " << row.road << ", " << c.name;
          // The unknown file of the results scores 0.9.
          if (!filter || runtime_config::snapshot().decomposed_score < 0.9) {
            EXPECT_FALSE(expected_warnings.empty());
          }
          compared += expected.size();
        }
      }
    }
  }
  EXPECT_GT(compared, 200u) << catalog_name;
}

TEST(RetrieveToolsRoad, IndexRoadMatchesTheComposedOperations) {
  for (const auto& [name, tools] : {std::pair{"corpus", corpus_tools()}, std::pair{"synthetic", synthetic_tools()}}) {
    expect_same_roads(name, tools, results_for(tools));
  }
}

TEST(RetrieveToolsRoad, IndexRoadMatchesUnderOtherPathConstants) {
  paths::PathConfig prefix;
  prefix.catalog_prefix = "a/b";
  paths::PathConfig markdown_as_json;
  markdown_as_json.md_ext = ".json";
  const std::vector<JsonValue> tools = corpus_tools();
  // Chunks found under the default constants: with Markdown files taken for
  // JSON ones the dict lists no JSON chunk of its own.
  const JsonValue results = results_for(tools);
  for (const paths::PathConfig& config : {prefix, markdown_as_json}) {
    paths::configure(config);
    expect_same_roads("corpus", tools, results);
  }
  paths::configure({});
}

// Catalog chunks score 1.0: a filter threshold at 1.0 drops the reinstated
// ones too. Decomposed files that are no JSON object are no chunks to
// reinstate, and files the results name among them are not found.
TEST(RetrieveToolsRoad, IndexRoadMatchesWithFilesThatAreNoObjectsAndTheFilterAtTheCatalogScore) {
  const std::vector<JsonValue> tools = synthetic_tools();
  const JsonValue results = results_for(tools);
  const auto spoil = [](build::CatalogIndex& index) {
    std::size_t n = 0;
    for (auto& [key, file] : index.files) {
      if (!key.starts_with("schemas/decomposed/") || !key.ends_with(".json") || n++ % 5 != 0) continue;
      file = n % 3 == 0 ? "[]" : n % 3 == 1 ? "{\"id\": " : "7";
    }
  };
  for (const double threshold : {0.5, 1.0}) {
    runtime_config::RuntimeConfig config;
    config.decomposed_score = threshold;
    runtime_config::configure(config);
    expect_same_roads("synthetic, spoilt", tools, results, spoil);
  }
  runtime_config::configure({});
}

// Contents of odd shapes: members that are objects in one file and numbers in
// another, "description" at every depth, arrays of objects, arrays of branches
// with padding or without, of one length or not. With `few` names, files meet
// at the same places more often.
JsonValue random_content(std::mt19937& random, int depth, bool few = false) {
  static const char* const all_keys[] = {"description", "inputSchema", "properties", "a",    "b",
                                         "type",        "items",       "anyOf",      "allOf"};
  static const char* const few_keys[] = {"description", "a", "anyOf", "items"};
  const std::span<const char* const> keys = few ? std::span<const char* const>(few_keys) : all_keys;
  switch (depth > 3 ? random() % 3 : random() % 6) {
    case 0:
      return JsonValue(static_cast<std::uint64_t>(random() % 3));
    case 1:
      return JsonValue(std::string(1, static_cast<char>('p' + random() % 3)));
    case 2: {
      JsonValue list = JsonValue::array();
      for (std::size_t n = random() % 4; n > 0; --n) {
        switch (random() % 4) {
          case 0:
            list.push_back(false);
            break;
          case 1:
            list.push_back(JsonValue::object());
            break;
          default:
            list.push_back(random_content(random, depth + 1, few));
        }
      }
      return list;
    }
    default: {
      JsonValue object = JsonValue::object();
      for (std::size_t n = random() % 4; n > 0; --n) {
        object[keys[random() % keys.size()]] = random_content(random, depth + 1, few);
      }
      return object;
    }
  }
}

// `value` with members dropped or changed here and there, and array elements
// turned into padding, dropped or added: files that meet at most places.
JsonValue variant_of(const JsonValue& value, std::mt19937& random) {
  if (random() % 10 == 0) return random_content(random, 3, true);
  if (value.is_object()) {
    JsonValue out = JsonValue::object();
    for (const auto& [key, member] : value.items()) {
      if (random() % 4 != 0) out[key] = variant_of(member, random);
    }
    return out;
  }
  if (!value.is_array()) return value;
  JsonValue out = JsonValue::array();
  for (const JsonValue& element : value) {
    switch (random() % 9) {
      case 0:
        break;
      case 1:
      case 2:
        out.push_back(random() % 2 == 0 ? JsonValue(false) : JsonValue::object());
        break;
      case 3:
        // Padding once its description is stripped.
        out.push_back(support::json::parse(R"({"description": "d"})").value());
        break;
      default:
        out.push_back(variant_of(element, random));
    }
  }
  if (random() % 8 == 0) out.push_back(random_content(random, 3, true));
  return out;
}

std::vector<JsonValue> reference_recompose(const JsonValue& results, const retrieve::DecomposedCatalog::Map& catalog,
                                           const retrieve::DecomposedCatalog::Map& overrides);

// Random catalogs of one tool with nested optional files, some retrieved
// twice, recomposed under description policies: the road's merges and
// stripping against the composed operations and the reference merges.
TEST(RetrieveToolsRoad, OddContentsMergeAsComposed) {
  std::mt19937 random(11);
  const char* const files[] = {"t.json", "t/a.json", "t/a/b.json", "t/a/b/c.json", "t/d.json", "t/a/e.json"};
  const PolicyContext contexts[] = {
      PolicyContext::with_overrides(ToolPolicy::prune_optional_descriptions, ToolPolicy::prune_all, {}),
      PolicyContext::with_overrides(ToolPolicy::prune_all_descriptions, ToolPolicy::prune_all, {}),
      PolicyContext::with_overrides(ToolPolicy::prune_optional, ToolPolicy::prune_all, {}),
  };
  for (int round = 0; round < 400; ++round) {
    // Every other round, the files are variants of one schema of branches.
    JsonValue shared;
    if (round % 2 == 1) {
      shared = JsonValue::object();
      for (const char* key : {"anyOf", "items"}) {
        shared[key] = JsonValue::array();
        for (std::size_t n = 1 + random() % 3; n > 0; --n) shared[key].push_back(random_content(random, 1, true));
      }
      shared["a"] = random_content(random, 1, true);
    }
    JsonValue json = JsonValue::array();
    for (const char* file : files) {
      if (random() % 5 == 0) continue;
      JsonValue chunk = JsonValue::object();
      chunk["file_path"] = std::string("catalog/schemas/decomposed/") + file;
      JsonValue content = random() % 6 == 0 ? random_content(random, 3) : JsonValue::object();
      if (content.is_object()) {
        content["inputSchema"] = shared.is_null() ? random_content(random, 1) : variant_of(shared, random);
        if (random() % 2 == 0) content["description"] = "d";
      }
      chunk["content"] = std::move(content);
      json.push_back(std::move(chunk));
    }
    JsonValue dict = JsonValue::object();
    dict["json"] = json;
    JsonValue results = JsonValue::object();
    results["json"] = JsonValue::array();
    for (const JsonValue& chunk : json) {
      for (std::size_t n = random() % 4; n > 1; --n) results["json"].push_back(chunk);
    }
    for (const PolicyContext& context : contexts) {
      testing::internal::CaptureStderr();
      const auto [data, overrides] = retrieve::apply_description_reinstate_to_data(context, results, dict);
      const auto reference = serialised(
          reference_recompose(data, retrieve::decomposed_catalog_from_value(dict).entries, overrides.entries));
      const auto expected = serialised(composed_road(context, results, dict, std::nullopt, false));
      const auto actual = serialised(value_road(context, results, dict, std::nullopt, false));
      testing::internal::GetCapturedStderr();
      ASSERT_EQ(actual, expected) << "round " << round << "\n" << text(dict) << "\n" << text(results);
      ASSERT_EQ(expected, reference) << "round " << round << "\n" << text(dict) << "\n" << text(results);
    }
  }
}

// The recomposition the reference merges define: each tool from its root
// chunk (or the placeholder), each retrieved file climbed and deep-merged in.
// For results without enum scores and a catalog of tools named by their ids.
std::vector<JsonValue> reference_recompose(const JsonValue& results, const retrieve::DecomposedCatalog::Map& catalog,
                                           const retrieve::DecomposedCatalog::Map& overrides) {
  const retrieve::CatalogView view(catalog, &overrides);
  const retrieve::FileGroups grouped = retrieve::group_files(retrieve::extract_input_files(results, false), view);
  std::vector<JsonValue> out;
  for (const auto& [root_key, keys] : grouped.groups) {
    JsonValue tool = view.copy(root_key).value_or(retrieve::tool_shell_from_root_key(root_key));
    for (const std::string& key : keys) {
      if (!grouped.root_keys.contains(key)) tool = retrieve::deep_merge(tool, retrieve::climb_and_merge(key, view));
    }
    tool["name"] = paths::file_stem(root_key);
    tool.erase("id");
    out.push_back(std::move(tool));
  }
  return out;
}

// The roads over `index` (the composed operations, the layered merges, the
// index road) against the reference merges, for `results` under each context.
testing::AssertionResult merge_as_the_reference_merges(const build::CatalogIndex& index, const JsonValue& dict,
                                                       const JsonValue& results,
                                                       std::span<const PolicyContext> contexts) {
  const JsonValue value = index.to_value();
  const retrieve::DecomposedCatalog decomposed = retrieve::DecomposedCatalog::from_catalog_index(index);
  const build::CatalogIndex read = files_read(index);
  for (const PolicyContext& context : contexts) {
    testing::internal::CaptureStderr();
    const auto [data, overrides] = retrieve::apply_description_reinstate_to_data(context, results, dict);
    const auto expected = serialised(reference_recompose(data, decomposed.entries, overrides.entries));
    const std::pair<const char*, std::vector<std::string>> roads[] = {
        {"composed", serialised(composed_road(context, results, value, std::nullopt, false))},
        {"layered", serialised(value_road(context, results, value, std::nullopt, false))},
        {"index", serialised(retrieve::retrieve_tools_from_index(context, results, read, std::nullopt, false))},
    };
    testing::internal::GetCapturedStderr();
    for (const auto& [road, tools] : roads) {
      if (tools != expected) {
        return testing::AssertionFailure() << road << " road: " << testing::PrintToString(tools)
                                           << "\nreference: " << testing::PrintToString(expected);
      }
    }
  }
  return testing::AssertionSuccess();
}

// Input schemas in the shapes unions take: objects with required and optional
// properties, nullable objects, unions nested in unions, arrays of items and
// tuples; descriptions here and there; no enums.
JsonValue random_union_schema(std::mt19937& random, int depth) {
  static const char* const names[] = {"a", "b", "c", "d"};
  static const char* const lists[] = {"allOf", "anyOf", "oneOf"};
  JsonValue schema = JsonValue::object();
  if (random() % 4 == 0) schema["description"] = "d";
  switch (depth > 3 ? 0 : random() % 7) {
    case 0:
      schema["type"] = random() % 2 == 0 ? "string" : "null";
      return schema;
    case 1:
    case 2: {
      schema["type"] = "object";
      JsonValue properties = JsonValue::object();
      JsonValue required = JsonValue::array();
      for (std::size_t n = random() % 4; n > 0; --n) {
        const char* name = names[random() % 4];
        properties[name] = random_union_schema(random, depth + 1);
        if (random() % 3 == 0) required.push_back(name);
      }
      schema["properties"] = std::move(properties);
      if (!required.empty()) schema["required"] = std::move(required);
      return schema;
    }
    case 3:
    case 4: {
      JsonValue branches = JsonValue::array();
      for (std::size_t n = 1 + random() % 3; n > 0; --n) branches.push_back(random_union_schema(random, depth + 1));
      schema[lists[random() % 3]] = std::move(branches);
      return schema;
    }
    case 5:
      schema["type"] = "array";
      schema["items"] = random_union_schema(random, depth + 1);
      return schema;
    default: {
      schema["type"] = "array";
      JsonValue items = JsonValue::array();
      for (std::size_t n = 1 + random() % 3; n > 0; --n) items.push_back(random_union_schema(random, depth + 1));
      schema["items"] = std::move(items);
      return schema;
    }
  }
}

// Random union schemas, random files of them retrieved, sometimes from a
// catalog missing the root or ancestor files: the road's merges, layered and
// stripped of descriptions as they go, against the reference merges.
TEST(RetrieveToolsRoad, UnionSchemasMergeAsTheReferenceMerges) {
  std::mt19937 random(23);
  const PolicyContext contexts[] = {
      PolicyContext::with_overrides(ToolPolicy::prune_optional, ToolPolicy::prune_all, {}),
      PolicyContext::with_overrides(ToolPolicy::prune_optional_descriptions, ToolPolicy::prune_all, {}),
      PolicyContext::with_overrides(ToolPolicy::prune_all_descriptions, ToolPolicy::prune_all, {}),
  };
  std::size_t branch_files = 0;
  for (int round = 0; round < 300; ++round) {
    JsonValue tool = JsonValue::object();
    tool["name"] = "t";
    tool["description"] = "A tool.";
    // One round in five: a union of objects at the top, with the root file
    // left out, so that files of several branches meet without it.
    const bool top_union = round % 5 == 0;
    if (top_union) {
      JsonValue branches = JsonValue::array();
      for (std::size_t n = 2 + random() % 2; n > 0; --n) {
        JsonValue branch;
        do {
          branch = random_union_schema(random, 1);
        } while (!branch.contains("properties"));
        branches.push_back(std::move(branch));
      }
      JsonValue schema = JsonValue::object();
      schema[round % 3 == 0 ? "allOf" : round % 3 == 1 ? "anyOf" : "oneOf"] = std::move(branches);
      tool["input_schema"] = std::move(schema);
    } else {
      tool["input_schema"] = random_union_schema(random, 0);
    }
    build::CatalogIndex index = tool_entries::build_catalog_from_tools({tool});
    if (top_union) index.files.erase("schemas/decomposed/t.json");
    if (random() % 4 == 0) {
      std::erase_if(index.files, [&](const auto& file) {
        return file.first.starts_with("schemas/decomposed/") && random() % 3 == 0;
      });
    }
    const JsonValue dict = index.to_catalog_dict_with_prefix(paths::catalog_prefix());
    JsonValue results = JsonValue::object();
    results["json"] = JsonValue::array();
    for (const JsonValue& chunk : dict.at("json")) {
      if (random() % 2 != 0) continue;
      JsonValue kept = chunk;
      kept.erase("score");
      const std::string content = text(kept.at("content"));
      if (content.find("Of\":[") != std::string::npos || content.find("items\":[") != std::string::npos) ++branch_files;
      results["json"].push_back(std::move(kept));
    }
    // In a search's own order, not key order: where files of several branches
    // meet without the file above them, the order they merge in shows.
    auto& listed = results["json"].get_ref<JsonValue::array_t&>();
    std::ranges::shuffle(listed, random);
    ASSERT_TRUE(merge_as_the_reference_merges(index, dict, results, contexts))
        << "round " << round << "\n" << text(tool) << "\n" << text(results);
  }
  EXPECT_GT(branch_files, 100u);
}

// An object of more optional properties than an object takes in place
// (AddedMembers::kFew), named from a pool twice their number: some wide
// objects themselves, some unions of wide objects, the rest small unions.
JsonValue wide_object_schema(std::mt19937& random, int depth) {
  JsonValue properties = JsonValue::object();
  const std::size_t count = support::schema_merge::AddedMembers::kFew + 2 + random() % 12;
  for (std::size_t n = 0; n < count; ++n) {
    std::string name = "p";
    name += std::to_string(random() % (2 * count));
    switch (depth < 1 ? random() % 10 : 9) {
      case 0:
        properties[name] = wide_object_schema(random, depth + 1);
        break;
      case 1: {
        JsonValue branches = JsonValue::array();
        branches.push_back(wide_object_schema(random, depth + 1));
        branches.push_back(random() % 2 == 0 ? wide_object_schema(random, depth + 1)
                                             : random_union_schema(random, 3));
        properties[name] = JsonValue::object();
        properties[name][random() % 2 == 0 ? "anyOf" : "oneOf"] = std::move(branches);
        break;
      }
      default:
        properties[name] = random_union_schema(random, 2);
    }
  }
  JsonValue schema = JsonValue::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  return schema;
}

// Wide objects whose members come from many files, retrieved in a search's
// order, some twice, from catalogs missing files or whose files were made by
// hand and disagree: the road, whose new members wait beside wide objects,
// against the reference merges, which put each member in where it falls.
TEST(RetrieveToolsRoad, WideObjectsMergeAsTheReferenceMerges) {
  std::mt19937 random(29);
  const PolicyContext contexts[] = {
      PolicyContext::with_overrides(ToolPolicy::prune_optional, ToolPolicy::prune_all, {}),
      PolicyContext::with_overrides(ToolPolicy::prune_optional_descriptions, ToolPolicy::prune_all, {}),
  };
  std::size_t files_merged = 0;
  for (int round = 0; round < 24; ++round) {
    JsonValue tool = JsonValue::object();
    tool["name"] = "t";
    tool["description"] = "A tool.";
    tool["input_schema"] = wide_object_schema(random, 0);
    build::CatalogIndex index = tool_entries::build_catalog_from_tools({tool});
    const int damage = round % 4;  // none, missing files, hand-made files, both
    for (auto it = index.files.begin(); it != index.files.end();) {
      const bool decomposed = it->first.starts_with("schemas/decomposed/") && it->first.ends_with(".json");
      if (decomposed && damage % 2 == 1 && random() % 4 == 0) {
        it = index.files.erase(it);
        continue;
      }
      if (decomposed && damage >= 2 && random() % 3 == 0) {
        it->second = text(variant_of(parse(it->second), random));
      }
      ++it;
    }
    const JsonValue dict = index.to_catalog_dict_with_prefix(paths::catalog_prefix());
    JsonValue results = JsonValue::object();
    results["json"] = JsonValue::array();
    for (const JsonValue& chunk : dict.at("json")) {
      if (random() % 3 == 0) continue;
      JsonValue kept = chunk;
      kept.erase("score");
      for (std::size_t n = random() % 6 == 0 ? 2 : 1; n > 0; --n) results["json"].push_back(kept);
    }
    files_merged += results["json"].size();
    std::ranges::shuffle(results["json"].get_ref<JsonValue::array_t&>(), random);
    ASSERT_TRUE(merge_as_the_reference_merges(index, dict, results, contexts))
        << "round " << round << "\n" << text(tool) << "\n" << text(results);
  }
  EXPECT_GT(files_merged, 4000u) << files_merged;
}

// A wide object given members by one file and replaced by a later one's
// value, then made again by a third: it comes back with the third file's
// members alone, by each road of the merge (a file climbing no ancestor, a
// file climbing one, a branch of a union), as the reference merges give it.
TEST(RetrieveToolsRoad, WideObjectsReplacedLeaveTheirNewMembersBehind) {
  // 40 members after "m": a new member "a" lands first and waits.
  std::string wide = R"({"type": "object", "properties": {)";
  for (int i = 0; i < 40; ++i) wide += (i == 0 ? "" : ", ") + std::string(R"("m)") + std::to_string(i) + R"(": {})";
  wide += "}}";
  const std::string file = R"({"id": "t", "name": "t", "inputSchema": )";
  struct Row {
    const char* name;
    std::string root;
    std::vector<std::pair<const char*, std::string>> files;  // in the results' order
  };
  const Row rows[] = {
      {"files climbing no ancestor",
       file + R"({"properties": {"w": )" + wide + "}}}",
       {{"t/a.json", file + R"({"properties": {"w": {"properties": {"a": {}}}}}})"},
        {"t/b.json", file + R"({"properties": {"w": {"properties": 0}}}})"},
        {"t/c.json", file + R"({"properties": {"w": {"properties": {"c": {}}}}}})"}}},
      {"files climbing their ancestor",
       file + R"({"properties": {}}})",
       {{"t/w.json", file + R"({"properties": {"w": )" + wide + "}}}"},
        {"t/w/a.json", file + R"({"properties": {"w": {"properties": {"a": {}}}}}})"},
        {"t/w/b.json", file + R"({"properties": {"w": {"properties": 0}}}})"},
        {"t/w/c.json", file + R"({"properties": {"w": {"properties": {"c": {}}}}}})"}}},
      {"files of a branch of a union",
       file + R"({"properties": {"w": {"anyOf": [)" + wide + ", false]}}}}",
       {{"t/a.json", file + R"({"properties": {"w": {"anyOf": [{"properties": {"a": {}}}, false]}}}})"},
        {"t/b.json", file + R"({"properties": {"w": {"anyOf": [{"properties": 0}, false]}}}})"},
        {"t/c.json", file + R"({"properties": {"w": {"anyOf": [{"properties": {"c": {}}}, false]}}}})"}}},
      {"files of a branch of a union, climbing its ancestor",
       file + R"({"properties": {}}})",
       {{"t/w.json", file + R"({"properties": {"w": {"anyOf": [)" + wide + ", false]}}}}"},
        {"t/w/a.json", file + R"({"properties": {"w": {"anyOf": [{"properties": {"a": {}}}, false]}}}})"},
        {"t/w/b.json", file + R"({"properties": {"w": {"anyOf": [0, false]}}}})"},
        {"t/w/c.json", file + R"({"properties": {"w": {"anyOf": [{"properties": {"c": {}}}, false]}}}})"}}},
  };
  for (const Row& row : rows) {
    retrieve::DecomposedCatalog::Map catalog;
    catalog.emplace("schemas/decomposed/t.json", parse(row.root));
    JsonValue results = JsonValue::object();
    results["json"] = JsonValue::array();
    for (const auto& [key, content] : row.files) {
      catalog.emplace(std::string("schemas/decomposed/") + key, parse(content));
      JsonValue chunk = JsonValue::object();
      chunk["file_path"] = std::string("catalog/schemas/decomposed/") + key;
      results["json"].push_back(std::move(chunk));
    }
    const auto expected = serialised(reference_recompose(results, catalog, {}));
    EXPECT_EQ(serialised(retrieve::retrieve_core(results, catalog, {}, {})), expected) << row.name;
    EXPECT_NE(expected.front().find(R"("c":{})"), std::string::npos) << row.name;
  }
}

// The stripped copies the road makes of reinstated contents are the copies
// that stripping the descriptions of a copy leaves.
TEST(RetrieveToolsRoad, CopiesWithoutDescriptionsAreStrippedCopies) {
  std::vector<JsonValue> values = corpus_tools();
  values.push_back(parse(R"({"description": {"description": 1}, "properties": {"description": {"type": "string"},
                             "a": [{"description": "x", "b": [[{"description": null}]]}]}})"));
  for (const JsonValue& value : values) {
    JsonValue stripped = value;
    policies::strip_description_key(stripped);
    EXPECT_EQ(text(policies::without_descriptions(value)), text(stripped));
  }
}

// A source that notes every key retrieval looks up.
class NotingChunks final : public retrieve::ChunkSource {
 public:
  explicit NotingChunks(const retrieve::DecomposedCatalog::Map& map) : map_(map) {}
  const JsonValue* find(std::string_view key) const override {
    looked_up.emplace(key);
    return map_.find(key);
  }
  mutable std::set<std::string> looked_up;

 private:
  retrieve::MapChunks map_;
};

// The keys a recomposition may look up are known from the results alone, so
// the binding builds only those chunks of a map argument.
TEST(RetrieveToolsRoad, KeysReadForCoverEveryLookup) {
  for (const auto& tools : {corpus_tools(), synthetic_tools()}) {
    const build::CatalogIndex index = tool_entries::build_catalog_from_tools(tools);
    JsonValue results = results_for(tools);
    // Paths of every shape the results can carry: plain keys, nested files,
    // keys only in the overrides, files the catalog lacks.
    for (const char* path : {"plain.json", "x/schemas/decomposed/t/a/b.json", "schemas/decomposed/only/over.json",
                             "schemas/decomposed", "schemas/decomposed/srv1__tool_1/options/verbose/deeper.json"}) {
      JsonValue chunk = JsonValue::object();
      chunk["file_path"] = path;
      results["json"].push_back(std::move(chunk));
    }
    results["other"] = parse(R"([{"file_path": "catalog/schemas/decomposed/srv2__tool_2/limit.json"}])");
    const retrieve::DecomposedCatalog catalog = retrieve::DecomposedCatalog::from_catalog_index(index);
    retrieve::DecomposedCatalog::Map overrides = retrieve::DecomposedCatalog::from_catalog_dict(results).entries;
    overrides.emplace("plain.json", parse(R"({"name": "plain"})"));
    overrides.emplace("schemas/decomposed/only/over.json", parse("{}"));
    const NotingChunks noted_catalog(catalog.entries);
    const NotingChunks noted_overrides(overrides);
    testing::internal::CaptureStderr();
    const auto tools_out = retrieve::retrieve_core(results, noted_catalog, noted_overrides, {});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(serialised(tools_out), serialised(retrieve::retrieve_core(results, catalog.entries, overrides, {})));

    const auto keys = retrieve::keys_read_for(results);
    std::vector<std::string> missed;
    for (const auto* noted : {&noted_catalog, &noted_overrides}) {
      for (const std::string& key : noted->looked_up) {
        if (!keys.contains(key)) missed.push_back(key);
      }
    }
    EXPECT_EQ(missed, std::vector<std::string>{});
    EXPECT_GT(noted_catalog.looked_up.size() + noted_overrides.looked_up.size(), 50u);
  }
}

}  // namespace
