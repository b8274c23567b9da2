#pragma once

// Cutting a text into units: delimiter-split sentences or whitespace words.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bm25_cohesion/config.hpp"
#include "bm25_cohesion/token_counter.hpp"
#include "bm25_cohesion/types.hpp"

namespace bm25_cohesion::segment {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

class UnitSegmenter {
 public:
  virtual ~UnitSegmenter() = default;
  virtual std::vector<types::TextUnit> segment(std::string_view text, const config::Bm25CohesionConfig& config,
                                               const token_counter::TokenCounter& counter) const = 0;
};

class SentenceSegmenter final : public UnitSegmenter {
 public:
  std::vector<types::TextUnit> segment(std::string_view text, const config::Bm25CohesionConfig& config,
                                       const token_counter::TokenCounter& counter) const override;
};

class WordSegmenter final : public UnitSegmenter {
 public:
  std::vector<types::TextUnit> segment(std::string_view text, const config::Bm25CohesionConfig& config,
                                       const token_counter::TokenCounter& counter) const override;
};

// The units of the configured mode as byte ranges, without token counts.
types::UnitSpans segment_spans(std::string_view text, const config::Bm25CohesionConfig& config);

// The segmenter of the configured mode.
std::vector<types::TextUnit> segment_units(std::string_view text, const config::Bm25CohesionConfig& config,
                                           const token_counter::TokenCounter& counter);

// Leftmost-first, non-overlapping delimiter split (an earlier-listed delimiter
// wins at the same start; empty delimiters never match), then pieces shorter
// than `min_length` bytes are folded into a neighbour. The ranges cover the
// whole text.
std::vector<ByteRange> split_at_delimiters(std::string_view text, const std::vector<std::string>& delimiters,
                                           config::IncludeDelim placement, std::uint64_t min_length);

}  // namespace bm25_cohesion::segment
