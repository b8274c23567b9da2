/*
 * Tests the BM25 cohesion chunker at several levels. Worked examples pin down boundaries, byte
 * offsets and token counts. The packing and skip-and-merge steps are tested directly. Randomized
 * property tests check chunks against segment_units and against a literal small-chunk merge. make
 * parses a JSON settings text and creates a chunker, and rows_of flattens chunks into rows gtest
 * can compare and print.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "bm25_cohesion/chunker.hpp"
#include "bm25_cohesion/scorer.hpp"
#include "bm25_cohesion/segment.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace {

using namespace bm25_cohesion;
using chunker::Bm25CohesionChunker;
using chunker::UnitGroup;
using config::Bm25CohesionConfig;
using types::CohesionChunk;

// start and end are byte offsets with end exclusive: "hello" spans 0 to 5.
struct ChunkRow {
  std::string text;
  std::uint64_t start, end, tokens;
};
bool operator==(const ChunkRow& a, const ChunkRow& b) {
  return a.text == b.text && a.start == b.start && a.end == b.end && a.tokens == b.tokens;
}
// gtest calls this to print rows when a comparison fails.
void PrintTo(const ChunkRow& c, std::ostream* os) {
  *os << "(\"" << c.text << "\", " << c.start << ", " << c.end << ", " << c.tokens << ")";
}

Bm25CohesionChunker make(std::string_view settings) {
  auto parsed = support::json::parse(settings);
  // EXPECT is used here because ASSERT cannot appear in a function that returns a value.
  EXPECT_TRUE(parsed.has_value());
  auto chunker = Bm25CohesionChunker::create(Bm25CohesionConfig::from_partial(*parsed));
  EXPECT_TRUE(chunker.has_value()) << chunker.error();
  return std::move(*chunker);
}

std::vector<ChunkRow> rows_of(const std::vector<CohesionChunk>& chunks) {
  std::vector<ChunkRow> out;
  for (const auto& c : chunks) out.push_back({c.text, c.start_index, c.end_index, c.token_count});
  return out;
}

TEST(Bm25Chunker, ChunkJsonForm) {
  const CohesionChunk c{"é x", 3, 7, 2};
  // The keys come out in sorted order in the JSON text.
  EXPECT_EQ(support::json::to_string(types::to_json(c)), R"({"end_index":7,"start_index":3,"text":"é x","token_count":2})");
}

TEST(Bm25Chunker, CreateReturnsValidationTextUnchanged) {
  Bm25CohesionConfig cfg;
  cfg.filter_polyorder = 9;
  const auto chunker = Bm25CohesionChunker::create(cfg);
  ASSERT_FALSE(chunker.has_value());
  // filter_polyorder 9 fails validation, and create passes the validation text through unchanged.
  EXPECT_EQ(chunker.error(), "filter_polyorder must be less than filter_window");
}

TEST(Bm25Chunker, WorkedExamples) {
  // Three runs of 60 letters, each followed by ". ", with the last space dropped: 3 × 62 − 1 = 185
  // bytes.
  std::string long_sentences;
  for (int s = 0; s < 3; ++s) {
    long_sentences.append(60, static_cast<char>('a' + s));
    long_sentences += ". ";
  }
  long_sentences.pop_back();
  // "word0 " through "word499 ". The expected chunk drops the final space, and its count is 3 for
  // each of the ten one-digit words and 4 for each of the other 490.
  const std::string long_words = [] {
    std::string t;
    for (int w = 0; w < 500; ++w) {
      t += "word";
      t += std::to_string(w);
      t += " ";
    }
    return t;
  }();

  struct Row {
    const char* settings;
    std::string text;
    std::vector<ChunkRow> chunks;
  };
  // Empty and whitespace-only texts give no chunks. In the minimum_words 50 row, the merged chunk
  // is recounted as a whole (93), while the next row sums its units (95). Offsets count bytes:
  // "aa. bb. " ends at 8.
  const Row rows[] = {
      {"{}", "", {}},
      {"{}", " \n\t\u00A0\u3000", {}},
      {"{}", "hello", {{"hello", 0, 5, 3}}},
      {R"({"chunk_size":0,"minimum_words":50})", long_sentences, {{long_sentences, 0, 185, 93}}},
      // n = K = 3 long sentences: one chunk over the budget, its count the sum of the units'.
      {R"({"chunk_size":10})", long_sentences, {{long_sentences, 0, 185, 32 + 32 + 31}}},
      {R"({"window_mode":"word","chunk_size":10})", long_words,
       {{long_words.substr(0, long_words.size() - 1), 0, long_words.size() - 1, 10 * 3 + 490 * 4}}},
      {R"({"window_mode":"word","similarity_window":1,"next_unit_size":1,"filter_window":1,"filter_polyorder":0,)"
       R"("min_units_per_chunk":1,"chunk_size":4,"minimum_words":0})",
       "aa bb cc dd",
       {{"aa bb ", 0, 6, 4}, {"cc dd", 6, 11, 4}}},
      {R"({"similarity_window":1,"filter_window":1,"filter_polyorder":0,"min_characters_per_sentence":0,)"
       R"("chunk_size":6,"minimum_words":0})",
       "aa. bb. cc. dd.",
       {{"aa. bb. ", 0, 8, 6}, {"cc. dd.", 8, 15, 5}}},
      {R"({"similarity_window":1,"filter_window":1,"filter_polyorder":0,"min_characters_per_sentence":0,)"
       R"("chunk_size":6})",
       "aa. bb. cc. dd.",
       {{"aa. bb. cc. dd.", 0, 15, 8}}},
      // Step 5: whitespace before the first word and the short last word stay outside.
      {R"({"window_mode":"word","chunk_size":1})", "  alpha beta x", {{"alpha beta", 2, 12, 6}}},
      // Word mode with every word too short: the whole text.
      {R"({"window_mode":"word","chunk_size":1,"min_characters_per_word":9})", "ab cd", {{"ab cd", 0, 5, 3}}},
  };
  for (const Row& r : rows) {
    // Labels any failure with the settings of its row.
    SCOPED_TRACE(r.settings);
    EXPECT_EQ(rows_of(make(r.settings).chunk(r.text)), r.chunks);
  }
}

TEST(Bm25Chunker, GapClosingAndNonAsciiOffsets) {
  // Line-feed units with blank pieces between them; sizes force one chunk per unit.
  const auto chunker = make(R"({"delimiters":["\n"],"min_characters_per_sentence":0,"similarity_window":1,)"
                            R"("filter_window":1,"filter_polyorder":0,"chunk_size":5,"minimum_words":0})");
  const std::string text = "Ένα δύο\n\n日本語です\n\u00A0\n終わり\n\n";
  const auto chunks = chunker.chunk(text);
  EXPECT_EQ(rows_of(chunks), (std::vector<ChunkRow>{{"Ένα δύο\n\n", 0, 15, 8},
                                                    {"日本語です\n\u00A0\n", 15, 34, 8},
                                                    {"終わり\n\n", 34, 45, 5}}));
}

TEST(Bm25Chunker, SmallChunksMerge) {
  // Three-word sentences that pack one per chunk; minimum_words 4 merges each
  // short chunk forward, and a short last one backward.
  const std::string base = R"({"delimiters":[". "],"min_characters_per_sentence":0,"similarity_window":1,)"
                           R"("filter_window":1,"filter_polyorder":0,"chunk_size":8,"minimum_sentences":0,)";
  const std::string text = "one two three. four five six. seven eight nine. ten.";
  // Without merging, each of the four sentences is its own chunk.
  EXPECT_EQ(rows_of(make(base + R"("minimum_words":0})").chunk(text)).size(), 4u);
  EXPECT_EQ(rows_of(make(base + R"("minimum_words":4})").chunk(text)),
            (std::vector<ChunkRow>{{"one two three. four five six. ", 0, 30, 16},
                                   {"seven eight nine. ten.", 30, 52, 12}}));
  // Too few units: each chunk holds one sentence, two are needed.
  const std::string units = base + R"("minimum_words":0,"minimum_sentences":2})";
  EXPECT_EQ(rows_of(make(units).chunk(text)),
            (std::vector<ChunkRow>{{"one two three. four five six. ", 0, 30, 16},
                                   {"seven eight nine. ten.", 30, 52, 12}}));
  // Everything too small collapses into one chunk.
  EXPECT_EQ(rows_of(make(base + R"("minimum_words":100})").chunk(text)),
            (std::vector<ChunkRow>{{text, 0, text.size(), 27}}));
  // Word count uses White_Space: a no-break space separates words there.
  EXPECT_EQ(rows_of(make(base + R"("minimum_words":3})").chunk("aa\u00A0bb cc. dd ee ff. gg hh ii.")).size(), 3u);
}

TEST(Bm25Chunker, PackUnitsByTokens) {
  using Ends = std::vector<std::size_t>;
  struct Row {
    std::vector<std::uint64_t> counts;
    std::uint64_t limit;
    Ends ends;
  };
  // ends holds the exclusive end of each packed group. For {3,3,3,2} with limit 6: 3 + 3 = 6 fits
  // and another 3 would not, so the first group ends at 2; 3 + 2 = 5 closes the second at 4. A
  // unit over the limit stands alone, and a limit of 0 gives one unit per group.
  const Row rows[] = {
      {{}, 5, {}},
      {{3, 3, 3, 2}, 6, {2, 4}},
      {{10, 1, 1}, 5, {1, 3}},
      {{1, 1, 1}, 10, {3}},
      {{2, 2, 2}, 0, {1, 2, 3}},
      {{UINT64_MAX, 1}, UINT64_MAX, {1, 2}},  // the sum does not wrap or saturate into the limit
      {{UINT64_MAX - 1, 1, 1}, UINT64_MAX, {2, 3}},
  };
  for (const Row& r : rows) EXPECT_EQ(chunker::pack_units_by_tokens(r.counts, r.limit), r.ends);
}

TEST(Bm25Chunker, SkipAndMerge) {
  const tokenizer::TextAnalyzerPipeline analyser(Bm25CohesionConfig{});
  // Each unit gets a token count of 1 and byte offsets that follow one another.
  const auto units_of = [](const std::vector<std::string>& texts) {
    std::vector<types::TextUnit> units;
    std::uint64_t pos = 0;
    for (const auto& t : texts) {
      units.push_back({t, pos, pos + t.size(), 1});
      pos += t.size();
    }
    return units;
  };
  // Three one-unit groups. skip lets a group be compared with up to skip + 1 following groups, and
  // a merge swallows the groups in between.
  const std::vector<UnitGroup> three = {{0, 1}, {1, 2}, {2, 3}};
  struct Row {
    std::vector<std::string> texts;
    std::uint64_t skip;
    double threshold;
    std::vector<std::pair<std::size_t, std::size_t>> groups;
  };
  const Row rows[] = {
      // A against C scores higher than against B: A swallows B and joins C.
      {{"cats purr. ", "cats nap. ", "cats purr loudly. "}, 1, 0.05, {{0, 3}}},
      // A against B higher: A+B, then C alone.
      {{"cats purr. ", "cats purr loudly. ", "cats nap. "}, 1, 0.05, {{0, 2}, {2, 3}}},
      // skip 0 looks at the next group only.
      {{"cats purr. ", "cats nap. ", "cats purr loudly. "}, 0, 0.05, {{0, 2}, {2, 3}}},
      // Nothing reaches the threshold.
      {{"cats purr. ", "cats nap. ", "cats purr loudly. "}, 1, 0.99, {{0, 1}, {1, 2}, {2, 3}}},
      // i + S + 1 saturates: with wrapping it would be i and nothing would be compared.
      {{"cats purr. ", "cats nap. ", "cats purr loudly. "}, UINT64_MAX, 0.05, {{0, 3}}},
  };
  for (const Row& r : rows) {
    const auto units = units_of(r.texts);
    const auto merged = chunker::skip_and_merge(units, three, r.skip, analyser, r.threshold,
                                                config::WindowMode::Sentence);
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (const auto& g : merged) got.emplace_back(g.begin, g.end);
    EXPECT_EQ(got, r.groups) << r.skip << " " << r.threshold;
  }
  // The preconditions of the first two rows.
  const auto s = scorer::Bm25Scorer::from_documents(analyser, {"cats purr. ", "cats nap. ", "cats purr loudly. "});
  EXPECT_LT(s.score_query_doc("cats purr. ", 1), s.score_query_doc("cats purr. ", 2));
  EXPECT_GE(s.score_query_doc("cats purr. ", 1), 0.05);
  EXPECT_LT(s.score_query_doc("cats purr. ", 2), 0.99);
}

// Two topics with a clear seam: the split falls between them. The dip is
// sharp, so the flatness tolerance is widened for it to count.
TEST(Bm25Chunker, SplitsAtTopicChange) {
  std::string cats, stocks;
  for (int i = 0; i < 8; ++i) {
    cats += "The cat purrs and the cat naps near the cat bed number ";
    cats += std::to_string(i);
    cats += ". ";
    stocks += "Stock markets fell as stock traders sold stock shares in round ";
    stocks += std::to_string(i);
    stocks += ". ";
  }
  const std::string text = cats + stocks;
  // filter_tolerance is widened so the sharp dip between the two topics counts as a split point.
  const auto chunks = make(R"({"chunk_size":300,"filter_tolerance":0.9})").chunk(text);
  ASSERT_GE(chunks.size(), 2u);
  bool seam = false;
  // Some chunk must end exactly where the stock sentences begin.
  for (const auto& c : chunks) seam = seam || c.end_index == cats.size();
  EXPECT_TRUE(seam);
}

bool utf8_boundary(std::string_view text, std::uint64_t at) {
  // Continuation bytes have 10 as their top two bits, and the end of the text counts as a
  // boundary.
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

std::string random_text(std::mt19937& rng) {
  // Mixes ASCII, Greek, CJK, digits and a word with a diaeresis. The gaps include sentence
  // punctuation, line feeds, a vertical tab, a no-break space and a tab.
  static const std::vector<std::string> words = {
      "cat",   "cats",   "dog",   "market", "stock", "fell", "rose",  "the",  "and", "purr",
      "Σοφία", "λόγος",  "日本",  "東京",   "über",  "x86",  "1999",  "ok",   "a",   "sky"};
  static const std::vector<std::string> gaps = {" ", " ", " ", ". ", "! ", "? ", "\n", "\n\n", " \v ", "\u00A0", "\t"};
  std::string text;
  // Up to 399 words; the text is empty when n is 0.
  const std::size_t n = rng() % 400;
  for (std::size_t i = 0; i < n; ++i) {
    text += words[rng() % words.size()];
    text += gaps[rng() % gaps.size()];
  }
  return text;
}

// Over random texts and settings: chunks in order and contiguous, texts equal
// their slices, and a chunk over the budget only where the rules allow it.
TEST(Bm25Chunker, PropertiesOnRandomTexts) {
  // The fixed seed makes every round reproducible.
  std::mt19937 rng(77);
  const token_counter::ApproximateTokenCounter counter;
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    Bm25CohesionConfig cfg;
    const bool words = rng() % 2 == 0;
    cfg.window_mode = words ? config::WindowMode::Word : config::WindowMode::Sentence;
    cfg.chunk_size = 5 + rng() % 60;
    cfg.similarity_window = 1 + rng() % 6;
    cfg.next_unit_size = 1 + rng() % 4;
    cfg.min_characters_per_sentence = rng() % 30;
    cfg.min_units_per_chunk = 1 + rng() % 3;
    cfg.skip_window = rng() % 3;
    cfg.merge_threshold = (rng() % 100) / 100.0;
    cfg.threshold = (rng() % 100) / 100.0;
    const bool merging = rng() % 2 == 0;
    cfg.minimum_words = merging ? rng() % 12 : 0;
    cfg.minimum_sentences = merging ? rng() % 3 : 0;
    const auto chunker = Bm25CohesionChunker::create(cfg);
    ASSERT_TRUE(chunker.has_value());
    const std::string text = random_text(rng);
    const auto chunks = chunker->chunk(text);
    const auto units = segment::segment_units(text, cfg, counter);

    for (std::size_t k = 0; k < chunks.size(); ++k) {
      const auto& c = chunks[k];
      ASSERT_LT(c.start_index, c.end_index);
      ASSERT_LE(c.end_index, text.size());
      EXPECT_EQ(c.text, text.substr(c.start_index, c.end_index - c.start_index));
      EXPECT_TRUE(utf8_boundary(text, c.start_index) && utf8_boundary(text, c.end_index));
      if (k > 0) {
        EXPECT_EQ(c.start_index, chunks[k - 1].end_index);
      }
    }
    // The end of the text is only required when there is more than one chunk.
    if (chunks.size() > 1) {
      EXPECT_EQ(chunks.back().end_index, text.size());
    }
    // The checks below need a real split: at least one chunk, more units than the similarity
    // window, and text over the budget. When these hold, the first chunk must start at the first
    // unit, which leaves leading whitespace outside.
    if (chunks.empty() || units.size() <= cfg.similarity_window || counter.count(text) <= cfg.chunk_size) continue;
    EXPECT_EQ(chunks.front().start_index, units.front().start);
    if (merging) continue;
    // Without merging, a chunk over the budget holds a single unit, or its
    // units fit and only the closed gap pushed the recount over.
    for (const auto& c : chunks) {
      std::uint64_t inside = 0, sum = 0;
      for (const auto& u : units) {
        // Only units lying wholly inside the chunk are counted.
        if (u.start >= c.start_index && u.end <= c.end_index) {
          ++inside;
          sum += u.token_count;
        }
      }
      if (inside >= 2) {
        EXPECT_LE(sum, cfg.chunk_size) << text;
      }
      ++checked;
    }
  }
  // Guards against the budget checks being skipped in nearly every round.
  EXPECT_GT(checked, 100);
}

// Small-chunk merging as literally described (erase in place, index back on a
// backward merge), applied to the chunks of the same settings without merging.
std::vector<CohesionChunk> merge_literally(std::vector<CohesionChunk> chunks, std::string_view text,
                                           const Bm25CohesionConfig& cfg) {
  const token_counter::ApproximateTokenCounter counter;
  // Counts the switches from white space to a word, one decoded scalar at a time, using the
  // White_Space property.
  const auto words = [](std::string_view t) {
    std::uint64_t n = 0;
    bool in = false;
    std::size_t pos = 0;
    while (pos < t.size()) {
      const bool white = support::unicode::is_white_space(support::utf8::decode(t, pos));
      if (!white && !in) ++n;
      in = !white;
    }
    return n;
  };
  // A chunk is small when it has fewer words than minimum_words or fewer units than
  // minimum_sentences. A minimum of zero disables its test.
  const auto small = [&](const CohesionChunk& c) {
    if (cfg.minimum_words > 0 && words(c.text) < cfg.minimum_words) return true;
    return cfg.minimum_sentences > 0 && segment::segment_units(c.text, cfg, counter).size() < cfg.minimum_sentences;
  };
  // Text and token count are recomputed from the source span, not joined from the two chunks.
  const auto recut = [&](CohesionChunk& c) {
    c.text = std::string(text.substr(c.start_index, c.end_index - c.start_index));
    c.token_count = counter.count(c.text);
  };
  std::size_t i = 0;
  // Stops once one chunk remains. A forward merge keeps i, so the grown next chunk is examined
  // again.
  while (chunks.size() >= 2 && i < chunks.size()) {
    if (!small(chunks[i])) {
      ++i;
    } else if (i + 1 < chunks.size()) {
      chunks[i + 1].start_index = chunks[i].start_index;
      recut(chunks[i + 1]);
      chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // Reached only for the last chunk, with at least two chunks, so i − 1 is valid. Stepping i
      // back re-examines the grown chunk.
      chunks[i - 1].end_index = chunks[i].end_index;
      recut(chunks[i - 1]);
      chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(i));
      --i;
    }
  }
  return chunks;
}

TEST(Bm25Chunker, SmallChunkMergingMatchesLiteralWalk) {
  std::mt19937 rng(4242);
  int merged_rounds = 0;
  for (int round = 0; round < 300; ++round) {
    Bm25CohesionConfig cfg;
    cfg.window_mode = rng() % 2 == 0 ? config::WindowMode::Word : config::WindowMode::Sentence;
    cfg.chunk_size = 4 + rng() % 40;
    cfg.similarity_window = 1 + rng() % 4;
    cfg.next_unit_size = 1 + rng() % 3;
    cfg.min_characters_per_sentence = rng() % 20;
    cfg.min_characters_per_word = rng() % 4;
    // The copy is taken before the minimums are set, so the merged and unmerged runs differ only
    // in merging.
    Bm25CohesionConfig plain = cfg;
    plain.minimum_words = 0;
    plain.minimum_sentences = 0;
    cfg.minimum_words = rng() % 15;
    cfg.minimum_sentences = rng() % 4;
    const std::string text = random_text(rng);
    const auto unmerged = Bm25CohesionChunker::create(plain)->chunk(text);
    const auto expected = merge_literally(unmerged, text, cfg);
    ASSERT_EQ(rows_of(Bm25CohesionChunker::create(cfg)->chunk(text)), rows_of(expected)) << text;
    if (expected.size() < unmerged.size()) ++merged_rounds;
  }
  // Ensures that merging actually changed the chunks in many rounds.
  EXPECT_GT(merged_rounds, 50);
}

// One chunker shared by several threads gives every thread the same chunks.
TEST(Bm25Chunker, SharedAcrossThreads) {
  std::mt19937 rng(5);
  std::string text;
  while (text.size() < 20000) text += random_text(rng);
  const auto chunker = make(R"({"chunk_size":120})");
  const auto expected = rows_of(chunker.chunk(text));
  ASSERT_GT(expected.size(), 3u);
  // Atomic because several threads may increment it at the same time.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread chunks the same text five times, sharing the one chunker.
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        if (rows_of(chunker.chunk(text)) != expected) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
