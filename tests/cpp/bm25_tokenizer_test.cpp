/*
 * Checks the text measures used by the chunker: the two token counters, raw token splitting into
 * alphanumeric runs, and word spans split on ASCII spaces with a byte-length minimum. It also
 * checks the term frequencies produced by TextAnalyzerPipeline after lowercasing, stop-word
 * removal and stemming, the exact stop-word list, and the use of one const analyser from several
 * threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bm25_cohesion/token_counter.hpp"
#include "bm25_cohesion/tokenizer.hpp"

namespace {

using namespace bm25_cohesion;
using tokenizer::TermFrequencies;

// The Character column counts code points: the 4-byte sequence is 1, and "e" plus a combining mark
// is 2. Empty text counts as 1 approximate token but 0 characters.
TEST(Bm25TokenCounter, ApproximateAndCharacterCounts) {
  struct Row {
    const char* text;
    std::uint64_t approximate, characters;
  };
  const Row rows[] = {
      {"", 1, 0},           {"a", 1, 1},         {"ab", 2, 2},         {"abc", 2, 3},
      {"abcd", 3, 4},       {"été", 3, 3},       {"日本", 3, 2},       {"a日", 2, 2},
      {"é", 2, 1},          {"e\u0301", 2, 2},   {"\xF0\x9F\x98\x80", 2, 1},
  };
  const token_counter::ApproximateTokenCounter approximate;
  const token_counter::CharacterTokenCounter characters;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(approximate.count(r.text), r.approximate);
    EXPECT_EQ(characters.count(r.text), r.characters);
  }
  // The batch result matches the single counts of the same texts in order.
  EXPECT_EQ(approximate.count_batch({"abcd", "", "日本"}), (std::vector<std::uint64_t>{3, 1, 3}));
  // make_token_counter picks the implementation from the config kind. The two kinds give different
  // counts for the same text.
  EXPECT_EQ(token_counter::make_token_counter(config::TokenCounterKind::Character)->count("日本"), 2u);
  EXPECT_EQ(token_counter::make_token_counter(config::TokenCounterKind::Approximate)->count("日本"), 3u);
}

// Pulls tokens from SimpleTokenSplit until next() returns an empty optional.
std::vector<std::string> raw_tokens(std::string_view text) {
  std::vector<std::string> out;
  tokenizer::SimpleTokenSplit split(text);
  while (auto t = split.next()) out.emplace_back(*t);
  return out;
}

// Apostrophe, underscore, hyphen, plus, the ideographic full stop, no-break space and zero-width
// space all split tokens. Superscript two and the Roman numeral count as token characters.
TEST(Bm25Tokenizer, RawTokensAreAlphanumericRuns) {
  struct Row {
    const char* text;
    std::vector<std::string> tokens;
  };
  const Row rows[] = {
      {"don't stop_now x86-64", {"don", "t", "stop", "now", "x86", "64"}},
      {"", {}},
      {"!!! ...", {}},
      {"x²+Ⅻ", {"x²", "Ⅻ"}},
      {"日本語のテキスト。次", {"日本語のテキスト", "次"}},
      {"naïve café", {"naïve", "café"}},
      {"a\u00A0b\u200Bc", {"a", "b", "c"}},
      {"e\u0301t\u00E9", {"e", "t\u00E9"}},  // a combining mark is not Alphabetic
  };
  for (const Row& r : rows) EXPECT_EQ(raw_tokens(r.text), r.tokens) << r.text;
}

// Spans are byte offsets. A span is kept only if its byte length is at least min, and both min 0
// and min 1 keep single-byte words.
TEST(Bm25Tokenizer, WordSpansUseTheFiveAsciiSpacesOnly) {
  using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  const auto spans = [](std::string_view text, std::uint64_t min) {
    Spans out;
    for (const auto& s : tokenizer::simple_word_spans(text, min)) out.emplace_back(s.start, s.end);
    return out;
  };
  EXPECT_EQ(spans("  a bb\tccc\n", 2), (Spans{{4, 6}, {7, 10}}));
  EXPECT_EQ(spans("  a bb\tccc\n", 0), (Spans{{2, 3}, {4, 6}, {7, 10}}));
  EXPECT_EQ(spans("  a bb\tccc\n", 1), (Spans{{2, 3}, {4, 6}, {7, 10}}));
  EXPECT_EQ(spans("a\vb c\u00A0d\fe\rf", 0), (Spans{{0, 3}, {4, 8}, {9, 10}, {11, 12}}));
  EXPECT_EQ(spans("é x", 2), (Spans{{0, 2}}));  // lengths are bytes
  EXPECT_TRUE(spans("", 0).empty());
  EXPECT_TRUE(spans(" \n ", 0).empty());
}

TEST(Bm25Tokenizer, TermFrequencies) {
  struct Row {
    const char* text;
    bool stopwords;
    TermFrequencies terms;
  };
  // "cats" and "CAT" both become "cat", and "jumped" and "jumping" both become "jump". "THE" and
  // "is" go only when stop words are on.
  const Row rows[] = {
      {"The cats jumped; THE CAT is jumping.", true, {{"cat", 2}, {"jump", 2}}},
      {"The cats jumped; THE CAT is jumping.", false, {{"the", 2}, {"cat", 2}, {"jump", 2}, {"is", 1}}},
      {"", true, {}},
      {"!!! ...", true, {}},
      {"it is", true, {}},
      {"it is", false, {{"it", 1}, {"is", 1}}},
      {"Straße STRASSE", true, {{"straße", 1}, {"strass", 1}}},
      {"ΟΔΟΣ", true, {{"οδος", 1}}},
      {"1999 x86", true, {{"1999", 1}, {"x86", 1}}},
      // The three R1 prefixes of the pinned Snowball English: "universal" is no exception yet.
      {"generously communism arsenal universal", true,
       {{"generous", 1}, {"communism", 1}, {"arsenal", 1}, {"univers", 1}}},
      {"skies dying news", true, {{"sky", 1}, {"die", 1}, {"news", 1}}},
      {"THESE Their", true, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    config::Bm25CohesionConfig cfg;
    cfg.use_stopwords = r.stopwords;
    const tokenizer::TextAnalyzerPipeline analyser(cfg);
    EXPECT_EQ(analyser.term_frequencies(r.text), r.terms);
  }
}

// The list has exactly 33 entries. Lookup is case-sensitive and the empty string is not a stop
// word.
TEST(Bm25Tokenizer, StopWordList) {
  int count = 0;
  for (const char* w : {"a", "an", "and", "are", "as", "at", "be", "but", "by", "for", "if", "in", "into", "is", "it",
                        "no", "not", "of", "on", "or", "such", "that", "the", "their", "then", "there", "these",
                        "they", "this", "to", "was", "will", "with"}) {
    EXPECT_TRUE(tokenizer::is_stop_word(w)) << w;
    ++count;
  }
  EXPECT_EQ(count, 33);
  for (const char* w : {"", "The", "i", "we", "has", "from", "those"}) EXPECT_FALSE(tokenizer::is_stop_word(w)) << w;
}

// One analyser shared by several threads: the stemmer's work area is guarded.
TEST(Bm25Tokenizer, SharedAnalyserAcrossThreads) {
  const tokenizer::TextAnalyzerPipeline analyser(config::Bm25CohesionConfig{});
  const std::string text = "running runners ran quickly through generously universal communities ";
  // The expected result is computed once on this thread before any worker starts.
  const TermFrequencies expected = analyser.term_frequencies(text);
  std::vector<std::thread> threads;
  // The counter is atomic because all four workers may increment it at the same time.
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < 200; ++k) {
        if (analyser.term_frequencies(text) != expected) ++mismatches;
      }
    });
  }
  // Every worker is joined before the count is read, so all 800 analyses are counted.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
