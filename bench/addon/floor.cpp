// A bench-only add-on: times the chunker core inside the Node process that
// times the exported call, so the floor and the call share one allocator, one
// CPU and one moment. The text is converted once, before the clock starts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "binding/export.hpp"
#include "bm25_cohesion/chunker.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace bench_floor {

struct CoreTiming {
  double ms = 0;      // mean time of one call
  double calls = 0;   // calls in the batch
  double chunks = 0;  // chunks of the last call
};

}  // namespace bench_floor

template <>
struct binding::Record<bench_floor::CoreTiming> {
  using R = bench_floor::CoreTiming;
  static constexpr std::string_view name = "CoreTiming";
  static constexpr auto fields = std::tuple{
      Field{"calls", &R::calls},
      Field{"chunks", &R::chunks},
      Field{"ms", &R::ms},
  };
};

namespace bench_floor {
namespace {

// What bm25CohesionChunkNapi does between its argument and its result:
// settings read, chunker made, text chunked; calls repeated for `batch_ms`.
support::Result<CoreTiming> time_chunker(const std::string& text, const std::optional<JsonValue>& settings,
                                         double batch_ms) {
  using bm25_cohesion::config::Bm25CohesionConfig;
  using Clock = std::chrono::steady_clock;
  CoreTiming out;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    auto chunker = bm25_cohesion::chunker::Bm25CohesionChunker::create(
        settings ? Bm25CohesionConfig::from_partial(*settings) : Bm25CohesionConfig::defaults());
    if (!chunker) return std::unexpected(std::move(chunker.error()));
    out.chunks = static_cast<double>(chunker->chunk(text).size());
    out.calls += 1;
    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  } while (elapsed < batch_ms);
  out.ms = elapsed / out.calls;
  return out;
}

const binding::Exports exports{
    binding::def<&time_chunker>("timeChunker"),
};

}  // namespace
}  // namespace bench_floor
