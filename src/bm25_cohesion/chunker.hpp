#pragma once

// The BM25 cohesion chunker: splits a text where neighbouring units stop
// sharing vocabulary, within a token budget.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bm25_cohesion/config.hpp"
#include "bm25_cohesion/token_counter.hpp"
#include "bm25_cohesion/tokenizer.hpp"
#include "bm25_cohesion/types.hpp"
#include "support/result.hpp"

namespace bm25_cohesion::chunker {

// Savitzky-Golay derivative (order 1 or 2) of unit-spaced samples with
// reflected edges. Nothing for an empty input, an even window, an order not
// below the window, a singular fit, a window longer than the input, or an
// order whose powers would overflow a double.
std::optional<std::vector<double>> savgol_derivative(std::span<const double> samples, std::uint64_t window,
                                                     std::uint64_t polyorder, unsigned derivative);

struct Minima {
  std::vector<std::uint64_t> positions;
  std::vector<double> values;
};

// Flat points (|first derivative| < tolerance) that curve upwards. A curve
// that is flat throughout has none, whatever the filter.
std::optional<Minima> find_cohesion_minima(std::span<const double> curve, std::uint64_t window,
                                           std::uint64_t polyorder, double tolerance);

// Minima at or below the `quantile` cut-off, at least `min_distance` apart.
std::vector<std::uint64_t> select_split_points(std::span<const std::uint64_t> positions, std::span<const double> values,
                                               double quantile, std::uint64_t min_distance);

// A run of consecutive units [begin, end).
struct UnitGroup {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Joins group i with the best-scoring of the next `skip_window` + 1 groups
// when that score reaches `merge_threshold`, swallowing those between.
std::vector<UnitGroup> skip_and_merge(std::span<const types::TextUnit> units, const std::vector<UnitGroup>& groups,
                                      std::uint64_t skip_window, const tokenizer::TextAnalyzerPipeline& analyser,
                                      double merge_threshold, config::WindowMode mode);

// Greedy runs whose count sums stay within `limit` (a single count above it
// is a run of its own); the result is the run ends.
std::vector<std::size_t> pack_units_by_tokens(std::span<const std::uint64_t> counts, std::uint64_t limit);

class Bm25CohesionChunker {
 public:
  // Validates first and returns the validation text unchanged on failure.
  static support::Result<Bm25CohesionChunker> create(config::Bm25CohesionConfig config);

  std::vector<types::CohesionChunk> chunk(std::string_view text) const;

  types::CohesionChunk units_to_chunk(std::string_view text, std::span<const types::TextUnit> units) const;

  const config::Bm25CohesionConfig& config() const { return config_; }
  const tokenizer::TextAnalyzerPipeline& analyser() const { return analyser_; }
  const token_counter::TokenCounter& counter() const { return *counter_; }

 private:
  explicit Bm25CohesionChunker(config::Bm25CohesionConfig config);

  types::CohesionChunk whole_text(std::string_view text) const;
  std::vector<UnitGroup> groups_of(const types::UnitSpans& units) const;
  bool too_small(std::string_view text) const;
  std::uint64_t count_units(std::string_view text, std::uint64_t enough) const;

  config::Bm25CohesionConfig config_;
  tokenizer::TextAnalyzerPipeline analyser_;
  std::unique_ptr<token_counter::TokenCounter> counter_;
};

}  // namespace bm25_cohesion::chunker
