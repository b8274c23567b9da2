// Chunker throughput on English prose (the GPL-3 text shipped with Debian,
// repeated) and on a mixed Greek/CJK text, next to the floor: analysing the
// same text once.
//
// With --text=FILE [--settings=JSON] it also times BM_TextFile: the chunker
// alone on that file's text, the floor that bench/chunker.js sets beside the
// JavaScript call.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "bm25_cohesion/chunker.hpp"
#include "bm25_cohesion/tokenizer.hpp"
#include "support/files.hpp"

namespace {

using namespace bm25_cohesion;

// Builds a text of at most `bytes` bytes by repeating `seed`. The seed must be non-empty, or the
// loop below never ends. Reserving `bytes + seed.size()` covers the last append running past the
// cut.
std::string repeat_to(const std::string& seed, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + seed.size());
  while (out.size() < bytes) out += seed;
  out.resize(bytes);
  // Never cut inside a UTF-8 sequence.
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
  // Once the trailing continuation bytes (10xxxxxx) are gone, a lead byte (11xxxxxx) left at the
  // end is dropped too. So a cut character is removed, and so is a whole multi-byte one ending the
  // text, which can leave the result a few bytes short of `bytes`.
  if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  return out;
}

std::string gpl3() {
  std::ifstream in("/usr/share/common-licenses/GPL-3");
  std::stringstream buffer;
  buffer << in.rdbuf();
  // A missing or unreadable file leaves the buffer empty, so the run aborts instead of timing an
  // empty text.
  if (buffer.str().empty()) {
    std::fprintf(stderr, "/usr/share/common-licenses/GPL-3 is missing\n");
    std::abort();
  }
  return buffer.str();
}

// Sentences in Greek, Chinese and Japanese, shuffled into paragraphs so the
// repetition is not a fixed period.
std::string greek_cjk_seed() {
  const std::vector<std::string> sentences = {
      "Η γλώσσα είναι ένα σύστημα επικοινωνίας που χρησιμοποιεί ήχους και σύμβολα. ",
      "Οι μαθητές διάβασαν το βιβλίο στη βιβλιοθήκη της πόλης όλο το απόγευμα. ",
      "Η ΘΆΛΑΣΣΑ ΉΤΑΝ ΉΡΕΜΗ ΚΑΙ ΤΟ ΦΩΣ ΤΟΥ ΉΛΙΟΥ ΛΆΜΠΕΙ ΠΆΝΩ ΑΠΌ ΤΟΥΣ ΒΡΆΧΟΥΣ. ",
      "Ο δήμος ανακοίνωσε νέα μέτρα για την προστασία του περιβάλλοντος και των δασών. ",
      "Το πρόγραμμα μεταγλωττίζει τον κώδικα και εκτελεί τους ελέγχους αυτόματα. ",
      "今天的天气很好，我们去公园散步吧。",
      "这个程序把文本分成较小的段落，以便检索系统使用。",
      "图书馆里有很多关于历史和地理的书籍。",
      "東京の電車はとても正確に運行されています。",
      "このライブラリは文章を意味のまとまりごとに分割します。",
      "山の上から見る景色は本当に美しかった。",
      "Το 2024 η εταιρεία άνοιξε γραφεία στο Τόκιο και στη Σαγκάη. ",
      "数据库在晚上十二点自动备份，备份文件保存三十天。",
      "\n\n",
  };
  // The fixed seed and the fully specified std::mt19937 give every run the same 4,000 picks and so
  // the same text. The paragraph-break entry lands at random points.
  std::mt19937 rng(7);
  std::string out;
  for (int i = 0; i < 4000; ++i) out += sentences[rng() % sentences.size()];
  return out;
}

// Each (kind, size) text is built once and kept for the process. std::map nodes never move, so the
// returned references stay valid. Kind 0 is GPL-3 and any other kind is the Greek/CJK seed. An
// empty slot means not built yet.
const std::string& corpus(int kind, std::size_t bytes) {
  static std::map<std::pair<int, std::size_t>, std::string> cache;
  auto& slot = cache[{kind, bytes}];
  if (slot.empty()) slot = repeat_to(kind == 0 ? gpl3() : greek_cjk_seed(), bytes);
  return slot;
}

// Sizes in MB are multiples of 1,048,576 bytes, so the argument 10 asks for 10,485,760 bytes.
constexpr std::size_t kMB = 1 << 20;

// The settings are parsed and the chunker is created once, outside the timed loop, so only chunk()
// is timed. The parse result is dereferenced without a check, so callers pass valid JSON.
void chunk_text(benchmark::State& state, const std::string& text, const std::string& settings) {
  const auto chunker =
      chunker::Bm25CohesionChunker::create(config::Bm25CohesionConfig::from_partial(*support::json::parse(settings)));
  if (!chunker) {
    state.SkipWithError(chunker.error().c_str());
    return;
  }
  std::size_t chunks = 0;
  for (auto _ : state) {
    auto result = chunker->chunk(text);
    // Kept from the last iteration and reported as the "chunks" counter.
    chunks = result.size();
    benchmark::DoNotOptimize(result);
  }
  // Input bytes times iterations lets the library report throughput. For example, 10 iterations
  // over 1 MB report 10,485,760 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["chunks"] = static_cast<double>(chunks);
}

void run_chunker(benchmark::State& state, const char* settings) {
  chunk_text(state, corpus(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * kMB), settings);
}

void BM_SentenceMode(benchmark::State& state) { run_chunker(state, "{}"); }
void BM_WordMode(benchmark::State& state) { run_chunker(state, R"({"window_mode":"word"})"); }

// The floor as the analyser does it for one text: tokenize, and lower-case and
// stem each distinct token once.
void BM_FloorTermFrequencies(benchmark::State& state) {
  const std::string& text = corpus(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * kMB);
  // Built once with a default-constructed config, so only term_frequencies is timed.
  const tokenizer::TextAnalyzerPipeline analyser(config::Bm25CohesionConfig{});
  for (auto _ : state) benchmark::DoNotOptimize(analyser.term_frequencies(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The floor without the per-text cache: every token lower-cased and stemmed.
void BM_FloorEveryTokenStemmed(benchmark::State& state) {
  const std::string& text = corpus(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)) * kMB);
  const tokenizer::TextAnalyzerPipeline analyser(config::Bm25CohesionConfig{});
  for (auto _ : state) {
    std::size_t terms = 0;
    tokenizer::SimpleTokenSplit split(text);
    while (auto token = split.next()) terms += analyser.analyse_token(*token).has_value() ? 1 : 0;
    benchmark::DoNotOptimize(terms);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Args: text kind (0 GPL-3, 1 Greek/CJK), size in MB.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"greek_cjk", "MB"});
  // Four runs: each text kind at 1 and 10 MB. UseRealTime reports wall-clock time.
  b->Args({0, 1})->Args({0, 10})->Args({1, 1})->Args({1, 10});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_SentenceMode)->Apply(sizes);
BENCHMARK(BM_WordMode)->Apply(sizes);
BENCHMARK(BM_FloorTermFrequencies)->Apply(sizes);
BENCHMARK(BM_FloorEveryTokenStemmed)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::optional<std::string> text_file;
  std::string settings = "{}";
  // benchmark::Initialize has already removed the flags it knows, so every argument left must be
  // --text or --settings.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--text=")) {
      // The 7 here and the 11 below are the lengths of "--text=" and "--settings=".
      text_file = std::string(arg.substr(7));
    } else if (arg.starts_with("--settings=")) {
      settings = std::string(arg.substr(11));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // Checked before anything runs, so chunk_text may dereference the parse of these settings. Exit
  // code 2 marks a usage error.
  if (!support::json::parse(settings)) {
    std::fprintf(stderr, "--settings is not JSON\n");
    return 2;
  }
  if (text_file) {
    auto read = support::files::read_text(*text_file);
    if (!read) {
      std::fprintf(stderr, "%s: %s\n", text_file->c_str(), read.error().c_str());
      return 2;
    }
    // The lambda owns the moved file text and a copy of the settings. BM_TextFile is registered
    // only when --text is given.
    auto body = [text = std::move(*read), settings](benchmark::State& state) { chunk_text(state, text, settings); };
    benchmark::RegisterBenchmark("BM_TextFile", body)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
