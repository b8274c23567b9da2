// Markdown parser throughput on real documentation: every .md file below the
// folder named by KELVO_MARKDOWN_DIR (or the first argument), for instance the
// Node.js API docs that the nodejs package installs. Each file is parsed as one
// document; the whole corpus is also parsed as one text repeated 1, 4 and 16
// times to show the cost is linear in the text length. The floor is splitting
// the same text into lines.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pageindex/index.hpp"
#include "pageindex/parse.hpp"
#include "support/files.hpp"

namespace {

// Filled by collect_markdown before any benchmark is registered. g_corpus is all documents joined
// in collection order.
std::vector<std::string> g_documents;
std::string g_corpus;

// Walks `dir` depth-first and keeps the text of each regular file whose name ends in .md. A folder
// that cannot be listed or a file that cannot be read is skipped silently.
void collect_markdown(const support::files::Path& dir) {
  auto entries = support::files::list_dir(dir);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.type == support::files::FileType::directory) {
      collect_markdown(entry.path);
    } else if (entry.type == support::files::FileType::file && entry.name.ends_with(".md")) {
      if (auto text = support::files::read_text(entry.path)) g_documents.push_back(std::move(*text));
    }
  }
}

// Slots 0 to 16, so `times` must be at most 16 (the arguments are 1, 4 and 16). Each text is built
// on first use, and an empty slot means not built. For example, times 4 reserves and fills four
// copies of g_corpus.
const std::string& repeated(std::size_t times) {
  static std::vector<std::string> cache(17);
  std::string& slot = cache[times];
  if (slot.empty()) {
    slot.reserve(g_corpus.size() * times);
    for (std::size_t i = 0; i < times; ++i) slot += g_corpus;
  }
  return slot;
}

void BM_MdToTreePerDocument(benchmark::State& state) {
  const pageindex::config::PageIndexConfig config;
  std::size_t nodes = 0;
  for (auto _ : state) {
    // Reset each iteration so the counter reports the top-level nodes of one pass over all
    // documents.
    nodes = 0;
    for (const std::string& doc : g_documents) {
      // Every document is given the same path; only its text differs.
      auto result = pageindex::index::md_to_tree(doc, "docs/api.md", config);
      nodes += result.structure.size();
      benchmark::DoNotOptimize(result);
    }
  }
  // g_corpus holds exactly the bytes of all documents, so this counts one pass's input per
  // iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_corpus.size()));
  state.counters["documents"] = static_cast<double>(g_documents.size());
  state.counters["top_nodes"] = static_cast<double>(nodes);
}

void BM_MdToTreeOneText(benchmark::State& state) {
  const std::string& text = repeated(static_cast<std::size_t>(state.range(0)));
  const pageindex::config::PageIndexConfig config;
  for (auto _ : state) benchmark::DoNotOptimize(pageindex::index::md_to_tree(text, "docs/all.md", config));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The parse without the JSON tree: prefix, headers and node texts.
void BM_ParseOnlyOneText(benchmark::State& state) {
  const std::string& text = repeated(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Each later step reads these split lines, and node texts also need the headers.
    const auto lines = pageindex::parse::split_lines(text);
    auto prefix = pageindex::parse::extract_skill_prefix(lines);
    const auto headers = pageindex::parse::extract_headers(lines);
    auto nodes = pageindex::parse::extract_node_text_content(headers, lines);
    benchmark::DoNotOptimize(prefix);
    benchmark::DoNotOptimize(nodes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_FloorSplitLines(benchmark::State& state) {
  const std::string& text = repeated(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pageindex::parse::split_lines(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void repeats(benchmark::internal::Benchmark* b) {
  // ArgName labels the runs by repeat count, and real time is reported.
  b->ArgName("times")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed benchmark flags, so argv[1] is the first other argument, and it takes
  // precedence over the environment variable.
  const char* dir = argc > 1 ? argv[1] : std::getenv("KELVO_MARKDOWN_DIR");
  if (dir == nullptr || *dir == '\0') {
    std::fprintf(stderr, "skipped: set KELVO_MARKDOWN_DIR (or pass a folder) to a folder of Markdown files\n");
    // Returning 0 makes a missing folder a skip, not a failure.
    return 0;
  }
  collect_markdown(dir);
  if (g_documents.empty()) {
    std::fprintf(stderr, "skipped: no .md files below %s\n", dir);
    return 0;
  }
  for (const std::string& doc : g_documents) g_corpus += doc;
  std::fprintf(stderr, "%zu documents, %zu bytes\n", g_documents.size(), g_corpus.size());

  // Registered at run time, after the corpus exists, since these benchmarks read the globals.
  benchmark::RegisterBenchmark("BM_MdToTreePerDocument", BM_MdToTreePerDocument)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_MdToTreeOneText", BM_MdToTreeOneText)->Apply(repeats);
  benchmark::RegisterBenchmark("BM_ParseOnlyOneText", BM_ParseOnlyOneText)->Apply(repeats);
  benchmark::RegisterBenchmark("BM_FloorSplitLines", BM_FloorSplitLines)->Apply(repeats);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
