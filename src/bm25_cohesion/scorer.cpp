/*
 * Implements the BM25 scoring declared in the header. `from_documents` analyses each text once and
 * keeps its term frequencies, its length (the sum of its counts) and the number of documents
 * containing each term. All three query paths end in `score_against`, which sums `add_term` over
 * the shared terms. The scorer holds a pointer to the analyser, which is used again whenever a
 * query or external text has to be analysed.
 */
#include "bm25_cohesion/scorer.hpp"

#include <algorithm>

namespace bm25_cohesion::scorer {

namespace {

std::uint64_t length_of(const tokenizer::TermFrequencies& freqs) {
  std::uint64_t total = 0;
  for (const auto& [term, count] : freqs) total += count;
  return total;
}

}  // namespace

double idf_of(std::uint64_t document_count, std::uint64_t document_frequency) {
  const double n = static_cast<double>(document_count);
  const double df = static_cast<double>(document_frequency);
  // With N = 1: an unseen term (df = 0) gives log(4) ≈ 1.386, and a term in the only document
  // gives log(4/3) ≈ 0.288. log1p keeps the value above zero whenever df ≤ N.
  return std::log1p((n - df + 0.5) / (df + 0.5));
}

Bm25Scorer Bm25Scorer::from_documents(const tokenizer::TextAnalyzerPipeline& analyser,
                                      const std::vector<std::string>& documents) {
  Bm25Scorer scorer(analyser);
  scorer.frequencies_.reserve(documents.size());
  std::uint64_t total = 0;
  for (const std::string& text : documents) {
    tokenizer::TermFrequencies freqs = analyser.term_frequencies(text);
    // Each distinct term adds 1 per document, whatever its count there.
    for (const auto& [term, count] : freqs) ++scorer.document_frequencies_[term];
    scorer.lengths_.push_back(length_of(freqs));
    total += scorer.lengths_.back();
    scorer.frequencies_.push_back(std::move(freqs));
  }
  if (!documents.empty()) {
    // The average is floored at 1 so that `length_norm` never divides by zero. For example,
    // lengths 0 and 1 give 0.5, which is raised to 1.0. An empty corpus keeps the member defaults
    // of 1.0 and 1.
    scorer.average_length_ = std::max(1.0, static_cast<double>(total) / static_cast<double>(documents.size()));
    scorer.document_count_ = documents.size();
  }
  return scorer;
}

double Bm25Scorer::idf(std::string_view term) const {
  const auto it = document_frequencies_.find(term);
  return idf_of(document_count_, it == document_frequencies_.end() ? 0 : it->second);
}

double Bm25Scorer::score_against(const tokenizer::TermFrequencies& query, const tokenizer::TermFrequencies& document,
                                 double norm) const {
  struct Match {
    const std::string* term;
    std::uint32_t f;
    std::uint32_t q;
  };
  std::vector<Match> matches;
  for (const auto& [term, q] : query) {
    const auto it = document.find(term);
    // The stored term pointer points into `query`, so it is valid only for the duration of this
    // call.
    if (it != document.end()) matches.push_back({&term, it->second, q});
  }
  // Query iteration follows hash order. Sorting by term text fixes the order of the floating-point
  // sum, so equal inputs give bit-identical scores.
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return *a.term < *b.term; });
  double score = 0.0;
  for (const Match& m : matches) {
    score = add_term(score, static_cast<double>(m.f), static_cast<double>(m.q), norm, idf(*m.term));
  }
  return score;
}

double Bm25Scorer::score_frequencies_doc(const tokenizer::TermFrequencies& query, std::uint64_t document) const {
  if (document >= frequencies_.size()) return 0.0;
  const double norm = length_norm(static_cast<double>(lengths_[document]), average_length_);
  return score_against(query, frequencies_[document], norm);
}

double Bm25Scorer::score_query_doc(std::string_view query, std::uint64_t document) const {
  // Checked before the query is analysed, so an out-of-range index costs no tokenisation.
  if (document >= frequencies_.size()) return 0.0;
  return score_frequencies_doc(analyser_->term_frequencies(query), document);
}

double Bm25Scorer::score_query_text(std::string_view query, std::string_view document_text) const {
  const tokenizer::TermFrequencies document = analyser_->term_frequencies(document_text);
  const tokenizer::TermFrequencies freqs = analyser_->term_frequencies(query);
  if (document.empty() || freqs.empty()) return 0.0;
  // The text is scored against the corpus statistics without being added to them. For example, a
  // length of 10 with an average of 10 gives a norm of 1.0, so f = 1 contributes 2.2 / 2.2 × idf =
  // idf.
  const double length = static_cast<double>(std::max<std::uint64_t>(length_of(document), 1));
  return score_against(freqs, document, length_norm(length, average_length_));
}

}  // namespace bm25_cohesion::scorer
