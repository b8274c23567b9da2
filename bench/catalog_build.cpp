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

constexpr std::size_t kEnumValues = 500;
constexpr std::size_t kEnumPool = 2000;

JsonValue typed(const char* type) {
  JsonValue p = JsonValue::object();
  p.emplace("type", type);
  return p;
}

JsonValue described(const char* type, const char* description) {
  JsonValue p = typed(type);
  p.emplace("description", description);
  return p;
}

JsonValue one_name(const char* name) {
  JsonValue list = JsonValue::array();
  list.push_back(name);
  return list;
}

// Tool i: a required id, an optional limit with a default, an optional object
// with one optional and one required member; every tenth tool also has an
// optional 500-value enum drawn from a shared pool of strings and numbers, so
// tools share many values, as real catalogs do.
JsonValue make_tool(std::size_t i) {
  JsonValue props = JsonValue::object();
  props.emplace("id", described("string", "Item id"));
  JsonValue limit = described("integer", "Max results");
  limit.emplace("default", 10);
  props.emplace("limit", std::move(limit));
  JsonValue inner = JsonValue::object();
  inner.emplace("verbose", typed("boolean"));
  inner.emplace("format", typed("string"));
  JsonValue options = typed("object");
  options.emplace("properties", std::move(inner));
  options.emplace("required", one_name("format"));
  props.emplace("options", std::move(options));
  if (i % 10 == 0) {
    JsonValue values = JsonValue::array();
    const std::size_t start = (i / 10) * 97;
    for (std::size_t k = 0; k < kEnumValues; ++k) {
      const std::size_t n = (start + k) % kEnumPool;
      if (n % 2 == 0) {
        std::string text = "v";
        text += std::to_string(n);
        values.push_back(std::move(text));
      } else {
        values.push_back(n);
      }
    }
    JsonValue mode = described("string", "Mode");
    mode.emplace("enum", std::move(values));
    props.emplace("mode", std::move(mode));
  }
  JsonValue schema = typed("object");
  schema.emplace("properties", std::move(props));
  schema.emplace("required", one_name("id"));

  std::string name = "srv";
  name += std::to_string(i % 40);
  name += "__tool_";
  name += std::to_string(i);
  std::string description = "Does operation ";
  description += std::to_string(i);
  description += " on the items of the service.";
  JsonValue tool = JsonValue::object();
  tool.emplace("name", std::move(name));
  tool.emplace("description", std::move(description));
  tool.emplace("input_schema", std::move(schema));
  return tool;
}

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

}  // namespace

BENCHMARK_MAIN();
