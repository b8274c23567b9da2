#pragma once

// Records the chunker hands around: text units inside, chunks outside.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The units of one text as bare byte ranges of it; a unit's text is cut from
// the source when asked for. A text splits into millions of words, and a list
// of TextUnit records (40 bytes each) would grow past the allocator's mmap
// threshold and be handed fresh pages on every call.
class UnitSpans {
 public:
  explicit UnitSpans(std::string_view source) : source_(source), wide_(source.size() > UINT32_MAX) {}

  void reserve(std::size_t units);
  void push_back(std::uint64_t start, std::uint64_t end);

  std::size_t size() const { return (wide_ ? wide_bounds_.size() : narrow_bounds_.size()) / 2; }
  bool empty() const { return size() == 0; }
  std::uint64_t start(std::size_t unit) const { return bound(2 * unit); }
  std::uint64_t end(std::size_t unit) const { return bound(2 * unit + 1); }
  std::string_view text(std::size_t unit) const { return source_.substr(start(unit), end(unit) - start(unit)); }
  std::string_view source() const { return source_; }

 private:
  std::uint64_t bound(std::size_t k) const { return wide_ ? wide_bounds_[k] : narrow_bounds_[k]; }

  std::string_view source_;
  // Start and end of each unit in turn; 32 bits suffice below 4 GiB of text.
  bool wide_;
  std::vector<std::uint32_t> narrow_bounds_;
  std::vector<std::uint64_t> wide_bounds_;
};

// A list of TextUnit records read through the same accessors as UnitSpans.
struct TextUnitView {
  std::span<const TextUnit> units;

  std::size_t size() const { return units.size(); }
  bool empty() const { return units.empty(); }
  std::uint64_t start(std::size_t unit) const { return units[unit].start; }
  std::uint64_t end(std::size_t unit) const { return units[unit].end; }
  std::string_view text(std::size_t unit) const { return units[unit].text; }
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
