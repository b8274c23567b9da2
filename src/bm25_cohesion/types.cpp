#include "bm25_cohesion/types.hpp"

namespace bm25_cohesion::types {

JsonValue to_json(const CohesionChunk& chunk) {
  JsonValue out = JsonValue::object();
  out.emplace("text", chunk.text);
  out.emplace("start_index", chunk.start_index);
  out.emplace("end_index", chunk.end_index);
  out.emplace("token_count", chunk.token_count);
  return out;
}

}  // namespace bm25_cohesion::types
