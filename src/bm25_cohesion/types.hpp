#pragma once

// Records the chunker hands around: text units inside, chunks outside.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace bm25_cohesion::types {

// One sentence or word; offsets are UTF-8 bytes, end exclusive. The text is
// a view of the segmented text, which must outlive the unit.
struct TextUnit {
  std::string_view text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t token_count = 0;
};

// One chunk; `text` is exactly the source bytes from start_index to end_index.
struct CohesionChunk {
  std::string text;
  std::uint64_t start_index = 0;
  std::uint64_t end_index = 0;
  std::uint64_t token_count = 0;
};

// {"end_index", "start_index", "text", "token_count"}.
JsonValue to_json(const CohesionChunk& chunk);

}  // namespace bm25_cohesion::types

namespace bm25_cohesion {

// Unit and window counts come from callers unchecked; their sums must not wrap.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s < a ? UINT64_MAX : s;
}

}  // namespace bm25_cohesion
