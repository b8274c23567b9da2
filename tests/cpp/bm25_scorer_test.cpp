#include <gtest/gtest.h>

#include <cmath>

#include "bm25_cohesion/scorer.hpp"

namespace {

using namespace bm25_cohesion;
using scorer::Bm25Scorer;

const tokenizer::TextAnalyzerPipeline& analyser() {
  static const tokenizer::TextAnalyzerPipeline a(config::Bm25CohesionConfig{});
  return a;
}

TEST(Bm25Scorer, WorkedExamples) {
  struct Row {
    std::vector<std::string> corpus;
    const char* query;
    std::uint64_t doc;
    double score;
  };
  const Row rows[] = {
      {{"cat", "dog"}, "cat", 0, 0.6931471805599453},
      {{"cat", "dog"}, "cat", 1, 0.0},
      {{"cat", "dog"}, "cat", 2, 0.0},  // out of range
      {{"cat", "dog"}, "", 0, 0.0},
      {{"cat dog", "dog"}, "cat cat", 0, 1.219939037785504},
      {{"the and", "of it"}, "the and of", 0, 0.0},  // stop words only
      {{}, "cat", 0, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.query);
    const auto s = Bm25Scorer::from_documents(analyser(), r.corpus);
    EXPECT_EQ(s.score_query_doc(r.query, r.doc), r.score);
  }
}

TEST(Bm25Scorer, CorpusStatistics) {
  const auto empty = Bm25Scorer::from_documents(analyser(), {});
  EXPECT_EQ(empty.document_count(), 1u);
  EXPECT_EQ(empty.average_length(), 1.0);

  const auto stop = Bm25Scorer::from_documents(analyser(), {"the", "it is", ""});
  EXPECT_EQ(stop.document_count(), 3u);
  EXPECT_EQ(stop.average_length(), 1.0);

  const auto three = Bm25Scorer::from_documents(analyser(), {"cat cat dog", "dog bird", "dog"});
  EXPECT_DOUBLE_EQ(three.average_length(), 2.0);
  // Present everywhere: still positive. Absent: the largest idf.
  EXPECT_DOUBLE_EQ(three.idf("dog"), std::log(1.0 + 0.5 / 3.5));
  EXPECT_DOUBLE_EQ(three.idf("cat"), std::log(1.0 + 2.5 / 1.5));
  EXPECT_DOUBLE_EQ(three.idf("zebra"), std::log(1.0 + 3.5 / 0.5));
  EXPECT_GT(three.idf("dog"), 0.0);
}

TEST(Bm25Scorer, QueryAgainstOutsideText) {
  const auto s = Bm25Scorer::from_documents(analyser(), {"cat", "dog"});
  EXPECT_EQ(s.score_query_text("cat", "the of and"), 0.0);
  EXPECT_EQ(s.score_query_text("the", "cat"), 0.0);
  EXPECT_EQ(s.score_query_text("", ""), 0.0);
  // "bird" is in no corpus document: df 0, idf ln(1 + 2.5 / 0.5); f 2, length 2, norm 1.75.
  const double expected = (4.4 / std::fma(1.75, 1.2, 2.0)) * std::log1p(5.0);
  EXPECT_EQ(s.score_query_text("bird", "bird birds"), expected);
  // The query count weighs the contribution.
  EXPECT_DOUBLE_EQ(s.score_query_text("bird bird bird", "bird birds"), 3 * expected);
  // Same document inside and outside the corpus: norm differs only through max(length, 1).
  EXPECT_EQ(s.score_query_text("cat", "cat"), s.score_query_doc("cat", 0));
}

TEST(Bm25Scorer, ScoresDoNotDependOnHashOrder) {
  // Many shared terms: the sum is taken in term order, so repeated builds agree to the bit.
  std::string doc;
  for (int i = 0; i < 200; ++i) doc += "term" + std::to_string(i * 7919 % 1000) + " ";
  const double first = Bm25Scorer::from_documents(analyser(), {doc, "term1 term2"}).score_query_doc(doc, 0);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(Bm25Scorer::from_documents(analyser(), {doc, "term1 term2"}).score_query_doc(doc, 0), first);
  }
}

}  // namespace
