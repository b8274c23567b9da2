// Loading written indexes back: a catalog of 2,800 synthetic tools and a
// skills index of the example skills copied 50 times (200 documents, each
// with chunks). The floor walks the same tree by path and reads every file
// whole, which any load has to do at least.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog_io.hpp"
#include "pageindex/build.hpp"
#include "retrieve.hpp"
#include "skills_io.hpp"
#include "support/files.hpp"
#include "synthetic_catalog.hpp"
#include "tool_entries.hpp"

namespace {

namespace files = support::files;
namespace fs = std::filesystem;

constexpr std::size_t kTools = 2800;
constexpr int kSkillCopies = 50;

struct Trees {
  fs::path root;
  fs::path catalog;
  fs::path skills;
  Trees() {
    char pattern[] = "/tmp/kelvo-bench-loads-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    catalog = root / "catalog";
    skills = root / "skills";

    JsonValue tools = JsonValue::array();
    for (std::size_t i = 0; i < kTools; ++i) tools.push_back(synthetic_catalog::make_tool(i));
    auto index = tool_entries::build_catalog_from_tools(tools);
    if (!catalog_io::write_catalog_index(index, catalog, false)) std::abort();

    const fs::path examples = fs::path(KELVO_CORPUS_DIR) / ".." / "skills";
    // One root, so that each copy's documents get ids of their own.
    const fs::path sources = root / "sources";
    for (int copy = 0; copy < kSkillCopies; ++copy) {
      const fs::path to = sources / ("copy" + std::to_string(copy));
      fs::create_directories(to);
      fs::copy(examples, to, fs::copy_options::recursive);
    }
    auto skills_index = pageindex::build::build_skills_index(std::vector<std::string>{sources.string()}, {});
    if (!skills_index || !skills_io::write_skills_index(*skills_index, skills)) std::abort();
  }
  ~Trees() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const Trees& trees() {
  static const Trees made;
  return made;
}

// Every file below `dir`, listed and read by path.
std::size_t read_tree(const fs::path& dir) {
  std::size_t bytes = 0;
  auto entries = files::list_dir(dir);
  if (!entries) return 0;
  for (const files::DirEntry& entry : *entries) {
    if (entry.type == files::FileType::directory) {
      bytes += read_tree(entry.path);
    } else if (auto text = files::read_text(entry.path)) {
      bytes += text->size();
    }
  }
  return bytes;
}

void BM_LoadCatalog(benchmark::State& state) {
  const std::string dir = trees().catalog.string();
  for (auto _ : state) benchmark::DoNotOptimize(retrieve::load_catalog_from_dir(dir));
}
BENCHMARK(BM_LoadCatalog)->Unit(benchmark::kMillisecond);

void BM_FloorReadCatalogTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_tree(trees().catalog));
}
BENCHMARK(BM_FloorReadCatalogTree)->Unit(benchmark::kMillisecond);

void BM_LoadSkillsIndex(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(skills_io::load_skills_index_from_dir(trees().skills));
}
BENCHMARK(BM_LoadSkillsIndex)->Unit(benchmark::kMillisecond);

void BM_FloorReadSkillsTree(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_tree(trees().skills));
}
BENCHMARK(BM_FloorReadSkillsTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
