#pragma once

// Token counts for the chunker's size limits.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bm25_cohesion/config.hpp"

namespace bm25_cohesion::token_counter {

class TokenCounter {
 public:
  virtual ~TokenCounter() = default;
  virtual std::uint64_t count(std::string_view text) const = 0;
  std::vector<std::uint64_t> count_batch(const std::vector<std::string>& texts) const;
};

// The estimate shared with the catalog summaries.
class ApproximateTokenCounter final : public TokenCounter {
 public:
  std::uint64_t count(std::string_view text) const override;
};

// Unicode scalar values.
class CharacterTokenCounter final : public TokenCounter {
 public:
  std::uint64_t count(std::string_view text) const override;
};

std::unique_ptr<TokenCounter> make_token_counter(config::TokenCounterKind kind);

}  // namespace bm25_cohesion::token_counter
