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

// ---- Optional properties that each reference one property ---------------------
// One tool of n optional properties; with references, every one but the first
// is {"$ref": "#/properties/p0"}, which keeps p0 in the root file. Without
// them each is a plain string. Asking whether a property is referenced must
// not cost the number of references: both builds should take about as long.

JsonValue wide_entry(std::size_t count, bool referenced) {
  JsonValue properties = JsonValue::object();
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue property = JsonValue::object();
    if (referenced && i > 0) {
      property["$ref"] = "#/properties/p0";
    } else {
      property["type"] = "string";
    }
    std::string name = "p";
    name += std::to_string(i);
    properties[name] = std::move(property);
  }
  JsonValue schema = JsonValue::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  return tool_entries::prepare_tool_entry("", "wide", "many optional properties", schema);
}

// 20,000 and 60,000 properties, plain and referencing.
void wide_args(benchmark::internal::Benchmark* bench) {
  for (const std::int64_t count : {20000, 60000}) {
    bench->Args({count, 0})->Args({count, 1});
  }
  bench->Unit(benchmark::kMillisecond);
}

void BM_BuildOptionalProperties(benchmark::State& state) {
  const std::vector<JsonValue> entries = {wide_entry(static_cast<std::size_t>(state.range(0)), state.range(1) != 0)};
  for (auto _ : state) {
    build::CatalogIndex index = build::build_catalog_index(entries, {});
    state.PauseTiming();
    index = {};
    state.ResumeTiming();
  }
  state.SetLabel(state.range(1) != 0 ? "each a $ref to one property" : "plain");
}
BENCHMARK(BM_BuildOptionalProperties)->Apply(wide_args);

// The same tool decomposed into values, the other road.
void BM_DecomposeOptionalProperties(benchmark::State& state) {
  const JsonValue entry = wide_entry(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(build::decompose_tool_schema(entry));
  state.SetLabel(state.range(1) != 0 ? "each a $ref to one property" : "plain");
}
BENCHMARK(BM_DecomposeOptionalProperties)->Apply(wide_args);

}  // namespace

BENCHMARK_MAIN();
