#pragma once

// Settings of the BM25 cohesion chunker, read tolerantly from JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace bm25_cohesion::config {

enum class WindowMode { Sentence, Word };
enum class TokenCounterKind { Approximate, Character };
enum class IncludeDelim { Prev, Next };

struct Bm25CohesionConfig {
  WindowMode window_mode = WindowMode::Sentence;
  double threshold = 0.8;
  double merge_threshold = 0.7;
  std::uint64_t chunk_size = 2048;
  TokenCounterKind token_counter = TokenCounterKind::Approximate;
  std::uint64_t similarity_window = 3;
  std::uint64_t next_unit_size = 1;
  std::uint64_t skip_window = 0;
  std::uint64_t min_units_per_chunk = 1;
  std::uint64_t minimum_words = 10;
  std::uint64_t minimum_sentences = 1;
  std::uint64_t min_characters_per_sentence = 24;
  std::uint64_t min_characters_per_word = 2;
  std::vector<std::string> delimiters = {". ", "! ", "? ", "\n"};
  IncludeDelim include_delim = IncludeDelim::Prev;
  bool use_stopwords = true;
  std::uint64_t filter_window = 5;
  std::uint64_t filter_polyorder = 3;
  double filter_tolerance = 0.2;

  // The sentence-mode defaults (`default` is a keyword in C++).
  static Bm25CohesionConfig defaults();

  // Never fails: what cannot be read is ignored. A nested "bm25_cohesion"
  // object overrides the top level.
  static Bm25CohesionConfig from_partial(const JsonValue& value);

  // The first failing check, in a fixed order; chunk_size 0 accepts at once.
  support::Status validate() const;
};

// Merges the settings present in `object` into `config`.
void merge_partial_fields(Bm25CohesionConfig& config, const JsonValue& object);

// "sentence" or "word" after ASCII lower-casing; nothing for anything else.
std::optional<WindowMode> parse_window_mode(const JsonValue* value);

}  // namespace bm25_cohesion::config
