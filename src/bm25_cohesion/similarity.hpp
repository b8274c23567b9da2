#pragma once

// The similarity curve: at every unit position, how much the window of units
// before it has in common with what follows, normalised to 0..1.

#include <span>
#include <string>
#include <vector>

#include "bm25_cohesion/config.hpp"
#include "bm25_cohesion/tokenizer.hpp"
#include "bm25_cohesion/types.hpp"

namespace bm25_cohesion::similarity {

// A run of units as one scorer input: sentences concatenated as they are,
// words kept apart by a blank so that no term spans two words.
std::string join_for_scoring(std::span<const types::TextUnit> units, config::WindowMode mode);
// The same for units [begin, end) of a span list.
std::string join_for_scoring(const types::UnitSpans& units, std::size_t begin, std::size_t end,
                             config::WindowMode mode);

// Scales to 0..1; a curve whose spread is below the double epsilon becomes 0.5 throughout.
void normalise(std::vector<double>& curve);

// Each unit is analysed once and the window's term counts slide along.
std::vector<double> similarity_curve(const std::vector<types::TextUnit>& units,
                                     const config::Bm25CohesionConfig& config,
                                     const tokenizer::TextAnalyzerPipeline& analyser);
std::vector<double> similarity_curve(const types::UnitSpans& units, const config::Bm25CohesionConfig& config,
                                     const tokenizer::TextAnalyzerPipeline& analyser);

// The same curve computed literally (every window joined and analysed again,
// scored through Bm25Scorer); kept as the reference the fast form must match.
std::vector<double> similarity_curve_direct(const std::vector<types::TextUnit>& units,
                                            const config::Bm25CohesionConfig& config,
                                            const tokenizer::TextAnalyzerPipeline& analyser);

}  // namespace bm25_cohesion::similarity
