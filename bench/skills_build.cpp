// Skills index build over real Markdown: the .md files below the folder named
// by KELVO_MARKDOWN_DIR (or the first argument), for instance the Node.js API
// docs that the nodejs package installs, copied into a temporary tree as many
// times as it takes to reach about 10 MB. The whole build is timed with
// chunking off and on, and so are its stages over the same documents: reading,
// parsing, chunking and decomposing. The floor is the chunker alone on the
// same node texts. A summary at the end gives MB/s, each stage's share of
// the build and the ratio of the chunked build to the floor.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bm25_cohesion/chunker.hpp"
#include "pageindex/build.hpp"
#include "pageindex/decompose.hpp"
#include "pageindex/index.hpp"
#include "pageindex/parse.hpp"
#include "pageindex/tree.hpp"
#include "support/files.hpp"
#include "support/unicode.hpp"

namespace {

namespace files = support::files;
using pageindex::config::PageIndexConfig;

constexpr std::size_t kTargetBytes = 10'000'000;

struct Document {
  files::Path path;
  std::string id;
  std::string text;
};

files::Path g_tree;                   // the temporary tree, removed at exit
std::vector<Document> g_documents;    // every file of the tree, read once
std::vector<std::string> g_node_texts;  // every non-blank node text
std::size_t g_bytes = 0;

PageIndexConfig config_with_chunking(bool on) {
  PageIndexConfig config;
  config.enable_bm25_chunking = on;
  return config;
}

void collect_markdown(const files::Path& dir, const std::string& rel,
                      std::vector<std::pair<std::string, std::string>>& out) {
  auto entries = files::list_dir(dir);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.type == files::FileType::directory) {
      collect_markdown(entry.path, rel + entry.name + "/", out);
    } else if (entry.type == files::FileType::file && entry.name.ends_with(".md")) {
      if (auto text = files::read_text(entry.path)) out.emplace_back(rel + entry.name, std::move(*text));
    }
  }
}

// Lays the corpus out under copy1/, copy2/, ... until it reaches the target.
bool make_tree(const files::Path& source) {
  std::vector<std::pair<std::string, std::string>> corpus;
  collect_markdown(source, "", corpus);
  std::size_t size = 0;
  for (const auto& [rel, text] : corpus) size += text.size();
  if (size == 0) return false;
  char pattern[] = "/tmp/kelvo-skills-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return false;
  g_tree = pattern;
  for (int copy = 1; g_bytes < kTargetBytes; ++copy) {
    const std::string prefix = "copy" + std::to_string(copy) + "/";
    for (const auto& [rel, text] : corpus) {
      const files::Path path = g_tree / (prefix + rel);
      if (!files::create_dirs(path.parent_path()) || !files::write_file(path, text)) return false;
      g_documents.push_back({path, pageindex::types::doc_id_from_rel_path(prefix + rel), text});
      g_bytes += text.size();
    }
  }
  return true;
}

void BM_BuildSkillsIndex(benchmark::State& state) {
  const PageIndexConfig config = config_with_chunking(state.range(0) != 0);
  const std::vector<std::string> roots = {g_tree.native()};
  std::size_t files_made = 0;
  for (auto _ : state) {
    auto index = pageindex::build::build_skills_index(roots, config);
    if (!index) {
      state.SkipWithError(index.error().c_str());
      return;
    }
    files_made = index->files.size();
    benchmark::DoNotOptimize(index);
    // Freeing the index is the caller's business, not the build's.
    state.PauseTiming();
    index = support::fail("");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
  state.counters["files"] = static_cast<double>(files_made);
}

void BM_StageRead(benchmark::State& state) {
  for (auto _ : state) {
    for (const Document& doc : g_documents) benchmark::DoNotOptimize(files::read_regular_text(doc.path));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

struct Parsed {
  pageindex::parse::SkillPrefix prefix;
  pageindex::types::MdIndexResult result;
};

std::vector<Parsed> parse_all(const PageIndexConfig& config) {
  std::vector<Parsed> out;
  out.reserve(g_documents.size());
  for (const Document& doc : g_documents) {
    Parsed parsed;
    parsed.result = pageindex::index::md_to_tree(doc.text, doc.path.native(), config, parsed.prefix);
    out.push_back(std::move(parsed));
  }
  return out;
}

void BM_StageParse(benchmark::State& state) {
  const PageIndexConfig config;
  for (auto _ : state) benchmark::DoNotOptimize(parse_all(config));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

void BM_StageChunk(benchmark::State& state) {
  const PageIndexConfig config = config_with_chunking(state.range(0) != 0);
  const std::vector<Parsed> parsed = parse_all(config);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Parsed> fresh = parsed;  // structures without chunks yet
    state.ResumeTiming();
    pageindex::decompose::FileList files;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      (void)pageindex::decompose::attach_chunks_to_structure(fresh[i].result.structure, config, files,
                                                             g_documents[i].id);
    }
    benchmark::DoNotOptimize(files);
    state.PauseTiming();
    files = {};
    fresh = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

void BM_StageDecompose(benchmark::State& state) {
  const PageIndexConfig config;
  std::vector<Parsed> parsed = parse_all(config);
  pageindex::decompose::FileList chunk_files;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    (void)pageindex::decompose::attach_chunks_to_structure(parsed[i].result.structure, config, chunk_files,
                                                           g_documents[i].id);
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Parsed> fresh = parsed;  // the build takes each parse apart
    state.ResumeTiming();
    pageindex::decompose::FileList files;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      pageindex::decompose::add_node_files(files, g_documents[i].id, fresh[i].result.structure);
      auto doc = pageindex::types::build_skill_document(g_documents[i].id, g_documents[i].path.native(),
                                                        std::move(fresh[i].result), config,
                                                        std::move(fresh[i].prefix.frontmatter),
                                                        std::move(fresh[i].prefix.preamble));
      benchmark::DoNotOptimize(pageindex::decompose::add_document_json(files, std::move(doc)));
    }
    benchmark::DoNotOptimize(files);
    state.PauseTiming();
    files = {};
    fresh = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

// The floor: one chunker over every node text, nothing else.
void BM_FloorChunker(benchmark::State& state) {
  auto chunker = bm25_cohesion::chunker::Bm25CohesionChunker::create(PageIndexConfig{}.bm25_cohesion);
  for (auto _ : state) {
    for (const std::string& text : g_node_texts) benchmark::DoNotOptimize(chunker->chunk(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
}

// Keeps the CPU time per iteration of every run, in seconds, the least over
// repetitions, for the summary. The work is single-threaded, so CPU time is
// what a quiet machine would take, while real time also counts the waits of
// a busy one.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double per_iteration = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      const auto [it, added] = seconds.emplace(std::move(name), per_iteration);
      if (!added) it->second = std::min(it->second, per_iteration);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

void print_summary(const std::map<std::string, double>& seconds) {
  const auto time = [&](const char* name) {
    const auto it = seconds.find(name);
    return it == seconds.end() ? 0.0 : it->second;
  };
  const double mb = static_cast<double>(g_bytes) / 1e6;
  std::printf("summary (CPU time, the least of the repetitions):\n");
  // The stages run apart over all documents, each with caches cold from
  // the others, so their sum exceeds the build; the shares are of that sum.
  for (int on = 0; on <= 1; ++on) {
    const std::string suffix = on ? "/chunking:1" : "/chunking:0";
    const double build = time(("BM_BuildSkillsIndex" + suffix).c_str());
    const double read = time("BM_StageRead");
    const double parse = time("BM_StageParse");
    const double chunk = time(("BM_StageChunk" + suffix).c_str());
    const double decompose = time("BM_StageDecompose");
    const double stages = read + parse + chunk + decompose;
    if (build <= 0 || stages <= 0) continue;
    std::printf("build, chunking %s: %.1f MB/s (%.1f ms); shares: read %.0f%%, parse %.0f%%, chunk %.0f%%, "
                "decompose %.0f%%\n",
                on ? "on " : "off", mb / build, 1e3 * build, 100 * read / stages, 100 * parse / stages,
                100 * chunk / stages, 100 * decompose / stages);
  }
  const double floor = time("BM_FloorChunker");
  const double build_on = time("BM_BuildSkillsIndex/chunking:1");
  if (floor > 0 && build_on > 0) {
    std::printf("chunked build / chunker alone on the same node texts (%.1f ms): %.2fx (bar: at most 1.5x)\n",
                1e3 * floor, build_on / floor);
  }
  const double build_off = time("BM_BuildSkillsIndex/chunking:0");
  if (build_off > 0) std::printf("build without chunking: %.1f MB/s (bar: at least 50 MB/s)\n", mb / build_off);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* dir = argc > 1 ? argv[1] : std::getenv("KELVO_MARKDOWN_DIR");
  if (dir == nullptr || *dir == '\0') {
    std::fprintf(stderr, "skipped: set KELVO_MARKDOWN_DIR (or pass a folder) to a folder of Markdown files\n");
    return 0;
  }
  if (std::getenv("HOME") == nullptr) {
    std::fprintf(stderr, "skipped: the build needs HOME\n");
    return 0;
  }
  if (!make_tree(dir)) {
    std::fprintf(stderr, "skipped: no .md files below %s, or the temporary tree could not be made\n", dir);
    if (!g_tree.empty()) std::filesystem::remove_all(g_tree);
    return 0;
  }
  for (const Parsed& parsed : parse_all(PageIndexConfig{})) {
    pageindex::tree::for_each_node(parsed.result.structure, [](const JsonValue& node) {
      const std::string* text = support::json::find_string(node, "text");
      if (text != nullptr && !support::unicode::is_blank(*text)) g_node_texts.push_back(*text);
    });
  }
  std::fprintf(stderr, "%zu documents, %zu bytes, %zu node texts in %s\n", g_documents.size(), g_bytes,
               g_node_texts.size(), g_tree.c_str());

  const auto chunking = [](benchmark::internal::Benchmark* b) {
    b->ArgName("chunking")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  benchmark::RegisterBenchmark("BM_BuildSkillsIndex", BM_BuildSkillsIndex)->Apply(chunking);
  benchmark::RegisterBenchmark("BM_StageRead", BM_StageRead)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_StageParse", BM_StageParse)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_StageChunk", BM_StageChunk)->Apply(chunking);
  benchmark::RegisterBenchmark("BM_StageDecompose", BM_StageDecompose)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_FloorChunker", BM_FloorChunker)->Unit(benchmark::kMillisecond)->UseRealTime();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter.seconds);
  benchmark::Shutdown();
  std::filesystem::remove_all(g_tree);
  return 0;
}
