// Catalog build at realistic scale: a synthetic catalog of 2,800 tools (about
// 1 MB of input schemas, a tenth of them with a 500-value enum) and 10 times
// that, to show the build grows linearly. Reports time and the peak of heap
// bytes held during one build.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "build.hpp"
#include "support/json.hpp"
#include "synthetic_catalog.hpp"
#include "tool_entries.hpp"

// ---- Heap accounting ---------------------------------------------------------

namespace {

// Counting is switched on only around the one build whose peak is measured, so
// the timed runs pay nothing for it. Blocks freed while counting that were
// allocated before can only make the peak look lower by their size.
std::atomic<bool> g_counting{false};
std::int64_t g_live = 0;
std::int64_t g_peak = 0;

void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (g_counting.load(std::memory_order_relaxed)) {
    g_live += static_cast<std::int64_t>(malloc_usable_size(p));
    g_peak = std::max(g_peak, g_live);
  }
  return p;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  if (g_counting.load(std::memory_order_relaxed)) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

// Peak heap bytes held while `run` executes (the result stays alive until the end).
template <class F>
std::int64_t peak_heap_of(F&& run) {
  g_live = 0;
  g_peak = 0;
  g_counting.store(true);
  {
    auto result = run();
    benchmark::DoNotOptimize(result);
    g_counting.store(false);
  }
  return g_peak;
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

// ---- Synthetic catalog ----------------------------------------------------------

using synthetic_catalog::make_tool;

struct Catalog {
  std::vector<JsonValue> tools;
  tool_entries::EntriesWithEnums entries;
  std::size_t schema_bytes = 0;
};

const Catalog& catalog(std::size_t count) {
  static std::vector<std::pair<std::size_t, Catalog*>> cache;
  for (const auto& [n, c] : cache) {
    if (n == count) return *c;
  }
  auto* c = new Catalog();
  for (std::size_t i = 0; i < count; ++i) {
    c->tools.push_back(make_tool(i));
    c->schema_bytes += support::json::to_string(c->tools.back().at("input_schema")).size();
  }
  c->entries = tool_entries::anthropic_tools_to_catalog_entries(c->tools);
  cache.emplace_back(count, c);
  return *c;
}

void report(benchmark::State& state, const Catalog& c, std::int64_t peak, const build::CatalogIndex& index) {
  std::size_t file_bytes = 0;
  for (const auto& [key, text] : index.files) file_bytes += key.size() + text.size();
  state.counters["tools"] = static_cast<double>(c.tools.size());
  state.counters["schema_MB"] = static_cast<double>(c.schema_bytes) / 1e6;
  state.counters["files"] = static_cast<double>(index.files.size());
  state.counters["files_MB"] = static_cast<double>(file_bytes) / 1e6;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}

void BM_BuildCatalogIndex(benchmark::State& state) {
  const Catalog& c = catalog(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    build::CatalogIndex index = build::build_catalog_index(c.entries.entries, c.entries.enums);
    state.PauseTiming();
    index = {};
    state.ResumeTiming();
  }
  const auto peak = peak_heap_of([&] { return build::build_catalog_index(c.entries.entries, c.entries.enums); });
  report(state, c, peak, build::build_catalog_index(c.entries.entries, c.entries.enums));
}
BENCHMARK(BM_BuildCatalogIndex)->Arg(2800)->Arg(28000)->Unit(benchmark::kMillisecond);

void BM_BuildCatalogFromTools(benchmark::State& state) {
  const Catalog& c = catalog(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    build::CatalogIndex index = tool_entries::build_catalog_from_tools(c.tools);
    state.PauseTiming();
    index = {};
    state.ResumeTiming();
  }
  const auto peak = peak_heap_of([&] { return tool_entries::build_catalog_from_tools(c.tools); });
  report(state, c, peak, tool_entries::build_catalog_from_tools(c.tools));
}
BENCHMARK(BM_BuildCatalogFromTools)->Arg(2800)->Arg(28000)->Unit(benchmark::kMillisecond);

void BM_CatalogDict(benchmark::State& state) {
  const Catalog& c = catalog(static_cast<std::size_t>(state.range(0)));
  const build::CatalogIndex index = build::build_catalog_index(c.entries.entries, c.entries.enums);
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.to_catalog_dict_with_prefix("catalog"));
  }
  state.counters["tools"] = static_cast<double>(c.tools.size());
}
BENCHMARK(BM_CatalogDict)->Arg(2800)->Unit(benchmark::kMillisecond);

// ---- Shapes whose cost must stay linear --------------------------------------------

// One tool of the given input schema.
std::vector<JsonValue> one_tool(JsonValue schema) {
  JsonValue tool = JsonValue::object();
  tool.emplace("name", "shaped_tool");
  tool.emplace("description", "A tool of one shape.");
  tool.emplace("input_schema", std::move(schema));
  return {std::move(tool)};
}

void build_each_iteration(benchmark::State& state, const std::vector<JsonValue>& tools) {
  std::size_t files = 0;
  for (auto _ : state) {
    build::CatalogIndex index = tool_entries::build_catalog_from_tools(tools);
    files = index.files.size();
    state.PauseTiming();
    index = {};
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(files);
}

// An "allOf" of 64 "anyOf"s of 64 object branches, each with one optional
// property: named "x" in every branch (4,096 files of one key, merged into
// one) or by its branch (4,096 files).
std::vector<JsonValue> unions_of_optionals(bool one_name) {
  JsonValue all = JsonValue::array();
  for (std::size_t a = 0; a < 64; ++a) {
    JsonValue any = JsonValue::array();
    for (std::size_t b = 0; b < 64; ++b) {
      JsonValue props = JsonValue::object();
      std::string name = "x";
      if (!one_name) {
        name += std::to_string(a);
        name += '_';
        name += std::to_string(b);
      }
      props.emplace(std::move(name), synthetic_catalog::typed("string"));
      JsonValue branch = synthetic_catalog::typed("object");
      branch.emplace("properties", std::move(props));
      any.push_back(std::move(branch));
    }
    JsonValue holder = JsonValue::object();
    holder.emplace("anyOf", std::move(any));
    all.push_back(std::move(holder));
  }
  JsonValue schema = synthetic_catalog::typed("object");
  schema.emplace("allOf", std::move(all));
  return one_tool(std::move(schema));
}

// Files of one key beside their floor, the same files under distinct names.
void BM_BuildFilesOfOneKey(benchmark::State& state) {
  static const std::vector<JsonValue> tools = unions_of_optionals(true);
  build_each_iteration(state, tools);
}
BENCHMARK(BM_BuildFilesOfOneKey)->Unit(benchmark::kMillisecond);

void BM_BuildDistinctNames(benchmark::State& state) {
  static const std::vector<JsonValue> tools = unions_of_optionals(false);
  build_each_iteration(state, tools);
}
BENCHMARK(BM_BuildDistinctNames)->Unit(benchmark::kMillisecond);

// `count` optional properties, each a local reference to the one property
// "target", or each a plain string property.
std::vector<JsonValue> many_properties(std::size_t count, bool referencing) {
  JsonValue props = JsonValue::object();
  props.emplace("target", synthetic_catalog::typed("string"));
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue property = JsonValue::object();
    if (referencing) {
      property.emplace("$ref", "#/properties/target");
    } else {
      property.emplace("type", "string");
    }
    std::string name = "p";
    name += std::to_string(i);
    props.emplace(std::move(name), std::move(property));
  }
  JsonValue schema = synthetic_catalog::typed("object");
  schema.emplace("properties", std::move(props));
  return one_tool(std::move(schema));
}

// Properties that each reference one property beside their floor, the same
// number of plain properties.
void BM_BuildReferencingProperties(benchmark::State& state) {
  build_each_iteration(state, many_properties(static_cast<std::size_t>(state.range(0)), true));
}
BENCHMARK(BM_BuildReferencingProperties)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_BuildPlainProperties(benchmark::State& state) {
  build_each_iteration(state, many_properties(static_cast<std::size_t>(state.range(0)), false));
}
BENCHMARK(BM_BuildPlainProperties)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Each shape of a name shared by `n` places beside its floor, the same places
// under names of their own: both grow linearly.
void BM_BuildSharedName(benchmark::State& state, synthetic_catalog::SharedName shape, bool shared) {
  build_each_iteration(
      state, one_tool(synthetic_catalog::shared_name_schema(shape, static_cast<std::size_t>(state.range(0)), shared)));
}
void shared_name_sizes(benchmark::internal::Benchmark* b) { b->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond); }
using synthetic_catalog::SharedName;
BENCHMARK_CAPTURE(BM_BuildSharedName, resources, SharedName::resources, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, resources_floor, SharedName::resources, false)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, dynamic, SharedName::dynamic, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, dynamic_floor, SharedName::dynamic, false)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, shared_id, SharedName::shared_id, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, shared_id_floor, SharedName::shared_id, false)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, protected_enums, SharedName::protected_enums, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, protected_enums_floor, SharedName::protected_enums, false)
    ->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, many_pointers, SharedName::many_pointers, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, many_pointers_floor, SharedName::many_pointers, false)
    ->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, spellings, SharedName::spellings, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, spellings_floor, SharedName::spellings, false)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, nested, SharedName::nested, true)->Apply(shared_name_sizes);
BENCHMARK_CAPTURE(BM_BuildSharedName, nested_floor, SharedName::nested, false)->Apply(shared_name_sizes);

}  // namespace

BENCHMARK_MAIN();
