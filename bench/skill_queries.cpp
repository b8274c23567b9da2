// Content queries and reconstruction on a synthetic skills index of 1000 and
// 10000 documents of 40 header nodes each (node text off, node and chunk
// files present). A query borrows the index, so its cost must not grow with
// the number of documents. The floor is listing one document's nodes with
// copies (structure_to_list), the least a copying walk would cost.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "pageindex/reconstruct.hpp"
#include "pageindex/retrieve.hpp"
#include "pageindex/tree.hpp"

namespace {

namespace types = pageindex::types;

// Builds a synthetic index per document count on first use and caches it, so construction stays
// outside every timed loop. Each benchmark then times one call against the same document,
// skills__doc7, asking either for lines or for chunks. Every benchmark runs at both sizes, and
// comparing the two shows whether a query's cost depends on the index size.
constexpr int kNodes = 40;

types::SkillsIndex make_index(int documents) {
  types::SkillsIndex index;
  for (int d = 0; d < documents; ++d) {
    const std::string id = "skills__doc" + std::to_string(d);
    types::SkillDocument doc;
    doc.id = id;
    doc.path = "~/skills/doc" + std::to_string(d) + "/SKILL.md";
    doc.frontmatter = "---\nname: doc" + std::to_string(d) + "\n---";
    doc.preamble = "What this skill does.";
    JsonValue::array_t top;
    for (int n = 0; n < kNodes; ++n) {
      // Node ids run from 2 to 41 (n=0 gives 2). A node's chunk_id equals its node_id, so the
      // chunk refs 9-12 name the chunks of nodes n=7 to n=10.
      const auto node_id = static_cast<std::uint32_t>(n + 2);
      // Line numbers step by ten: n=6 gives 65 and n=15 gives 155, the two values in kLines.
      const auto line = static_cast<std::uint32_t>(5 + 10 * n);
      JsonValue::object_t node{{"chunks", JsonValue::array({JsonValue::object({{"chunk_id", node_id}})})},
                               {"line_num", line},
                               {"node_id", node_id},
                               {"title", "Section " + std::to_string(n)}};
      const std::string body = "## Section " + std::to_string(n) + "\n" + std::string(400, 'x');
      // The node file and the chunk file hold the same text under a frontmatter naming the
      // document.
      index.files[types::node_md_rel(id, node_id)] = "---\ndoc_id: " + id + "\n---\n" + body;
      index.files[pageindex::retrieve::chunk_md_rel(id, node_id)] = "---\ndoc_id: " + id + "\n---\n" + body;
      // Every fourth node opens a section holding the next three.
      if (n % 4 == 0) {
        node["nodes"] = JsonValue::array();
        top.emplace_back(std::move(node));
      } else {
        // top is never empty here, because n=0 always takes the branch above. This makes ten
        // sections of four nodes each.
        top.back()["nodes"].push_back(JsonValue(std::move(node)));
      }
    }
    doc.structure = JsonValue(std::move(top));
    index.documents.emplace(id, std::move(doc));
  }
  return index;
}

const types::SkillsIndex& index_of(std::int64_t documents) {
  // std::map keeps its entries in place, so the returned references stay valid when the other size
  // is added later.
  static std::map<std::int64_t, types::SkillsIndex> cache;
  auto it = cache.find(documents);
  if (it == cache.end()) it = cache.emplace(documents, make_index(static_cast<int>(documents))).first;
  return it->second;
}

const std::string kDoc = "skills__doc7";
const pageindex::spec_refs::OwnedSpecRefs kLines{{"65,155"}, {}, {}};
const pageindex::spec_refs::OwnedSpecRefs kChunks{{}, {}, {"9-12"}};

void BM_LineContent(benchmark::State& state) {
  const auto& index = index_of(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(pageindex::retrieve::get_line_content(index, kDoc, kLines));
}

void BM_ChunkContent(benchmark::State& state) {
  const auto& index = index_of(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(pageindex::retrieve::get_line_content(index, kDoc, kChunks));
}

void BM_Reconstruct(benchmark::State& state) {
  const auto& index = index_of(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pageindex::reconstruct::reconstruct_skill_markdown(index, kDoc, kLines, {}));
  }
}

void BM_ContentRetrieveReport(benchmark::State& state) {
  const auto& index = index_of(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pageindex::reconstruct::get_content_retrieve_result(index, kDoc, kChunks, {}));
  }
}

void BM_FloorCopyNodes(benchmark::State& state) {
  const auto& index = index_of(state.range(0));
  for (auto _ : state) {
    // at() would throw on a missing document, but doc7 exists at both sizes.
    benchmark::DoNotOptimize(pageindex::tree::structure_to_list(index.documents.at(kDoc).structure));
  }
}

// ArgName labels each run, so the runs appear as documents:1000 and documents:10000.
void sizes(benchmark::internal::Benchmark* b) { b->ArgName("documents")->Arg(1000)->Arg(10000); }

BENCHMARK(BM_LineContent)->Apply(sizes);
BENCHMARK(BM_ChunkContent)->Apply(sizes);
BENCHMARK(BM_Reconstruct)->Apply(sizes);
BENCHMARK(BM_ContentRetrieveReport)->Apply(sizes);
BENCHMARK(BM_FloorCopyNodes)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
