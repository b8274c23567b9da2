#include "bm25_cohesion/types.hpp"

namespace bm25_cohesion::types {

void UnitSpans::reserve(std::size_t units) {
  if (wide_) {
    wide_bounds_.reserve(2 * units);
  } else {
    narrow_bounds_.reserve(2 * units);
  }
}

void UnitSpans::push_back(std::uint64_t start, std::uint64_t end) {
  if (wide_) {
    wide_bounds_.insert(wide_bounds_.end(), {start, end});
  } else {
    // Both fit: a narrow list belongs to a text of at most UINT32_MAX bytes.
    narrow_bounds_.insert(narrow_bounds_.end(), {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
  }
}

JsonValue to_json(const CohesionChunk& chunk) {
  JsonValue out = JsonValue::object();
  out.emplace("text", chunk.text);
  out.emplace("start_index", chunk.start_index);
  out.emplace("end_index", chunk.end_index);
  out.emplace("token_count", chunk.token_count);
  return out;
}

}  // namespace bm25_cohesion::types
