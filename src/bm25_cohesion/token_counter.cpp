/*
 * Counts tokens for size limits, either by the shared approximate estimate or by Unicode scalar
 * values. make_token_counter picks the kind, and count_batch calls the virtual count on each text
 * in order.
 */
#include "bm25_cohesion/token_counter.hpp"

#include "support/token_estimate.hpp"
#include "support/utf8.hpp"

namespace bm25_cohesion::token_counter {

std::vector<std::uint64_t> TokenCounter::count_batch(const std::vector<std::string>& texts) const {
  std::vector<std::uint64_t> counts;
  counts.reserve(texts.size());
  for (const std::string& text : texts) counts.push_back(count(text));
  return counts;
}

std::uint64_t ApproximateTokenCounter::count(std::string_view text) const { return support::approximate_tokens(text); }

std::uint64_t CharacterTokenCounter::count(std::string_view text) const { return support::utf8::count_chars(text); }

std::unique_ptr<TokenCounter> make_token_counter(config::TokenCounterKind kind) {
  if (kind == config::TokenCounterKind::Character) return std::make_unique<CharacterTokenCounter>();
  // Any kind other than Character falls back to the approximate counter.
  return std::make_unique<ApproximateTokenCounter>();
}

}  // namespace bm25_cohesion::token_counter
