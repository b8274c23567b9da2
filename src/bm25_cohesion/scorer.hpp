#pragma once

// Okapi BM25 (k1 = 1.2, b = 0.75) over a small corpus of texts.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bm25_cohesion/tokenizer.hpp"

namespace bm25_cohesion::scorer {

// The formulas, shared by every scoring path so that they agree to the bit.
// Matched terms are always summed in ascending byte order of the term text:
// the result then does not depend on hash-map order.
double idf_of(std::uint64_t document_count, std::uint64_t document_frequency);

inline double length_norm(double length, double average_length) { return (length * 0.75) / average_length + 0.25; }

// score + q * ((f * (k1 + 1)) / (f + k1 * norm)) * idf, with the two fused steps.
inline double add_term(double score, double f, double q, double norm, double idf) {
  const double denominator = std::fma(norm, 1.2, f);
  const double contribution = ((f * 2.2) / denominator) * idf;
  return std::fma(contribution, q, score);
}

class Bm25Scorer {
 public:
  // Keeps a reference to `analyser`, which must outlive the scorer.
  static Bm25Scorer from_documents(const tokenizer::TextAnalyzerPipeline& analyser,
                                   const std::vector<std::string>& documents);

  double score_query_doc(std::string_view query, std::uint64_t document) const;
  double score_query_text(std::string_view query, std::string_view document_text) const;
  double idf(std::string_view term) const;

  // score_query_doc with the query already analysed.
  double score_frequencies_doc(const tokenizer::TermFrequencies& query, std::uint64_t document) const;

  std::uint64_t document_count() const { return document_count_; }
  double average_length() const { return average_length_; }

 private:
  explicit Bm25Scorer(const tokenizer::TextAnalyzerPipeline& analyser) : analyser_(&analyser) {}
  double score_against(const tokenizer::TermFrequencies& query, const tokenizer::TermFrequencies& document,
                       double norm) const;

  const tokenizer::TextAnalyzerPipeline* analyser_;
  std::vector<tokenizer::TermFrequencies> frequencies_;
  std::vector<std::uint64_t> lengths_;
  std::unordered_map<std::string, std::uint64_t, tokenizer::StringHash, std::equal_to<>> document_frequencies_;
  double average_length_ = 1.0;
  std::uint64_t document_count_ = 1;
};

}  // namespace bm25_cohesion::scorer
