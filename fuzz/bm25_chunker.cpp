// The BM25 cohesion chunker under settings taken from the input's first bytes:
// chunks come in text order without overlapping, each one's text is the
// source between its offsets, and a text of several chunks is covered from the
// first chunk's start to its end, every offset on a character boundary. Texts
// reach the chunker as UTF-8 (JavaScript strings, checked files), so the input
// is made valid first.

#include <cstdint>
#include <string>
#include <string_view>

#include "bm25_cohesion/chunker.hpp"
#include "bm25_cohesion/config.hpp"
#include "fuzz_check.hpp"
#include "support/utf8.hpp"

namespace {

using bm25_cohesion::config::Bm25CohesionConfig;

constexpr std::size_t kSettingBytes = 8;

// Small budgets and windows, so short inputs reach splitting, packing and merging.
Bm25CohesionConfig settings(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  Bm25CohesionConfig config = Bm25CohesionConfig::defaults();
  const std::uint8_t flags = byte(0);
  config.window_mode = (flags & 1) != 0 ? bm25_cohesion::config::WindowMode::Word
                                        : bm25_cohesion::config::WindowMode::Sentence;
  config.token_counter = (flags & 2) != 0 ? bm25_cohesion::config::TokenCounterKind::Character
                                          : bm25_cohesion::config::TokenCounterKind::Approximate;
  config.include_delim = (flags & 4) != 0 ? bm25_cohesion::config::IncludeDelim::Next
                                          : bm25_cohesion::config::IncludeDelim::Prev;
  config.use_stopwords = (flags & 8) == 0;
  config.skip_window = (flags >> 4) & 3;
  config.chunk_size = byte(1) % 64;
  config.similarity_window = 1 + byte(2) % 4;
  config.next_unit_size = 1 + (byte(2) >> 4) % 3;
  config.filter_window = 1 + 2 * (byte(3) % 4);
  config.filter_polyorder = (byte(3) >> 4) % config.filter_window;
  config.min_units_per_chunk = 1 + byte(4) % 3;
  config.minimum_words = byte(4) >> 4;
  config.minimum_sentences = byte(5) % 3;
  config.min_characters_per_sentence = (byte(5) >> 2) % 32;
  config.min_characters_per_word = byte(6) % 4;
  config.threshold = (byte(6) >> 2) / 63.0;
  config.merge_threshold = (byte(7) % 16) / 16.0;
  config.filter_tolerance = (byte(7) >> 4) / 15.0;
  return config;
}

bool on_boundary(std::string_view text, std::uint64_t offset) {
  return offset == text.size() || (static_cast<std::uint8_t>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

KELVO_FUZZ_TARGET(input) {
  if (input.size() < kSettingBytes) return;
  auto chunker = bm25_cohesion::chunker::Bm25CohesionChunker::create(settings(input));
  if (!chunker) return;
  const std::string source = support::utf8::sanitize(input.substr(kSettingBytes));
  const std::string_view text = source;

  const auto chunks = chunker->chunk(text);
  std::uint64_t previous_end = 0;
  for (const auto& chunk : chunks) {
    FUZZ_CHECK(chunk.start_index >= previous_end);
    FUZZ_CHECK(chunk.start_index <= chunk.end_index);
    FUZZ_CHECK(chunk.end_index <= text.size());
    FUZZ_CHECK(chunk.text == text.substr(chunk.start_index, chunk.end_index - chunk.start_index));
    FUZZ_CHECK(on_boundary(text, chunk.start_index) && on_boundary(text, chunk.end_index));
    previous_end = chunk.end_index;
  }
  if (chunks.size() > 1) {
    for (std::size_t i = 0; i + 1 < chunks.size(); ++i) FUZZ_CHECK(chunks[i].end_index == chunks[i + 1].start_index);
    FUZZ_CHECK(chunks.back().end_index == text.size());
  }
}
