// Retrieval from the synthetic 2,800-tool catalog: 20 tools, 60 scored JSON
// chunks (root, an optional property and a nested optional property of each)
// and 40 scored enum values. The per-request core (recomposition, with and
// without the reinstatement step) against the per-call catalog work that the
// retrieveTools road repeats on every call (catalog dict, decomposed catalog,
// options).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "build.hpp"
#include "json_util.hpp"
#include "paths.hpp"
#include "policies.hpp"
#include "retrieve.hpp"
#include "support/files.hpp"
#include "support/json.hpp"
#include "synthetic_catalog.hpp"
#include "tool_entries.hpp"

namespace {

constexpr std::size_t kTools = 2800;
constexpr std::size_t kRetrieved = 20;

struct Fixture {
  build::CatalogIndex index;
  JsonValue index_value;
  JsonValue dict;
  retrieve::DecomposedCatalog decomposed;
  JsonValue results;
  policies::PolicyContext context = policies::PolicyContext::from_defaults();
  policies::PolicyContext description_context = policies::PolicyContext::from_defaults();
  retrieve::RetrieveOptions options;
};

// The dict's chunk of this decomposed key, as the host's search returns it.
JsonValue dict_chunk(const JsonValue& dict, const std::string& key, double score) {
  const std::string path = "catalog/" + key;
  for (const JsonValue& chunk : dict.at("json")) {
    if (chunk.at("file_path").get_ref<const std::string&>() == path) {
      JsonValue out = chunk;
      out["score"] = score;
      return out;
    }
  }
  std::fprintf(stderr, "no chunk %s\n", key.c_str());
  std::abort();
}

// A chunk naming the catalog file of `key` by its path alone, as the host's
// search may return it.
JsonValue path_chunk(std::string_view key, double score) {
  std::string path = "catalog/";
  path += key;
  JsonValue chunk = JsonValue::object();
  chunk["file_path"] = std::move(path);
  chunk["score"] = score;
  return chunk;
}

const Fixture& fixture() {
  static const Fixture* f = [] {
    auto* f = new Fixture();
    std::vector<JsonValue> tools;
    tools.reserve(kTools);
    for (std::size_t i = 0; i < kTools; ++i) tools.push_back(synthetic_catalog::make_tool(i));
    f->index = tool_entries::build_catalog_from_tools(tools);
    f->index_value = f->index.to_value();
    f->dict = f->index.to_catalog_dict_with_prefix("catalog");
    f->decomposed = retrieve::DecomposedCatalog::from_catalog_index(f->index);

    JsonValue json = JsonValue::array();
    JsonValue md = JsonValue::array();
    for (std::size_t k = 0; k < kRetrieved; ++k) {
      // Spread over the catalog; every third one has a 500-value enum.
      const std::size_t i = k * 140 + (k % 3);
      const std::string id = tools[i].at("name").get<std::string>();
      const std::string base = "schemas/decomposed/" + id;
      json.push_back(dict_chunk(f->dict, base + ".json", 0.9));
      json.push_back(dict_chunk(f->dict, base + "/limit.json", 0.8));
      json.push_back(dict_chunk(f->dict, base + "/options/verbose.json", 0.7));
    }
    for (std::size_t n = 0; n < 40; ++n) {
      JsonValue chunk = JsonValue::object();
      // Pool values: "v<even>" texts and odd numbers, scored by their value text.
      std::string value = n % 2 == 0 ? std::string("v") : std::string();
      value += std::to_string(n % 2 == 0 ? n * 50 : n * 50 + 1);
      chunk["content"] = std::move(value);
      std::string path = "catalog/schemas/decomposed/";
      path += json_util::value_to_string(chunk["content"]);
      path += ".md";
      chunk["file_path"] = std::move(path);
      chunk["score"] = 1.0 - static_cast<double>(n) / 100.0;
      md.push_back(std::move(chunk));
    }
    f->results = JsonValue::object();
    f->results["json"] = std::move(json);
    f->results["md"] = std::move(md);
    for (std::size_t k = 0; k < kRetrieved; k += 4) {
      f->description_context.per_tool.emplace(tools[k * 140 + (k % 3)].at("name").get<std::string>(),
                                              policies::ToolPolicy::prune_optional_descriptions);
    }
    f->options = retrieve::build_process_groups_options(f->context, f->dict, f->decomposed, std::nullopt);
    f->options.score_filter = true;
    return f;
  }();
  return *f;
}

void counters(benchmark::State& state, std::size_t tools_out) {
  state.counters["catalog_tools"] = static_cast<double>(kTools);
  state.counters["tools_out"] = static_cast<double>(tools_out);
}

// Recomposition alone: the decomposed catalog, overrides from the results.
void BM_RetrieveCore(benchmark::State& state) {
  const Fixture& f = fixture();
  const retrieve::DecomposedCatalog overrides = retrieve::DecomposedCatalog::from_catalog_dict(f.results);
  std::size_t out = 0;
  for (auto _ : state) {
    auto tools = retrieve::retrieve_core(f.results, f.decomposed.entries, overrides.entries, f.options);
    out = tools.size();
    benchmark::DoNotOptimize(tools);
  }
  counters(state, out);
}
BENCHMARK(BM_RetrieveCore)->Unit(benchmark::kMicrosecond);

// Enum filtering alone over 20 tools, two of them with a 500-value enum. Every
// pool value is preserved, so each run rewrites the enums to what they were
// and the same tools serve every iteration.
void BM_FilterEnums(benchmark::State& state) {
  std::vector<JsonValue> tools;
  for (std::size_t i = 0; i < kRetrieved; ++i) tools.push_back(synthetic_catalog::make_tool(i));
  retrieve::ScoreMap scores;
  retrieve::TextSet preserve;
  for (std::size_t n = 0; n < synthetic_catalog::kEnumPool; ++n) {
    std::string text = n % 2 == 0 ? std::string("v") : std::string();
    text += std::to_string(n);
    if (n < 40) scores.emplace(text, 1.0 - static_cast<double>(n) / 100.0);
    preserve.insert(std::move(text));
  }
  for (auto _ : state) {
    for (JsonValue& tool : tools) retrieve::filter_and_sort_enums(tool, scores, &preserve);
    benchmark::DoNotOptimize(tools);
  }
  counters(state, tools.size());
}
BENCHMARK(BM_FilterEnums)->Unit(benchmark::kMicrosecond);

// Every enum value of this value and below, by value text.
void gather_enum_texts(const JsonValue& value, retrieve::TextSet& out) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "enum" && member.is_array()) {
        for (const JsonValue& element : member) out.insert(json_util::value_to_string(element));
      }
      gather_enum_texts(member, out);
    }
  } else if (value.is_array()) {
    for (const JsonValue& element : value) gather_enum_texts(element, out);
  }
}

// Enum filtering alone over the 200 example tools (examples/data), every enum
// value preserved so that each run leaves the tools as they were.
void BM_FilterEnumsCorpus(benchmark::State& state) {
  const auto text = support::files::read_text(std::filesystem::path(KELVO_CORPUS_DIR) / "mcp-tools.json");
  const auto corpus = support::json::parse(text.value_or("null"));
  std::vector<JsonValue> tools;
  if (const JsonValue* servers = corpus ? support::json::find(*corpus, "servers") : nullptr) {
    for (const JsonValue& server : *servers) {
      for (const JsonValue& tool : server.at("tools")) tools.push_back(tool);
    }
  }
  retrieve::TextSet preserve;
  for (const JsonValue& tool : tools) gather_enum_texts(tool, preserve);
  retrieve::ScoreMap scores;
  for (const std::string& value : preserve) scores.emplace(value, 0.5);
  for (auto _ : state) {
    for (JsonValue& tool : tools) retrieve::filter_and_sort_enums(tool, scores, &preserve);
    benchmark::DoNotOptimize(tools);
  }
  counters(state, tools.size());
}
BENCHMARK(BM_FilterEnumsCorpus)->Unit(benchmark::kMicrosecond);

// The per-request core of retrieveTools: reinstatement step (a copy of the
// results and their override map), then recomposition.
void BM_RetrieveToolsFromCatalog(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t out = 0;
  for (auto _ : state) {
    auto tools = retrieve::retrieve_tools_from_catalog(f.context, f.results, f.dict, f.decomposed, f.options);
    out = tools.size();
    benchmark::DoNotOptimize(tools);
  }
  counters(state, out);
}
BENCHMARK(BM_RetrieveToolsFromCatalog)->Unit(benchmark::kMicrosecond);

// The same with five of the retrieved tools under prune_optional_descriptions:
// the reinstatement walks the catalog dict and adds their missing chunks.
void BM_RetrieveToolsFromCatalogDescriptions(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t out = 0;
  for (auto _ : state) {
    auto tools =
        retrieve::retrieve_tools_from_catalog(f.description_context, f.results, f.dict, f.decomposed, f.options);
    out = tools.size();
    benchmark::DoNotOptimize(tools);
  }
  counters(state, out);
}
BENCHMARK(BM_RetrieveToolsFromCatalogDescriptions)->Unit(benchmark::kMillisecond);

// The per-call catalog work of the retrieveTools road, step by step.
void BM_ResolveBuildCatalog(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(retrieve::resolve_build_catalog(f.index_value, f.results));
  counters(state, 0);
}
BENCHMARK(BM_ResolveBuildCatalog)->Unit(benchmark::kMillisecond);

void BM_DecomposedCatalogFromValue(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(retrieve::decomposed_catalog_from_value(f.index_value));
  counters(state, 0);
}
BENCHMARK(BM_DecomposedCatalogFromValue)->Unit(benchmark::kMillisecond);

void BM_BuildProcessGroupsOptions(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(retrieve::build_process_groups_options(f.context, f.dict, f.decomposed, std::nullopt));
  }
  counters(state, 0);
}
BENCHMARK(BM_BuildProcessGroupsOptions)->Unit(benchmark::kMillisecond);

// Everything retrieveTools runs after converting its arguments, from the
// catalog index value.
void BM_RetrieveToolsRoad(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t out = 0;
  for (auto _ : state) {
    const auto [dict, decomposed] = retrieve::retrieval_catalogs(f.index_value, f.results);
    retrieve::RetrieveOptions options = retrieve::build_process_groups_options(f.context, dict, decomposed, std::nullopt);
    options.score_filter = true;
    auto tools = retrieve::retrieve_tools_from_catalog(f.context, f.results, dict, decomposed, options);
    out = tools.size();
    benchmark::DoNotOptimize(tools);
  }
  counters(state, out);
}
BENCHMARK(BM_RetrieveToolsRoad)->Unit(benchmark::kMillisecond);

// A 64-branch "oneOf" of objects, 30 required and 30 optional members per
// branch (names of their own), under the property "p": optional, so that the
// union lies in p's file and every optional member's file climbs to it, or
// required, so that it stays in the root file. Every file of the tool is
// retrieved.
struct UnionCase {
  build::CatalogIndex index;
  retrieve::DecomposedCatalog decomposed;
  JsonValue results;
};

const UnionCase& union_case(bool required_holder) {
  static UnionCase* cases[2] = {};
  UnionCase*& c = cases[required_holder ? 1 : 0];
  if (c != nullptr) return *c;
  c = new UnionCase();
  JsonValue branches = JsonValue::array();
  for (std::size_t b = 0; b < 64; ++b) {
    JsonValue props = JsonValue::object();
    JsonValue required = JsonValue::array();
    for (std::size_t m = 0; m < 60; ++m) {
      std::string name = "b";
      name += std::to_string(b);
      name += m < 30 ? "_r" : "_o";
      name += std::to_string(m);
      props.emplace(name, synthetic_catalog::described("string", "A member."));
      if (m < 30) required.push_back(std::move(name));
    }
    JsonValue branch = synthetic_catalog::typed("object");
    branch.emplace("properties", std::move(props));
    branch.emplace("required", std::move(required));
    branches.push_back(std::move(branch));
  }
  JsonValue union_schema = JsonValue::object();
  union_schema.emplace("oneOf", std::move(branches));
  JsonValue props = JsonValue::object();
  props.emplace("p", std::move(union_schema));
  JsonValue schema = synthetic_catalog::typed("object");
  schema.emplace("properties", std::move(props));
  if (required_holder) schema.emplace("required", synthetic_catalog::one_name("p"));
  JsonValue tool = JsonValue::object();
  tool.emplace("name", "union_tool");
  tool.emplace("description", "A tool with a wide union.");
  tool.emplace("input_schema", std::move(schema));
  c->index = tool_entries::build_catalog_from_tools({tool});
  c->decomposed = retrieve::DecomposedCatalog::from_catalog_index(c->index);
  JsonValue json = JsonValue::array();
  for (const auto& [key, content] : c->decomposed.entries) json.push_back(path_chunk(key, 0.9));
  c->results = JsonValue::object();
  c->results["json"] = std::move(json);
  return *c;
}

void run_union_case(benchmark::State& state, bool required_holder) {
  const UnionCase& c = union_case(required_holder);
  const retrieve::DecomposedCatalog::Map no_overrides;
  std::size_t out = 0;
  for (auto _ : state) {
    auto tools = retrieve::retrieve_core(c.results, c.decomposed.entries, no_overrides, {});
    out = tools.size();
    benchmark::DoNotOptimize(tools);
  }
  state.counters["files"] = static_cast<double>(c.decomposed.entries.size());
  state.counters["tools_out"] = static_cast<double>(out);
}

// The union under an optional property, every file retrieved, beside its
// floor: the same union under a required property.
void BM_UnionUnderOptionalProperty(benchmark::State& state) { run_union_case(state, false); }
BENCHMARK(BM_UnionUnderOptionalProperty)->Unit(benchmark::kMillisecond);

void BM_UnionUnderRequiredProperty(benchmark::State& state) { run_union_case(state, true); }
BENCHMARK(BM_UnionUnderRequiredProperty)->Unit(benchmark::kMillisecond);

// Enum filtering of one tool whose input schema shares a name among `n`
// places, beside its floor, the same places under names of their own: the
// references found where enums are left whole are followed in linear time.
// Only the shapes with such references are here (the others leave no enum
// whole). "e5" alone is scored, so every narrowed enum is cut.
void BM_FilterEnumsSharedName(benchmark::State& state, synthetic_catalog::SharedName shape, bool shared) {
  JsonValue tool = JsonValue::object();
  tool.emplace("name", "shaped_tool");
  tool.emplace("inputSchema",
               synthetic_catalog::shared_name_schema(shape, static_cast<std::size_t>(state.range(0)), shared));
  const retrieve::ScoreMap scores{{"e5", 1.0}};
  for (auto _ : state) {
    state.PauseTiming();
    JsonValue filtered = tool;
    state.ResumeTiming();
    retrieve::filter_and_sort_enums(filtered, scores, nullptr);
    benchmark::DoNotOptimize(filtered);
    state.PauseTiming();
    filtered = {};
    state.ResumeTiming();
  }
}
void shared_name_sizes(benchmark::internal::Benchmark* b) { b->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond); }
using synthetic_catalog::SharedName;
BENCHMARK_CAPTURE(BM_FilterEnumsSharedName, resources, SharedName::resources, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_FilterEnumsSharedName, resources_floor, SharedName::resources, false)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_FilterEnumsSharedName, protected_enums, SharedName::protected_enums, true)
    ->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_FilterEnumsSharedName, protected_enums_floor, SharedName::protected_enums, false)
    ->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_FilterEnumsSharedName, spellings, SharedName::spellings, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_FilterEnumsSharedName, spellings_floor, SharedName::spellings, false)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_FilterEnumsSharedName, nested, SharedName::nested, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_FilterEnumsSharedName, nested_floor, SharedName::nested, false)->Apply(shared_name_sizes);

// One tool of the given input schema, every file of it retrieved in an order
// of no pattern (a search's), through the retrieveTools road.
struct OneToolCase {
  std::vector<JsonValue> tools;
  build::CatalogIndex index;
  JsonValue results;
};

OneToolCase one_tool_case(JsonValue schema) {
  OneToolCase c;
  JsonValue tool = JsonValue::object();
  tool.emplace("name", "mcp__shaped__t");
  tool.emplace("description", "A tool of one shape.");
  tool.emplace("input_schema", std::move(schema));
  c.tools.push_back(std::move(tool));
  c.index = tool_entries::build_catalog_from_tools(c.tools);
  JsonValue json = JsonValue::array();
  for (const auto& [key, text] : c.index.files) {
    if (key.starts_with("schemas/decomposed/") && key.ends_with(".json")) json.push_back(path_chunk(key, 1.0));
  }
  auto& listed = json.get_ref<JsonValue::array_t&>();
  std::shuffle(listed.begin(), listed.end(), std::mt19937(7));
  JsonValue md = JsonValue::array();
  JsonValue value = path_chunk("schemas/decomposed/e5.md", 1.0);
  value["content"] = "e5";
  md.push_back(std::move(value));
  c.results = JsonValue::object();
  c.results["json"] = std::move(json);
  c.results["md"] = std::move(md);
  return c;
}

void retrieve_each_iteration(benchmark::State& state, const OneToolCase& c) {
  const policies::PolicyContext context = policies::PolicyContext::from_defaults();
  std::size_t properties = 0;
  for (auto _ : state) {
    auto tools = retrieve::retrieve_tools_from_index(context, c.results, c.index, std::nullopt, true);
    properties = tools.at(0).at("inputSchema").at("properties").size();
    benchmark::DoNotOptimize(tools);
  }
  state.counters["files"] = static_cast<double>(c.results.at("json").size());
  state.counters["properties"] = static_cast<double>(properties);
}

// `n` optional described string properties: each retrieved file brings one
// member of the tool's one wide "properties".
const OneToolCase& wide_case(std::size_t n) {
  static std::map<std::size_t, OneToolCase> cases;
  const auto it = cases.find(n);
  if (it != cases.end()) return it->second;
  JsonValue::object_t::Storage props;
  for (std::size_t i = 0; i < n; ++i) {
    std::string name = "p";
    name += std::to_string(i);
    props.emplace_back(std::move(name), synthetic_catalog::described("string", "A member."));
  }
  JsonValue schema = synthetic_catalog::typed("object");
  schema.emplace("properties", JsonValue::object_t::from_unsorted(std::move(props)));
  return cases.emplace(n, one_tool_case(std::move(schema))).first->second;
}

// The wide object's retrieval beside its floor, the build of the same tool:
// both grow linearly.
void BM_RetrieveWideObject(benchmark::State& state) {
  retrieve_each_iteration(state, wide_case(static_cast<std::size_t>(state.range(0))));
}
void wide_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(16000)->Arg(32000)->Arg(64000)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RetrieveWideObject)->Apply(wide_sizes);

void BM_RetrieveWideObject_floor(benchmark::State& state) {
  const OneToolCase& c = wide_case(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tool_entries::build_catalog_from_tools(c.tools));
}
BENCHMARK(BM_RetrieveWideObject_floor)->Apply(wide_sizes);

// Retrieval of every file of a tool whose input schema shares a name among
// `n` places, beside its floor, the same places under names of their own.
void BM_RetrieveSharedName(benchmark::State& state, SharedName shape, bool shared) {
  const auto n = static_cast<std::size_t>(state.range(0));
  retrieve_each_iteration(state, one_tool_case(synthetic_catalog::shared_name_schema(shape, n, shared)));
}
BENCHMARK_CAPTURE(BM_RetrieveSharedName, dynamic, SharedName::dynamic, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_RetrieveSharedName, dynamic_floor, SharedName::dynamic, false)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_RetrieveSharedName, shared_id, SharedName::shared_id, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_RetrieveSharedName, shared_id_floor, SharedName::shared_id, false)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_RetrieveSharedName, protected_enums, SharedName::protected_enums, true)
    ->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_RetrieveSharedName, protected_enums_floor, SharedName::protected_enums, false)
    ->Apply(shared_name_sizes);

}  // namespace

BENCHMARK_MAIN();
